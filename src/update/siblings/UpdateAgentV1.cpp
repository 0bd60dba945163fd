// The version checker: fetches a newer build of the program it is told about.
#include <QApplication>

#include <cstring>

#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "update/SiblingTrial.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/siblings/SiblingPrograms.h"

int main(int argc, char* argv[]) {
  // The trial start of a fetched copy: name and version, before anything needs a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return loftwing::PrintSiblingVersion(loftwing::kCheckerFileName);
  }
  QApplication app(argc, argv);
  // Its boxes are read by the same operators as the main program's: Korean buttons too.
  loftwing::platform::SetUpKoreanUi(app);
  loftwing::platform::InstallQtMessageBoxPresenter();
  return loftwing::siblings::RunVersionChecker(QApplication::arguments().mid(1).join(QLatin1Char(' ')));
}

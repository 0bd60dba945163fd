// The file replacer: puts a new build of the program in place once the program has ended.
#include <QApplication>

#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "update/siblings/SiblingPrograms.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Its boxes are read by the same operators as the main program's: Korean buttons too.
  loftwing::platform::SetUpKoreanUi(app);
  loftwing::platform::InstallQtMessageBoxPresenter();
  return loftwing::siblings::RunFileReplacer(QApplication::arguments().mid(1).join(QLatin1Char(' ')));
}

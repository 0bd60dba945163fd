#include <QApplication>

#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "startup/Main.h"

int main(int argc, char* argv[]) {
  loftwing::LoftwingApplication app(argc, argv);
  loftwing::platform::SetUpKoreanUi(app);
  loftwing::platform::InstallQtMessageBoxPresenter();
  loftwing::Main();
  return QApplication::exec();
}

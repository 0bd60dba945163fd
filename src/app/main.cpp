#include <QApplication>

#include "platform/gui/QtMessageBox.h"
#include "startup/Main.h"

int main(int argc, char* argv[]) {
  loftwing::LoftwingApplication app(argc, argv);
  loftwing::platform::InstallQtMessageBoxPresenter();
  loftwing::Main();
  return QApplication::exec();
}

#include <QApplication>

#include "platform/gui/QtMessageBox.h"
#include "startup/Main.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  loftwing::platform::InstallQtMessageBoxPresenter();
  loftwing::Main();
  return QApplication::exec();
}

// The file replacer: puts a new build of the program in place once the program has ended.
#include <QApplication>

#include "platform/gui/QtMessageBox.h"
#include "update/siblings/SiblingPrograms.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  loftwing::platform::InstallQtMessageBoxPresenter();
  return loftwing::siblings::RunFileReplacer(QApplication::arguments().mid(1).join(QLatin1Char(' ')));
}

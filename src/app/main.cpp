#include <QApplication>

#include <cstdio>

#include "platform/Console.h"
#include "platform/Display.h"
#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "startup/CommandLine.h"
#include "startup/Main.h"

int main(int argc, char* argv[]) {
  loftwing::platform::KeepStandardStreamsOpen();
  // With arguments Loftwing is a command: no display, no window, no update gate.
  if (argc > 1) {
    QCoreApplication app(argc, argv);
    return loftwing::RunCommandLine(QCoreApplication::arguments().mid(1));
  }
  // Without a display Qt would end the process with an abort (and a core dump) and an
  // English text; say it in Korean instead and point to the command that needs none.
  if (const QString problem = loftwing::platform::NoDisplayProblem(); !problem.isEmpty()) {
    std::fputs(problem.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    return 1;
  }
  loftwing::LoftwingApplication app(argc, argv);
  loftwing::platform::SetUpKoreanUi(app);
  loftwing::platform::InstallQtMessageBoxPresenter();
  loftwing::Main();
  return QApplication::exec();
}

#include <QApplication>

#include <cstdio>

#include "platform/Console.h"
#include "platform/Display.h"
#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "startup/CommandLine.h"
#include "startup/Main.h"
#include "update/UpdateTrial.h"

int main(int argc, char* argv[]) {
  loftwing::platform::KeepStandardStreamsOpen();
  // A new build on trial decides about itself first, before anything in it can fail:
  // when it is due to be rolled back, the old build is put back and runs instead.
  if (!loftwing::SettleUpdateTrialAtStart(argc, argv)) return 1;
  // With arguments Loftwing is a command: no display, no window, no update gate.
  if (argc > 1) {
    QCoreApplication app(argc, argv);
    loftwing::ShowRollbackMessage();
    const int status = loftwing::RunCommandLine(QCoreApplication::arguments().mid(1));
    loftwing::TrialEndedInOrder();
    return status;
  }
  // Without a display Qt would end the process with an abort (and a core dump) and an
  // English text; say it in Korean instead and point to the command that needs none.
  if (const QString problem = loftwing::platform::NoDisplayProblem(); !problem.isEmpty()) {
    loftwing::ShowRollbackMessage();
    std::fputs(problem.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    loftwing::TrialEndedInOrder();
    return 1;
  }
  loftwing::LoftwingApplication app(argc, argv);
  loftwing::platform::SetUpKoreanUi(app);
  loftwing::platform::InstallQtMessageBoxPresenter();
  // Whoever rolled a build back says so here, before the single-instance lock could stop
  // this start.
  loftwing::ShowRollbackMessage();
  loftwing::Main();
  return QApplication::exec();
}

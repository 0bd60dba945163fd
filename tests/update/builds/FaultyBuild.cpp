// A build of the program with a fault at one point of its start (or, "quick", one that
// starts faster than any real build). Up to that point it is a Loftwing build like any other: it settles its own update trial first and answers
// --version, as the real program does.
#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "startup/CommandLine.h"
#include "update/UpdateTrial.h"

int main(int argc, char* argv[]) {
  // No core file in the application folder.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (!loftwing::SettleUpdateTrialAtStart(argc, argv)) return 1;
  if (argc > 1) {
    QCoreApplication app(argc, argv);
    return loftwing::RunCommandLine(QCoreApplication::arguments().mid(1));
  }
#if defined(LOFTWING_FAULT_HANGS)
  // Never gets as far as its sign-in gate.
  for (;;) pause();
#elif defined(LOFTWING_QUICK_MAIN_WINDOW)
  // No fault: reaches its sign-in gate and its main window at once (its proof is written
  // and tidied away again before a replacer's next look), then keeps running.
  loftwing::TrialReachedSignIn();
  loftwing::TrialProven();
  for (;;) pause();
#elif defined(LOFTWING_FAULT_AFTER_SIGN_IN)
  // Reaches its sign-in gate, then dies in the login window.
  loftwing::TrialReachedSignIn();
  std::raise(SIGSEGV);
#else
  // Dies at once, before its sign-in gate.
  std::raise(SIGSEGV);
#endif
  return 0;
}

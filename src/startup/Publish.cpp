#include "startup/Publish.h"

#include <utility>

#include "login/SignIn.h"
#include "platform/Config.h"
#include "platform/Console.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "startup/CommandLine.h"
#include "startup/modMain.h"
#include "upload/ConsoleWindow.h"
#include "upload/DataFolders.h"
#include "upload/MainSettings.h"
#include "upload/UploadRun.h"
#include "update/UpdateTrial.h"

namespace loftwing {

namespace {

// Message boxes become text on the console for as long as the command runs.
class ConsolePresenter {
 public:
  explicit ConsolePresenter(upload::ConsoleWindow& window)
      : previous_(platform::SetMessageBoxPresenter(
            [&window](const platform::MessageBoxCall& call) { window.ShowMessage(call); })) {}
  ~ConsolePresenter() { platform::SetMessageBoxPresenter(std::move(previous_)); }
  ConsolePresenter(const ConsolePresenter&) = delete;
  ConsolePresenter& operator=(const ConsolePresenter&) = delete;

 private:
  platform::MessageBoxPresenter previous_;
};

// The password the login window would use: read from standard input when asked to, else
// the remembered one. Never from an argument or the environment, where other users and
// process listings could see it. Empty when there is none.
QString signInPassword(const CommandLine& command) {
  if (command.passwordStdin) return platform::ReadStandardInputLine(QStringLiteral("암호: ")).value_or(QString());
  return RememberedPassword();
}

}  // namespace

int RunPublish(const CommandLine& command) {
  SetAppTitle(ApplicationTitle());

  upload::ConsoleWindow::Streams streams;
  streams.progressLine = platform::IsTerminal(stderr);
  if (streams.progressLine) streams.columns = platform::TerminalColumns(stderr);
  upload::ConsoleWindow window(upload::UploadFolderPath(), command.version,
                               command.passive.value_or(upload::StoredPassiveValue()), streams);
  const ConsolePresenter presenter(window);

  // Held until the command ends: neither the window nor a second command runs meanwhile.
  platform::SingleInstance instance(QStringLiteral("loftwing"));
  switch (instance.Acquire()) {
    case platform::SingleInstance::Outcome::Acquired:
      break;
    case platform::SingleInstance::Outcome::AlreadyRunning:
      platform::MsgBox(QStringLiteral("이미 프로그램이 실행중입니다."), platform::MsgIcon::Information);
      return kExitAlreadyRunning;
    case platform::SingleInstance::Outcome::Unusable:
      platform::MsgBox(LockFolderUnusableMessage(instance.LockFolder()));
      return kExitUsage;
  }

  // The same check as the window's start: a configuration that cannot work stops here.
  if (const QString problem = platform::ConfigurationProblem(); !problem.isEmpty()) {
    platform::MsgBox(problem);
    return kExitUsage;
  }

  QString password = signInPassword(command);
  if (password.isEmpty()) {
    platform::MsgBox(command.passwordStdin
                         ? QStringLiteral("표준 입력에서 암호를 읽지 못했습니다.")
                         : QStringLiteral("저장된 암호가 없습니다. 로그인 창에서 \"저장\"을 켜고 로그인하거나 "
                                          "--password-stdin으로 암호를 주십시오."));
    return kExitUsage;
  }
  const SignInResult signedIn = SignInWithoutWindow(password);
  password.fill(QLatin1Char(' '));
  // A refusal stays a refusal; a database that could not be asked may answer next time.
  if (signedIn == SignInResult::NotConnected || signedIn == SignInResult::CheckFailed) {
    return kExitDatabaseUnreachable;
  }
  if (signedIn != SignInResult::SignedIn) return kExitNotSignedIn;
  if (!upload::MakeDataRoot()) return kExitRunFailed;

  upload::UploadRun run(window);
  if (command.check) return run.CheckOnly() ? kExitSuccess : kExitRunFailed;
  window.SetBreakLock(command.breakLock);
  if (!run.btnStart_Click()) {
    // Another run holds the lock on the server: its message (holder, since when) is out.
    return run.Busy() ? kExitAlreadyRunning : kExitRunFailed;
  }
  // A finished publish shows that a new build works as well as its main window would.
  TrialProven();
  return kExitSuccess;
}

}  // namespace loftwing

#include "startup/Main.h"

#include <QPointer>

#include "platform/AppFolder.h"
#include "platform/Config.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "startup/SignInGate.h"
#include "startup/UnexpectedFailure.h"
#include "startup/modMain.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"
#include "update/UpdateTrial.h"
#include "upload/FrmMain.h"

namespace loftwing {

namespace {
QPointer<FrmMain>& mainWindow() {
  static QPointer<FrmMain> window;
  return window;
}
}  // namespace

FrmMain* MainWindow() { return mainWindow().data(); }

namespace {
void runMain() {
  // Held for the life of the process: the next start sees it and refuses to run beside us.
  static platform::SingleInstance instance(QStringLiteral("loftwing"));
  switch (instance.Acquire()) {
    case platform::SingleInstance::Outcome::Acquired:
      break;
    case platform::SingleInstance::Outcome::AlreadyRunning:
      platform::MsgBox(QStringLiteral("이미 프로그램이 실행중입니다."), platform::MsgIcon::Information,
                       ApplicationTitle());
      EndProgram();
    case platform::SingleInstance::Outcome::Unusable:
      // Without the lock a second copy could run beside this one; better not to start.
      platform::MsgBox(LockFolderUnusableMessage(instance.LockFolder()), platform::MsgIcon::None,
                       ApplicationTitle());
      EndProgram();
  }

  SetAppTitle(ApplicationTitle());

  // A configuration that cannot work is reported as it is, before anything guesses around it.
  if (const QString problem = platform::ConfigurationProblem(); !problem.isEmpty()) {
    // A new build on trial that got this far starts fine; the configuration is at fault,
    // and the replacer must not put the old build back for it.
    ProveUpdatedBuildStarted();
    platform::MsgBox(problem);
    EndProgram();
  }

  // Start-up gates, in this order; either may end the process. The update gate first, so
  // that a waiting new build is swapped in before anyone signs in.
  // A program the package manager installed is updated by it, and its folder is not the
  // user's to write: no self-update.
  if (!platform::InstalledByPackageManager()) RunAutoUpdate(0);
  ProveUpdatedBuildStarted();
  TrialReachedSignIn();
  if (!RunSignInGate()) EndProgram();

  auto* window = new FrmMain();
  window->setAttribute(Qt::WA_DeleteOnClose);
  mainWindow() = window;
  window->Form_Load();
  window->show();
  // Only now has a new build shown that it works: its backup may go.
  TrialProven();
}
}  // namespace

void Main() {
  try {
    runMain();
  } catch (...) {
    EndAfterUnexpectedFailure(QStringLiteral("Main"), QStringLiteral("modMain"));
  }
}

}  // namespace loftwing

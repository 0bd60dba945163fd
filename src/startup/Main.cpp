#include "startup/Main.h"

#include <QPointer>

#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "startup/SignInGate.h"
#include "startup/modMain.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"
#include "upload/FrmMain.h"

namespace loftwing {

namespace {
QPointer<FrmMain>& mainWindow() {
  static QPointer<FrmMain> window;
  return window;
}
}  // namespace

FrmMain* MainWindow() { return mainWindow().data(); }

void Main() {
  // Held for the life of the process: the next start sees it and refuses to run beside us.
  static platform::SingleInstance instance(QStringLiteral("loftwing"));
  if (!instance.TryAcquire()) {
    platform::MsgBox(QStringLiteral("이미 프로그램이 실행중입니다."), platform::MsgIcon::Information,
                     ApplicationTitle());
    EndProgram();
  }

  SetAppTitle(ApplicationTitle());

  // Start-up gates, in this order; either may end the process. The update gate first, so
  // that a waiting new build is swapped in before anyone signs in.
  RunAutoUpdate(0);
  ProveUpdatedBuildStarted();
  if (!RunSignInGate()) EndProgram();

  auto* window = new FrmMain();
  window->setAttribute(Qt::WA_DeleteOnClose);
  mainWindow() = window;
  window->Form_Load();
  window->show();
}

}  // namespace loftwing

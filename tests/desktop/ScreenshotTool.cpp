// Takes pictures of both windows as a user sees them, for a look by eye: run it on a
// display (xvfb-run works) with the output folder as its argument.
//   desktop_screenshots OUT_DIR
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "TestEnv.h"
#include "login/frmLogin.h"
#include "platform/MessageBox.h"
#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "startup/modMain.h"
#include "upload/FrmMain.h"

using namespace loftwing;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  platform::SetUpKoreanUi(app);
  platform::InstallQtMessageBoxPresenter();
  if (argc < 2) {
    qCritical("usage: desktop_screenshots OUT_DIR");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  test::TempUser user;
  SetAppTitle(ApplicationTitle());

  FrmMain main;
  main.Form_Load();
  main.move(20, 20);
  main.show();
  main.AddLog(QStringLiteral("작업시작"));
  main.AddLog(QStringLiteral("▣ 회사 FTP에 업로드 시작"));
  main.AddLog(QStringLiteral("  zip file size checking..."));
  main.AddLog(QStringLiteral("  Uploading...dbPost_seoul.zip"));
  main.AddLog(QStringLiteral("  버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)"));
  main.AddLog(QStringLiteral("작업완료"));

  // The box over the main window, pictured on the screen while it is open.
  QTimer::singleShot(500, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/main-with-box.png"));
    if (box) box->button(QMessageBox::Ok)->click();
  });
  QTimer::singleShot(100, [] { platform::MsgBox(QStringLiteral("작업이 완료되었습니다.")); });
  QTimer::singleShot(1000, [&] {
    main.grab().save(out + QStringLiteral("/main.png"));
    // The login window as drawn, without its first activation (which asks the company
    // database for this PC).
    frmLogin login;
    login.grab().save(out + QStringLiteral("/login.png"));
    app.quit();
  });
  return QApplication::exec();
}

// Takes pictures of both windows as a user sees them, for a look by eye: run it on a
// display (xvfb-run works) with the output folder as its argument.
//   desktop_screenshots OUT_DIR
//   desktop_screenshots OUT_DIR --run CONFIG VERSION
// The second form pictures the main window after a real upload run: it presses 업로드
// with VERSION against the servers and data root of the configuration file CONFIG (the
// demo's demo-run/app/loftwing.ini, say, while the demo runs). Settings, the run journal
// and the lock stay in a temporary user, as in the first form.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

namespace {

// Presses 업로드 with `version` and pictures the window after the run: the screen while
// the run's last message box is open (main-with-box.png), then the window alone
// (main.png). Every box of the run is answered, so a failing run ends too; its boxes are
// what the pictures then show.
int pictureRealRun(QApplication& app, FrmMain& main, const QString& out, const QString& version) {
  main.findChild<QLineEdit*>(QStringLiteral("txtVer"))->setText(version);
  QTimer answerBoxes;
  QObject::connect(&answerBoxes, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    QApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/main-with-box.png"));
    box->button(QMessageBox::Ok)->click();
  });
  answerBoxes.start(300);
  QTimer::singleShot(300, [&] {
    main.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();  // returns when the run ends
    answerBoxes.stop();
    main.grab().save(out + QStringLiteral("/main.png"));
    app.quit();
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  platform::SetUpKoreanUi(app);
  platform::InstallQtMessageBoxPresenter();
  const bool realRun = argc == 5 && QByteArray(argv[2]) == "--run";
  if (argc != 2 && !realRun) {
    qCritical("usage: desktop_screenshots OUT_DIR [--run CONFIG VERSION]");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  test::TempUser user;
  SetAppTitle(ApplicationTitle());
  if (realRun) {
    user.env().set("LOFTWING_CONFIG", QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath());
    user.env().unset("LOFTWING_DATA_ROOT");  // the configuration's data root, with its archives
    FrmMain main;
    main.Form_Load();
    main.move(20, 20);
    main.show();
    return pictureRealRun(app, main, out, QString::fromLocal8Bit(argv[4]));
  }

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

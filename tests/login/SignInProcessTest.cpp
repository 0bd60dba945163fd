// The sign-in gate of the real program: each case starts Loftwing as a separate process
// (offscreen, message boxes logged and answered) against a throwaway company database.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>

#include "CompanyDbSuite.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "login/modVeranDBConsts.h"
#include "platform/Settings.h"

using namespace loftwing::test;

namespace {
const QString kNotAllowed = QStringLiteral("허용되지 않은 컴퓨터입니다. 관리자에게 문의바랍니다.");

class SignInProcess : public CompanyDbSuite {
 protected:
  void SetUp() override {
    CompanyDbSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user->env().set("LOFTWING_MSGBOX_LOG", boxLog());
    user->env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    // The program identifies this machine the same way the test does.
    mac = loftwing::GetMyMacAddress().toLatin1();
    db->addUser("kim", "secret");
  }

  QString boxLog() const { return user->home() + QStringLiteral("/boxes.jsonl"); }
  QStringList boxes() const {
    QStringList texts;
    QFile file(boxLog());
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.isEmpty()) texts << QJsonDocument::fromJson(line).object()[QStringLiteral("text")].toString();
    }
    return texts;
  }
  // The main window creates the data root when it loads.
  bool mainWindowOpened() const { return QDir(user->dataRoot()).exists(); }

  // Runs Loftwing until it ends by itself.
  void runToEnd() {
    QProcess loftwing;
    loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {});
    ASSERT_TRUE(loftwing.waitForFinished(120000)) << "Loftwing did not end";
    EXPECT_EQ(loftwing.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(loftwing.exitCode(), 0);
  }

  QByteArray mac;
};
}  // namespace

TEST_F(SignInProcess, UnregisteredPcSeesOnlyTheRefusalAndNoPasswordConnectionIsOpened) {
  db->addMac("kim", "FFFFFFFFFFFF");
  runToEnd();
  EXPECT_EQ(boxes(), QStringList{kNotAllowed});
  EXPECT_FALSE(mainWindowOpened());
  EXPECT_EQ(db->connections(), 1);  // the allow-list lookup only
}

TEST_F(SignInProcess, UnreachableDatabaseShowsItsMessageThenEnds) {
  user->env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
  runToEnd();
  const QStringList shown = boxes();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Error 2003 "))) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].endsWith(QStringLiteral("관련 프로그램이 데이터베이스 접속을 방해하는 경우 일 수도 있습니다.")));
  EXPECT_EQ(shown[1], kNotAllowed);
  EXPECT_FALSE(mainWindowOpened());
}

TEST_F(SignInProcess, RememberedPasswordReachesTheMainWindowWithoutInput) {
  db->addMac("kim", mac);
  const QString app = QStringLiteral("VERAN 업무관리");
  loftwing::platform::SaveSetting(app, QStringLiteral("Config"), QStringLiteral("issave_passwd"), QStringLiteral("1"));
  loftwing::platform::SaveSetting(app, QStringLiteral("Config"), QStringLiteral("passwd"), QStringLiteral("secret"));

  QProcess loftwing;
  loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(loftwing.waitForStarted());
  EXPECT_TRUE(WaitUntil([this] { return mainWindowOpened(); }, 120000, &loftwing))
      << loftwing.readAllStandardError().toStdString();
  EXPECT_EQ(loftwing.state(), QProcess::Running);
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join(QLatin1Char('\n')).toStdString();
  loftwing.kill();
  loftwing.waitForFinished();
  EXPECT_EQ(db->connections(), 2);  // allow-list, then the login window's own
}

// A password query that fails is recorded, like every box, with the password's digest
// masked, in a record only its owner can read; the window stays for another try instead
// of calling the password wrong.
TEST_F(SignInProcess, FailingPasswordQueryIsRecordedMaskedAndTheWindowStays) {
  db->addMac("kim", mac);
  const QString password = QStringLiteral("S3cr-et");
  const QString app = QStringLiteral("VERAN 업무관리");
  loftwing::platform::SaveSetting(app, QStringLiteral("Config"), QStringLiteral("issave_passwd"), QStringLiteral("1"));
  loftwing::platform::SaveSetting(app, QStringLiteral("Config"), QStringLiteral("passwd"), password);
  ASSERT_TRUE(db->server().exec("RENAME TABLE vu_zerudav.user TO vu_zerudav.user_moved"));
  struct Restore {
    ~Restore() { db->server().exec("RENAME TABLE vu_zerudav.user_moved TO vu_zerudav.user"); }
  } restore;

  QProcess loftwing;
  loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(loftwing.waitForStarted());
  EXPECT_TRUE(WaitUntil([this] { return !boxes().isEmpty(); }, 120000, &loftwing));
  // "암호가 잘못되었습니다." would follow at once (boxes are answered at once here).
  EXPECT_FALSE(WaitUntil([this] { return boxes().size() > 1; }, 3000, &loftwing));
  EXPECT_EQ(loftwing.state(), QProcess::Running);  // the login window waits for another try
  loftwing.kill();
  loftwing.waitForFinished();

  const QStringList shown = boxes();
  ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Error 1146 ("))) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].endsWith(QStringLiteral("password2 = '********' and hidden=0"))) << shown[0].toStdString();
  QFile record(boxLog());
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  const QByteArray bytes = record.readAll();
  EXPECT_FALSE(bytes.contains(password.toLatin1()));
  EXPECT_FALSE(bytes.contains(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha1).toHex()));
  EXPECT_EQ(record.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  EXPECT_FALSE(mainWindowOpened());
}

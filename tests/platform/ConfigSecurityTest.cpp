// The site's accounts and TLS settings: what the configuration check refuses, and how.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "TestEnv.h"
#include "platform/Config.h"
#include "platform/ConfigSecurity.h"

using namespace loftwing::platform;
using loftwing::test::TempUser;

namespace {

void writeConfig(const QByteArray& content, mode_t mode) {
  QFile file(ConfigFilePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("[Loftwing]\ndb_host=db.example\n" + content);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(ConfigFilePath()).constData(), mode), 0);
}

// A user whose accounts and TLS settings come from the file alone.
struct SiteUser : TempUser {
  SiteUser() {
    for (const char* key : {"LOFTWING_DB_HOST", "LOFTWING_DB_USER", "LOFTWING_DB_PASSWORD", "LOFTWING_DB_NAME",
                            "LOFTWING_FTP_USER", "LOFTWING_FTP_PASSWORD", "LOFTWING_DB_TLS", "LOFTWING_DB_TLS_CA",
                            "LOFTWING_FTP_TLS", "LOFTWING_FTP_TLS_CA"}) {
      env().unset(key);
    }
  }
};

}  // namespace

// As ssh treats a private key: a file that holds a password and that anyone but its owner
// may read or change is refused, with its full path and its mode; without a password in
// it, the mode is the site's business.
TEST(ConfigSecurity, AFileHoldingAPasswordMustBeTheOwnersAlone) {
  SiteUser user;
  const QString path = QFileInfo(ConfigFilePath()).absoluteFilePath();
  const QString refused = QStringLiteral(
      "설정 파일에 암호가 들어 있는데 다른 사용자도 이 파일을 읽거나 바꿀 수 있습니다. "
      "소유자만 읽고 쓸 수 있게 권한을 바꾼 뒤 다시 실행해 주세요.\r\n\r\n파일: ");
  struct Case {
    QByteArray ini;
    mode_t mode;
    bool refusedWithMode;
  } cases[] = {
      {"db_user=site\ndb_password=s3cret\n", 0644, true},
      {"db_user=site\ndb_password=s3cret\n", 0640, true},
      {"ftp_user=site\nftp_password=s3cret\n", 0620, true},  // others may put their own server in
      {"ftp_password=s3cret\n", 0604, true},
      {"db_user=site\ndb_password=s3cret\nftp_user=f\nftp_password=p\n", 0600, false},
      {"db_password=s3cret\n", 0400, false},
      {"db_name=x\ndb_password=\n", 0644, false},  // no password in it
      {"ftp_host=ftp.example\n", 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini.toStdString());
    writeConfig(c.ini, c.mode);
    const QString problem = SecurityConfigurationProblem();
    if (!c.refusedWithMode) {
      EXPECT_EQ(problem, QString());
      continue;
    }
    const QString mode = QStringLiteral("%1").arg(c.mode, 4, 8, QLatin1Char('0'));
    EXPECT_EQ(problem, refused + path + QStringLiteral("\r\n권한: ") + mode + QStringLiteral("\r\n\r\nchmod 600 ") + path);
    // The start-up check says the same, before any other of its findings.
    EXPECT_EQ(ConfigurationProblem(), problem);
    // Never the password itself.
    EXPECT_FALSE(problem.contains(QStringLiteral("s3cret")));
  }

  // A password given through the environment is not in the file.
  writeConfig("db_user=site\n", 0644);
  user.env().set("LOFTWING_DB_PASSWORD", QStringLiteral("s3cret"));
  EXPECT_EQ(SecurityConfigurationProblem(), QString());

  // A relative LOFTWING_CONFIG is named with its full path.
  user.env().set("LOFTWING_CONFIG", QStringLiteral("site.ini"));
  QDir::setCurrent(user.home());
  writeConfig("ftp_user=u\nftp_password=s3cret\n", 0666);
  EXPECT_TRUE(SecurityConfigurationProblem().contains(QStringLiteral("파일: ") + user.home() +
                                                      QStringLiteral("/site.ini\r\n권한: 0666")));
}

// An account name without its password would send the built-in password to the site's
// account; a password alone changes the built-in account's password, which is fine.
TEST(ConfigSecurity, AnAccountNeedsItsPassword) {
  SiteUser user;
  const QString file = QStringLiteral("설정 파일: ") + ConfigFilePath() + QStringLiteral(" [Loftwing]");
  writeConfig("db_user=site_db\n", 0600);
  EXPECT_EQ(SecurityConfigurationProblem(),
            QStringLiteral("계정 이름이 설정되어 있지만 그 암호(db_password)가 설정되어 있지 않습니다.\r\n\r\n") + file +
                QStringLiteral("\r\n키: db_user\r\n값: site_db"));
  writeConfig("ftp_user=site_ftp\nftp_password=\n", 0600);
  EXPECT_TRUE(SecurityConfigurationProblem().contains(QStringLiteral("(ftp_password)")));
  writeConfig("db_password=changed\nftp_password=changed\n", 0600);
  EXPECT_EQ(SecurityConfigurationProblem(), QString());

  // Empty values stand for the built-in account.
  writeConfig("ftp_user=\n", 0600);
  EXPECT_EQ(ConfigValueOr(QStringLiteral("ftp_user"), QStringLiteral("vrc1")), QStringLiteral("vrc1"));
}

TEST(ConfigSecurity, TlsModesAndAuthorityFiles) {
  SiteUser user;
  const QString ca = user.home() + QStringLiteral("/ca.pem");
  QFile pem(ca);
  ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
  pem.close();
  const QString file = QStringLiteral("설정 파일: ") + ConfigFilePath() + QStringLiteral(" [Loftwing]");
  const QString badMode = QStringLiteral("TLS 설정 값이 올바르지 않습니다. (off, prefer, verify)");
  const QString badCa = QStringLiteral("인증 기관(CA) 인증서 파일을 읽을 수 없습니다.");
  struct Case {
    QByteArray ini;
    QString problem;
    TlsMode db = TlsMode::Off;
    TlsMode ftp = TlsMode::Off;
  } cases[] = {
      {"", {}},
      {"db_tls=off\nftp_tls=Prefer\n", {}, TlsMode::Off, TlsMode::Prefer},
      {"db_tls= verify \ndb_tls_ca=" + ca.toUtf8() + "\nftp_tls=verify\n", {}, TlsMode::Verify, TlsMode::Verify},
      {"db_tls=required\n", badMode + "\r\n\r\n" + file + "\r\n키: db_tls\r\n값: required"},
      {"ftp_tls=1\n", badMode + "\r\n\r\n" + file + "\r\n키: ftp_tls\r\n값: 1"},
      {"ftp_tls_ca=/no/such/ca.pem\n", badCa + "\r\n\r\n" + file + "\r\n키: ftp_tls_ca\r\n값: /no/such/ca.pem"},
      {"db_tls_ca=" + user.home().toUtf8() + "\n", badCa + "\r\n\r\n" + file + "\r\n키: db_tls_ca\r\n값: " + user.home()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini.toStdString());
    writeConfig(c.ini, 0600);
    EXPECT_EQ(SecurityConfigurationProblem(), c.problem);
    if (!c.problem.isEmpty()) continue;
    EXPECT_EQ(ConfigTls(QStringLiteral("db")).mode, c.db);
    EXPECT_EQ(ConfigTls(QStringLiteral("ftp")).mode, c.ftp);
  }
  writeConfig("ftp_tls=verify\nftp_tls_ca=~/ca.pem\n", 0600);
  EXPECT_EQ(ConfigTls(QStringLiteral("ftp")).caFile, ca);
}

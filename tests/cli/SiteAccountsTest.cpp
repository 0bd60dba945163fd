// `loftwing publish` with the site's own database and FTP accounts from its configuration
// file, the refusal of a file that others could read, and TLS failures as the operator
// sees them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <memory>

#include "CompanyDb.h"
#include "TestEnv.h"
#include "VsftpdServer.h"
#include "login/modVeranDBConsts.h"
#include "upload/UploadRun.h"

namespace loftwing::test {
namespace {

const QString kMarker = QStringLiteral("ver_2016_08_01.txt");
const QByteArray kSiteDbPassword = "Site-Db-Pw-9f3";

struct Result {
  int exitCode = -1;
  QString err;
};

class SiteAccounts : public ::testing::Test {
 protected:
  static inline std::unique_ptr<CompanyDb> db;
  static void SetUpTestSuite() {
    db = std::make_unique<CompanyDb>();
    if (!db->problem().isEmpty()) return;
    // The site's own database and account; the built-in database stays empty, so only a
    // sign-in that uses both can succeed.
    db->server().exec("CREATE DATABASE site_company CHARACTER SET latin1");
    db->server().exec("CREATE TABLE site_company.user LIKE vu_zerudav.user");
    db->server().exec("CREATE TABLE site_company.user_mac LIKE vu_zerudav.user_mac");
    db->server().exec("CREATE USER 'site_db'@'127.0.0.1' IDENTIFIED BY '" + kSiteDbPassword + "'");
    db->server().exec("GRANT SELECT ON site_company.* TO 'site_db'@'127.0.0.1'");
  }
  static void TearDownTestSuite() { db.reset(); }

  void SetUp() override {
    if (db->skipped()) GTEST_SKIP() << db->problem().toStdString();
    ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
    user = std::make_unique<TempUser>();
    for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LOFTWING_MSGBOX_LOG", "LOFTWING_DB_HOST",
                            "LOFTWING_FTP_HOST", "LOFTWING_FTP_USER", "LOFTWING_FTP_PASSWORD"}) {
      user->env().unset(key);
    }
    db->clear();
    ASSERT_TRUE(db->server().exec("DELETE FROM site_company.user"));
    ASSERT_TRUE(db->server().exec("DELETE FROM site_company.user_mac"));
    ASSERT_TRUE(db->server().exec("INSERT INTO site_company.user (id, password2, hidden) VALUES ('kim', SHA1('secret'), 0)"));
    ASSERT_TRUE(db->server().exec("INSERT INTO site_company.user_mac (user_id, mac_addr, block) VALUES ('kim', '" +
                                  GetMyMacAddress().toLatin1() + "', 0)"));
    const QString uploadFolder = user->dataRoot() + QStringLiteral("/도로명주소/upload");
    ASSERT_TRUE(QDir().mkpath(uploadFolder));
    QFile archive(uploadFolder + QStringLiteral("/dbPost_a.zip"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write("new archive a");
  }

  bool startServer(VsftpdServer& server) {
    return server.start() && server.makePublishedSet({QStringLiteral("dbPost_a.zip")}, kMarker);
  }

  // The site's configuration file, with its accounts in it.
  void writeConfig(const VsftpdServer& server, mode_t mode, const QByteArray& more = {}) {
    QFile file(QFileInfo(qEnvironmentVariable("LOFTWING_CONFIG")).absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Loftwing]\ndb_host=" + db->host().toLatin1() + "\ndb_user=site_db\ndb_password=" + kSiteDbPassword +
               "\ndb_name=site_company\nftp_host=" + server.hostSetting().toLatin1() + "\nftp_user=" +
               kFtpUser.toLatin1() + "\nftp_password=" + kFtpPassword.toLatin1() + "\n" + more);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), mode), 0);
  }
  int siteConnections() {
    return db->server()
        .value("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Connect' AND argument LIKE 'site_db@%'")
        .toInt();
  }

  Result publish() {
    QProcess loftwing;
    loftwing.start(BuiltProgram(QStringLiteral("loftwing")),
                   {QStringLiteral("publish"), QStringLiteral("--password-stdin"), QStringLiteral("2016-09-20")});
    Result result;
    if (!loftwing.waitForStarted()) {
      ADD_FAILURE() << "Loftwing did not start";
      return result;
    }
    loftwing.write("secret\n");
    loftwing.closeWriteChannel();
    if (!loftwing.waitForFinished(180000)) {
      loftwing.kill();
      loftwing.waitForFinished();
      ADD_FAILURE() << "Loftwing did not end";
    }
    result.exitCode = loftwing.exitCode();
    result.err = QString::fromUtf8(loftwing.readAllStandardError());
    return result;
  }

  std::unique_ptr<TempUser> user;
};

TEST_F(SiteAccounts, PublishesWithTheSitesOwnAccounts) {
  VsftpdServer server;
  if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
  writeConfig(server, 0600);
  const Result result = publish();
  EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
  EXPECT_EQ(server.readFile(upload::kArchiveFolder + QStringLiteral("/dbPost_a.zip")), "new archive a");
  EXPECT_EQ(siteConnections(), 2);  // the allow-list, then the sign-in
  EXPECT_EQ(db->connections(), 0);  // never the built-in account
}

// As ssh refuses a private key others can read: nothing connects, exit 2, and the message
// names the file and its mode (never the password).
TEST_F(SiteAccounts, AFileOthersCanReadIsRefusedBeforeAnythingConnects) {
  VsftpdServer server;
  if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
  const auto before = server.tree();
  for (const mode_t mode : {0644, 0640, 0606}) {
    SCOPED_TRACE(mode);
    writeConfig(server, mode);
    const Result result = publish();
    EXPECT_EQ(result.exitCode, 2);
    const QString path = QFileInfo(qEnvironmentVariable("LOFTWING_CONFIG")).absoluteFilePath();
    EXPECT_TRUE(result.err.contains(QStringLiteral("파일: ") + path)) << qPrintable(result.err);
    EXPECT_TRUE(result.err.contains(QStringLiteral("권한: %1").arg(mode, 4, 8, QLatin1Char('0')))) << qPrintable(result.err);
    EXPECT_FALSE(result.err.contains(QString::fromLatin1(kSiteDbPassword)));
    EXPECT_FALSE(result.err.contains(kFtpPassword));
  }
  EXPECT_EQ(siteConnections(), 0);
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_EQ(server.tree(), before);
}

// A TLS connection the configuration demands and the server cannot give: the run stops
// with the setting named, and nothing is published.
TEST_F(SiteAccounts, TlsThatCannotBeMadeStopsTheRunAndNamesTheSetting) {
  VsftpdServer server;
  if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
  const auto before = server.tree();

  // The FTP server offers no TLS: the run fails as any run whose connection fails.
  writeConfig(server, 0600, "ftp_tls=verify\n");
  Result result = publish();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains(QStringLiteral("서버 접속 실패!"))) << qPrintable(result.err);
  EXPECT_TRUE(result.err.contains(QStringLiteral("(설정: ftp_tls=verify)"))) << qPrintable(result.err);

  // The database offers no TLS: a database that cannot be reached (its own exit status),
  // never a signed-in run.
  writeConfig(server, 0600, "db_tls=verify\n");
  result = publish();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.err.contains(QStringLiteral("Error 2026 "))) << qPrintable(result.err);
  EXPECT_TRUE(result.err.contains(QStringLiteral("(설정: db_tls=verify)"))) << qPrintable(result.err);
  EXPECT_EQ(server.tree(), before);
}

}  // namespace
}  // namespace loftwing::test

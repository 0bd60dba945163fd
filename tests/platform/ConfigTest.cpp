#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "TestEnv.h"
#include "platform/AppFolder.h"
#include "platform/Config.h"

using namespace loftwing::platform;
using loftwing::test::ScopedEnv;
using loftwing::test::TempUser;

namespace {
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}
}  // namespace

TEST(Config, EnvironmentOverridesFileWhichOverridesDefault) {
  TempUser user;
  user.env().unset("LOFTWING_DATA_ROOT");
  EXPECT_EQ(DataRoot(), QDir::homePath() + QStringLiteral("/우편번호업데이트"));

  writeFile(ConfigFilePath(), "[Loftwing]\ndata_root=/srv/우편/\nftp_host=ftp.example:2121\n");
  EXPECT_EQ(DataRoot(), QStringLiteral("/srv/우편"));
  EXPECT_EQ(ConfigValue(QStringLiteral("ftp_host")), QStringLiteral("ftp.example:2121"));
  EXPECT_EQ(ConfigValue(QStringLiteral("missing"), QStringLiteral("x")), QStringLiteral("x"));

  writeFile(ConfigFilePath(), "[Loftwing]\ndata_root=/srv/a,b\n");  // a comma is no list
  EXPECT_EQ(DataRoot(), QStringLiteral("/srv/a,b"));

  ScopedEnv env("LOFTWING_FTP_HOST", QStringLiteral("127.0.0.1:21"));
  EXPECT_EQ(ConfigValue(QStringLiteral("ftp_host")), QStringLiteral("127.0.0.1:21"));
}

TEST(Config, HomeIsExpandedOnlyAtTheStart) {
  TempUser user;
  EXPECT_EQ(ExpandHome(QStringLiteral("~/a")), QDir::homePath() + QStringLiteral("/a"));
  EXPECT_EQ(ExpandHome(QStringLiteral("~")), QDir::homePath());
  EXPECT_EQ(ExpandHome(QStringLiteral("/x/~/a")), QStringLiteral("/x/~/a"));
}

TEST(Config, ApplicationFolderIsTheExecutablesFolderUnlessOverridden) {
  ScopedEnv env;
  env.unset("LOFTWING_APP_FOLDER");
  EXPECT_EQ(ApplicationFolder(), QStringLiteral(LOFTWING_BIN_DIR));
  EXPECT_EQ(ApplicationFileName(), QStringLiteral("platform_tests"));
  env.set("LOFTWING_APP_FOLDER", QStringLiteral("/tmp/app/"));
  EXPECT_EQ(ApplicationFolder(), QStringLiteral("/tmp/app"));
}

// Without the configuration file every key reads empty: the file is named, not a key. A key
// the environment gives still counts.
TEST(Config, MissingFileIsNamed) {
  TempUser user;
  user.env().unset("LOFTWING_DB_HOST");
  const QString path = ConfigFilePath();
  QFile::remove(path);
  EXPECT_EQ(ConfigurationProblem(), QStringLiteral("설정 파일이 없습니다.\r\n\r\n") + path);
  user.env().set("LOFTWING_CONFIG", QStringLiteral("/nonexistent/nope.ini"));
  EXPECT_EQ(ConfigurationProblem(), QStringLiteral("설정 파일이 없습니다.\r\n\r\n/nonexistent/nope.ini"));
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("db.example"));
  EXPECT_EQ(ConfigurationProblem(), QString());
}

// A file that cannot be read is named with its permissions, also when the environment
// gives the database server: read as empty, it would put the built-in accounts in place of
// the site's own.
TEST(Config, UnreadableFileIsNamed) {
  TempUser user;
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("db.example"));
  const QString path = QFileInfo(ConfigFilePath()).absoluteFilePath();
  writeFile(path, "[Loftwing]\ndb_host=db.example\n");
  QFile::setPermissions(path, QFileDevice::WriteOwner);
  if (QFileInfo(path).isReadable()) {
    // Root reads every file: the test runs again in a process of root's without the
    // capabilities that read past a file's permissions.
    ASSERT_FALSE(qEnvironmentVariableIsSet("LOFTWING_TEST_WITHOUT_DAC")) << "the file stays readable";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOFTWING_TEST_WITHOUT_DAC"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--"),
                 QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                 QStringLiteral("--gtest_filter=Config.UnreadableFileIsNamed")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    return;
  }
  EXPECT_EQ(ConfigurationProblem(), QStringLiteral("설정 파일을 읽을 수 없습니다. 파일의 권한을 확인해 주세요.\r\n\r\n파일: ") +
                                        path + QStringLiteral("\r\n권한: 0200"));
}

// A program the package manager installed (the marker beside it) reads /etc/loftwing; the
// environment still names another file.
TEST(Config, PackageInstallReadsItsFileFromEtc) {
  TempUser user;
  user.env().unset("LOFTWING_CONFIG");
  EXPECT_FALSE(InstalledByPackageManager());
  EXPECT_EQ(ConfigFilePath(), user.appFolder() + QStringLiteral("/loftwing.ini"));
  writeFile(user.appFolder() + QStringLiteral("/installed-by-package"), "");
  EXPECT_TRUE(InstalledByPackageManager());
  EXPECT_EQ(ConfigFilePath(), QStringLiteral("/etc/loftwing/loftwing.ini"));
  user.env().set("LOFTWING_CONFIG", QStringLiteral("/tmp/other.ini"));
  EXPECT_EQ(ConfigFilePath(), QStringLiteral("/tmp/other.ini"));
}

TEST(Config, ProblemsNameTheKeyTheValueAndWhereItComesFrom) {
  TempUser user;
  for (const char* key : {"LOFTWING_DB_HOST", "LOFTWING_FTP_HOST", "LOFTWING_DB_TIMEOUT", "LOFTWING_FTP_TIMEOUT",
                          "LOFTWING_UPDATE_PUBLIC_KEY", "LOFTWING_UPDATE_CA_FILE"}) {
    user.env().unset(key);
  }
  const QString file = QStringLiteral("설정 파일: ") + ConfigFilePath() + QStringLiteral(" [Loftwing]");
  const QString noHost = QStringLiteral("회사 데이터베이스 서버의 주소가 설정되어 있지 않습니다.");
  const QString badPort = QStringLiteral("서버 주소의 포트 번호가 올바르지 않습니다. (1~65535)");
  const QString badTime = QStringLiteral("시간 제한 값이 올바르지 않습니다. (1~3600초)");
  const QString badAddress = QStringLiteral("서버 주소는 \"호스트\" 또는 \"호스트:포트\"로 적어 주십시오. (IPv6 주소는 [주소]:포트)");
  const QString badKey =
      QStringLiteral("업데이트 서명 공개 키가 올바르지 않습니다. minisign.pub 파일의 둘째 줄을 적어 주세요.");
  const QString badStale = QStringLiteral("FTP서버 잠금의 만료 시간이 올바르지 않습니다. (1~10080분)");
  struct Case {
    QByteArray ini;
    QString problem;  // empty: usable
  } cases[] = {
      {"db_host=db.example\n", {}},
      {"db_host=db.example:3307\nftp_host=[::1]:2121\ndb_timeout=1\nftp_timeout=3600\n", {}},
      {"", noHost + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: "},
      {"db_host=:3306\n", noHost + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: :3306"},
      {"db_host=db.example:0\n", badPort + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: db.example:0"},
      {"db_host=db.example:65536\n", badPort + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: db.example:65536"},
      {"db_host=db.example:\n", badPort + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: db.example:"},
      {"db_host=db\nftp_host=ftp:x21\n", badPort + "\r\n\r\n" + file + "\r\n키: ftp_host\r\n값: ftp:x21"},
      {"db_host=db\nftp_host=[::1]:-1\n", badPort + "\r\n\r\n" + file + "\r\n키: ftp_host\r\n값: [::1]:-1"},
      {"db_host=127.0.0.1:44306:1\n", badAddress + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: 127.0.0.1:44306:1"},
      {"db_host=::1\n", badAddress + "\r\n\r\n" + file + "\r\n키: db_host\r\n값: ::1"},
      {"db_host=db\nftp_host=[::1]x\n", badAddress + "\r\n\r\n" + file + "\r\n키: ftp_host\r\n값: [::1]x"},
      {"db_host=[::1]\nftp_host=[::1]:21\n", {}},
      {"db_host=db\ndb_timeout=0\n", badTime + "\r\n\r\n" + file + "\r\n키: db_timeout\r\n값: 0"},
      {"db_host=db\nftp_timeout=3601\n", badTime + "\r\n\r\n" + file + "\r\n키: ftp_timeout\r\n값: 3601"},
      {"db_host=db\nftp_timeout=2.5\n", badTime + "\r\n\r\n" + file + "\r\n키: ftp_timeout\r\n값: 2.5"},
      {"db_host=db\nupdate_start_timeout=x\n",
       badTime + "\r\n\r\n" + file + "\r\n키: update_start_timeout\r\n값: x"},
      // (Each file differs in size from the one before: the settings reader keeps what it
      // read while a file's size and time stay the same.)
      {"db_host=db\nupdate_stall_timeout=3601\n",
       badTime + "\r\n\r\n" + file + "\r\n키: update_stall_timeout\r\n값: 3601"},
      {"db_host=db\nupdate_checker_timeout=10m\n",
       badTime + "\r\n\r\n" + file + "\r\n키: update_checker_timeout\r\n값: 10m"},
      // The second line of a minisign.pub; the first line (its comment) is not a key.
      {"db_host=db\nupdate_public_key=RWSZUFz5WwtNHqNJpVRWg1NQvNLDKUtS1aRhrbmnWTQDJ6LDaFIozKyL\n", {}},
      {"db_host=db\nupdate_public_key=untrusted comment: minisign public key 1E4D0B5BF95C5099\n",
       badKey + "\r\n\r\n" + file + "\r\n키: update_public_key\r\n값: untrusted comment: minisign public key 1E4D0B5BF95C5099"},
      {"db_host=db\nupdate_public_key=RWSZUFz5WwtNHqNJpVRWg1NQvNLDKUtS1aRhrbmnWTQDJ6LDaFIozK\n",
       badKey + "\r\n\r\n" + file + "\r\n키: update_public_key\r\n값: RWSZUFz5WwtNHqNJpVRWg1NQvNLDKUtS1aRhrbmnWTQDJ6LDaFIozK"},
      {"db_host=db\nupdate_ca_file=/nonexistent/ca.pem\n",
       QStringLiteral("업데이트 서버의 인증 기관 인증서 파일을 읽을 수 없습니다.") + "\r\n\r\n" + file +
           "\r\n키: update_ca_file\r\n값: /nonexistent/ca.pem"},
      {"db_host=db\npublish_lock_stale_minutes=1\n", {}},
      {"db_host=db\npublish_lock_stale_minutes=10080\n", {}},
      {"db_host=db\npublish_lock_stale_minutes=0\n",
       badStale + "\r\n\r\n" + file + "\r\n키: publish_lock_stale_minutes\r\n값: 0"},
      {"db_host=db\npublish_lock_stale_minutes=10081\n",
       badStale + "\r\n\r\n" + file + "\r\n키: publish_lock_stale_minutes\r\n값: 10081"},
  };
  for (const Case& c : cases) {
    writeFile(ConfigFilePath(), "[Loftwing]\n" + c.ini);
    EXPECT_EQ(ConfigurationProblem(), c.problem) << c.ini.toStdString();
  }
  writeFile(ConfigFilePath(), "[Loftwing]\ndb_host=db\npublish_lock_stale_minutes= 30 \n");
  EXPECT_EQ(PublishLockStaleMinutes(), 30);
  writeFile(ConfigFilePath(), "[Loftwing]\ndb_host=db\n");
  EXPECT_EQ(PublishLockStaleMinutes(), 120);

  // A value from the environment names the variable instead of the file.
  ScopedEnv env("LOFTWING_DB_TIMEOUT", QStringLiteral("forever"));
  EXPECT_EQ(ConfigurationProblem(), badTime + QStringLiteral("\r\n\r\n환경 변수: LOFTWING_DB_TIMEOUT\r\n키: "
                                                             "db_timeout\r\n값: forever"));
  EXPECT_EQ(ConfigSeconds(QStringLiteral("db_timeout"), 30), 30);
  env.set("LOFTWING_DB_TIMEOUT", QStringLiteral(" 45 "));
  EXPECT_EQ(ConfigSeconds(QStringLiteral("db_timeout"), 30), 45);
}

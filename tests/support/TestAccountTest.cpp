// The FTP account a test program creates for its vsftpd is gone when the program has
// ended, however it ended, and it is not a login anyone could know beforehand.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "ServerProcess.h"
#include "VsftpdServer.h"

namespace loftwing::test {
namespace {

bool accountExists(const QString& user) { return getpwnam(user.toLatin1().constData()) != nullptr; }
bool pamServiceExists(const QString& user) { return QFile::exists(QStringLiteral("/etc/pam.d/") + user); }

// Run only as the child of the test below: starts a vsftpd (which creates the account),
// says the account's name and, once the parent says so on standard input, ends as
// `LOFTWING_TEST_ACCOUNT_END` says.
TEST(FtpTestAccountChild, DISABLED_holdsTheAccount) {
  VsftpdServer server;
  if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
  std::printf("account=%s\n", qPrintable(kFtpUser));
  std::fflush(stdout);
  // The parent looks at the account first, then lets this end (or kills it).
  char go[8];
  if (!std::fgets(go, sizeof go, stdin)) go[0] = '\0';
  const QByteArray end = qgetenv("LOFTWING_TEST_ACCOUNT_END");
  if (end == "abort") std::abort();
  EXPECT_TRUE(accountExists(kFtpUser));
}

TEST(FtpTestAccount, isRandomAndGoesWithTheProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd tests need root";
  // The run's account: not the built-in one, and exported for the configuration.
  EXPECT_TRUE(kFtpUser.startsWith(QStringLiteral("loftwing-t-")));
  EXPECT_NE(kFtpPassword, QStringLiteral("rtb5!HKPwqe2"));
  EXPECT_GE(kFtpPassword.size(), 20);
  EXPECT_EQ(qEnvironmentVariable("LOFTWING_FTP_USER"), kFtpUser);
  EXPECT_EQ(qEnvironmentVariable("LOFTWING_FTP_PASSWORD"), kFtpPassword);

  for (const char* end : {"normal", "abort", "kill"}) {
    SCOPED_TRACE(end);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOFTWING_TEST_ACCOUNT_END"),
                       QString::fromLatin1(end));
    // A child that aborts or is killed cannot remove its server's folder: it makes it in
    // one of this program's, which goes with this test.
    QTemporaryDir childTemp;
    ASSERT_TRUE(childTemp.isValid());
    environment.insert(QStringLiteral("TMPDIR"), childTemp.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=FtpTestAccountChild.DISABLED_holdsTheAccount")});
    ASSERT_TRUE(child.waitForStarted());
    QString user;
    ASSERT_TRUE(WaitUntil(
        [&] {
          child.waitForReadyRead(20);
          const QByteArray out = child.peek(1 << 16);
          const qsizetype at = out.indexOf("account=");
          if (at < 0 || out.indexOf('\n', at) < 0) return false;
          user = QString::fromLatin1(out.mid(at + 8, out.indexOf('\n', at) - at - 8));
          return true;
        },
        60000, &child))
        << child.readAll().constData();
    // A child of its own: another program's account than this one's.
    EXPECT_NE(user, kFtpUser);
    EXPECT_TRUE(accountExists(user));
    EXPECT_TRUE(pamServiceExists(user));
    if (std::string_view(end) == "kill") {
      ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    } else {
      child.write("end\n");
      child.closeWriteChannel();
    }
    ASSERT_TRUE(child.waitForFinished(60000));
    // The watcher polls a few times a second; give it ample time.
    EXPECT_TRUE(WaitUntil([&] { return !accountExists(user) && !pamServiceExists(user); }, 30000))
        << qPrintable(user) << " is still there";
  }
}

}  // namespace
}  // namespace loftwing::test

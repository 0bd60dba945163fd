#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

using namespace loftwing;
using loftwing::test::Block;
using loftwing::test::ElfWithVersionBlock;
using loftwing::test::ReadFile;
using loftwing::test::LayoutWithVersion;
using loftwing::test::WriteFile;

namespace {

const QString& kFolder = test::kUpdateFolder;
constexpr char kNoRevision[] = "UpdateAgentV1.exe의 최신버전 정보를 읽어올 수 없습니다!";

QByteArray checkerAt(const std::u16string& version) {
  return ElfWithVersionBlock(Block(LayoutWithVersion(version)));
}

// Real sibling programs at a given revision: they pass the trial start.
QByteArray runnableChecker(int revision) { return test::SiblingAtRevision(QStringLiteral("UpdateAgentV1.exe"), revision); }
QByteArray runnableReplacer(int revision) { return test::SiblingAtRevision(QStringLiteral("swapper.exe"), revision); }

class SelfUpdate : public testing::Test {
 protected:
  void SetUp() override {
    ForgetUrlEncoding();
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
    ASSERT_FALSE(serverReplacer.isEmpty());
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1.exe"), runnableChecker(99)));
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("swapper.exe"), serverReplacer));
  }
  QString local(const char* name) const { return user.appFolder() + QLatin1Char('/') + QLatin1String(name); }
  QStringList appFiles() const {
    QStringList files = QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    return files;
  }
  bool serveChecker(const QByteArray& content) { return server.put(kFolder + QStringLiteral("UpdateAgentV1.exe"), content); }
  bool announce(const QByteArray& revision) {
    return server.put(kFolder + QStringLiteral("UpdateAgentV1_lastver.txt"), revision);
  }
  int checkerDownloads() const {
    return server.gets("/download/%EC%9E%90%EB%8F%99%EC%97%85%EB%8D%B0%EC%9D%B4%ED%8A%B8_v1/UpdateAgentV1.exe");
  }

  test::TempUser user;
  test::HttpServer server;
  platform::MessageBoxRecorder boxes;
  const QByteArray serverReplacer = runnableReplacer(98);
  const QByteArray localReplacer = runnableReplacer(3);
};

TEST_F(SelfUpdate, ComparesTheLocalCheckerWithTheServersRevision) {
  const struct {
    const char* name;
    std::u16string localVersion;           // empty: no local checker
    std::optional<QByteArray> revisionFile;  // nothing: the server answers 404 with its error page
    short result;
    int downloads = -1;  // the revision of the checker fetched (the server serves it), -1: none
    const char* box = nullptr;  // the one message expected (its beginning), if any
  } cases[] = {
      {"same revision, CR LF after it", u"1.00.0012", QByteArray("12\r\n"), -1},
      {"newer on the server", u"1.00.0012", QByteArray("13"), -1, 13},
      {"no local checker", u"", QByteArray("1"), -1, 1},
      {"revision 0 and no local checker", u"", QByteArray("0"), -1},
      {"2.5 rounds to 2", u"1.00.0002", QByteArray("2.5"), -1},
      {"3.5 rounds to 4", u"1.00.0003", QByteArray("3.5"), -1, 4},
      {"only 20 bytes are read", u"1.00.0012", QByteArray("0000000000000000000013"), -1},
      {"blanks inside the number are ignored", u"1.00.0012", QByteArray("1 3"), -1, 13},
      {"a UTF-8 byte order mark is skipped", u"1.00.0012", QByteArray("\xEF\xBB\xBF" "13\r\n"), -1, 13},
      {"20 blanks before the number", u"1.00.0012", QByteArray(20, ' ') + "13", 0, -1, kNoRevision},
      {"empty file", u"1.00.0012", QByteArray(""), 0, -1, kNoRevision},
      {"blanks only", u"1.00.0012", QByteArray("   "), 0, -1, kNoRevision},
      // The server's "not found" page is not the revision file, whatever its text says.
      {"error page instead of the file", u"", std::nullopt, 0, -1, kNoRevision},
      // Texts that are not a revision are said to be so, never read as 0 or fetched.
      {"too large for any number", u"", QByteArray("99999999999"), 0, -1, kNoRevision},
      {"past the range of any number", u"", QByteArray("1e400"), 0, -1, kNoRevision},
      {"above what a version block holds", u"1.00.0012", QByteArray("70000"), 0, -1, kNoRevision},
      {"a carriage return first", u"", QByteArray("\r\n12"), 0, -1, kNoRevision},
      {"UTF-16", u"1.00.0012", QByteArray("\xFF\xFE" "1\0" "3\0", 6), 0, -1, kNoRevision},
      {"UTF-16 without a mark", u"1.00.0012", QByteArray("1\0" "3\0", 4), 0, -1, kNoRevision},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    QFile::remove(local("UpdateAgentV1.exe"));
    ASSERT_TRUE(WriteFile(local("swapper.exe"), localReplacer, true));
    const QByteArray localChecker = c.localVersion.empty() ? QByteArray() : checkerAt(c.localVersion);
    if (!localChecker.isEmpty()) {
      ASSERT_TRUE(WriteFile(local("UpdateAgentV1.exe"), localChecker, true));
    }
    const QString revisionPath = server.root() + QLatin1Char('/') + kFolder + QStringLiteral("UpdateAgentV1_lastver.txt");
    QFile::remove(revisionPath);
    if (c.revisionFile) {
      ASSERT_TRUE(announce(*c.revisionFile));
    }
    const QByteArray served = runnableChecker(c.downloads < 0 ? 99 : c.downloads);
    ASSERT_TRUE(serveChecker(served));
    const int before = checkerDownloads();

    EXPECT_EQ(AutoUpdaterSelfUpdate(), c.result);
    if (c.downloads >= 0) {
      EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), served);
      EXPECT_EQ(ReadFile(local("swapper.exe")), serverReplacer);
      EXPECT_TRUE(QFileInfo(local("swapper.exe")).isExecutable());
    } else {
      EXPECT_EQ(checkerDownloads(), before);
      EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), localChecker);
      EXPECT_EQ(ReadFile(local("swapper.exe")), localReplacer);
    }
    if (c.box) {
      ASSERT_EQ(boxes.calls().size(), 1);
      EXPECT_TRUE(boxes.calls()[0].text.startsWith(QString::fromUtf8(c.box))) << boxes.calls()[0].text.toStdString();
      EXPECT_EQ(boxes.calls()[0].icon, platform::MsgIcon::Critical);
      EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Loftwing"));
    } else {
      EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    }
  }
}

// What the operator reads for a revision file that is not one: the reason under the
// usual first line.
TEST_F(SelfUpdate, RevisionTextThatIsNotARevisionIsNamed) {
  const struct {
    QByteArray text;
    QString reason;
  } cases[] = {
      {"70000", QStringLiteral("서버가 알린 최신버전 70000은(는) 프로그램 버전이 될 수 없습니다 (0~65535).")},
      {"99999999999", QStringLiteral("서버가 알린 최신버전 99999999999은(는) 프로그램 버전이 될 수 없습니다 (0~65535).")},
      {"<html>", QStringLiteral("서버의 최신버전 파일이 숫자로 시작하지 않습니다: <html>")},
      {QByteArray("1\0" "3\0", 4),
       QStringLiteral("서버의 최신버전 파일이 숫자 하나가 적힌 텍스트가 아닙니다 (UTF-16 같은 다른 인코딩이거나 제어 문자가 있습니다).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    boxes.clear();
    ASSERT_TRUE(announce(c.text));
    EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
    EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8(kNoRevision) + QStringLiteral("\r\n\r\n") + c.reason});
  }
  EXPECT_EQ(checkerDownloads(), 0);
}

TEST_F(SelfUpdate, UnreachableServer) {
  user.env().set("LOFTWING_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1").arg(test::FreeLoopbackPort()));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8(kNoRevision)});
  EXPECT_TRUE(appFiles().isEmpty());
}

// A failed download never leaves a broken program behind, and never wedges later starts:
// the old checker stays, the replacer is not fetched after a failed checker, and a
// replacer that could not be fetched is fetched at the next start once the server has it,
// although the checker is current by then.
TEST_F(SelfUpdate, FailedDownloadsKeepWhatWasThereAndHealLater) {
  const QByteArray oldChecker = runnableChecker(12);
  ASSERT_TRUE(WriteFile(local("UpdateAgentV1.exe"), oldChecker, true));
  ASSERT_TRUE(announce("13"));
  QFile::remove(server.root() + QLatin1Char('/') + kFolder + QStringLiteral("UpdateAgentV1.exe"));

  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), oldChecker);
  EXPECT_EQ(appFiles(), QStringList{QStringLiteral("UpdateAgentV1.exe")});

  // The checker arrives but the replacer does not: the new checker stays in place.
  const QByteArray newChecker = runnableChecker(13);
  ASSERT_TRUE(serveChecker(newChecker));
  QFile::remove(server.root() + QLatin1Char('/') + kFolder + QStringLiteral("swapper.exe"));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), newChecker);
  EXPECT_EQ(appFiles(), QStringList{QStringLiteral("UpdateAgentV1.exe")});
  EXPECT_TRUE(boxes.calls().isEmpty());

  // The next start with the replacer still failing: the current checker runs all the same
  // (a new build it finds is then reported for want of a replacer).
  EXPECT_EQ(AutoUpdaterSelfUpdate(), -1);
  EXPECT_EQ(appFiles(), QStringList{QStringLiteral("UpdateAgentV1.exe")});
  EXPECT_TRUE(boxes.calls().isEmpty());

  // The server is healthy again: the missing replacer is fetched, the current checker not.
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("swapper.exe"), serverReplacer));
  const int before = checkerDownloads();
  EXPECT_EQ(AutoUpdaterSelfUpdate(), -1);
  EXPECT_EQ(ReadFile(local("swapper.exe")), serverReplacer);
  EXPECT_EQ(checkerDownloads(), before);

  // A replacer in place that does not run (here: exits 127) is replaced as well.
  ASSERT_TRUE(WriteFile(local("swapper.exe"), "#!/bin/sh\nexit 127\n", true));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), -1);
  EXPECT_EQ(ReadFile(local("swapper.exe")), serverReplacer);
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// Siblings held to the program's standard: a checker of exactly the announced revision,
// and both passing their trial start; otherwise the old one stays, with one message
// naming the file and the reason. A checker refused for what it is (another revision, or
// a failed trial) is not fetched again at every start.
TEST_F(SelfUpdate, SiblingsMustBeTheAnnouncedRevisionAndRun) {
  const QByteArray oldChecker = runnableChecker(12);
  const QString fragment = QStringLiteral("시험 실행(--version)을 할 수 없습니다: ");
  const struct {
    const char* name;
    QByteArray checker;   // served as the checker (the revision file says 13)
    QByteArray replacer;  // served as the replacer
    QString file;         // the file refused
    QString reason;       // the reason's beginning
    bool remembered;      // the checker's revision is not fetched again
  } cases[] = {
      {"checker of the old revision", runnableChecker(12), serverReplacer, QStringLiteral("UpdateAgentV1.exe"),
       QStringLiteral("내려받은 파일의 버전은 12인데 서버가 알린 최신버전은 13입니다."), true},
      {"checker that cannot run", test::ProgramAtRevision(13), serverReplacer, QStringLiteral("UpdateAgentV1.exe"),
       fragment, true},
      {"checker that answers as another program", test::SiblingAtRevision(QStringLiteral("swapper.exe"), 13),
       serverReplacer, QStringLiteral("UpdateAgentV1.exe"),
       QStringLiteral("시험 실행(--version)의 답이 \"UpdateAgentV1.exe 1.0.13\"이(가) 아닙니다: \"swapper.exe 1.0.13\""),
       true},
      {"replacer that cannot run", runnableChecker(13), test::ProgramAtRevision(5), QStringLiteral("swapper.exe"),
       fragment, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    QFile::remove(local("UpdateAgentV1.exe.rejected"));
    ASSERT_TRUE(WriteFile(local("UpdateAgentV1.exe"), oldChecker, true));
    ASSERT_TRUE(WriteFile(local("swapper.exe"), localReplacer, true));
    ASSERT_TRUE(announce("13"));
    ASSERT_TRUE(serveChecker(c.checker));
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("swapper.exe"), c.replacer));

    EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(NotInstalledMessage(c.file, c.reason))) << boxes.texts()[0].toStdString();
    EXPECT_EQ(ReadFile(local("swapper.exe")), localReplacer);
    QStringList expected{QStringLiteral("UpdateAgentV1.exe"), QStringLiteral("swapper.exe")};
    if (c.remembered) {
      EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), oldChecker);
      expected << QStringLiteral("UpdateAgentV1.exe.rejected");
    } else {
      EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), c.checker);
    }
    expected.sort();
    EXPECT_EQ(appFiles(), expected);

    // The next start finds nothing to fetch: the refused checker revision is remembered,
    // and the replacer in place still runs.
    boxes.clear();
    const int before = checkerDownloads();
    EXPECT_EQ(AutoUpdaterSelfUpdate(), -1);
    EXPECT_EQ(checkerDownloads(), before);
    EXPECT_TRUE(boxes.calls().isEmpty());
  }

  // A higher revision is fetched again.
  boxes.clear();
  ASSERT_TRUE(announce("14"));
  ASSERT_TRUE(serveChecker(runnableChecker(14)));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("swapper.exe"), serverReplacer));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), -1);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), runnableChecker(14));
  EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QFile::exists(local("UpdateAgentV1.exe.rejected")));

  // Without any checker in place, a refused revision is tried again at the next start:
  // there is nothing else to run.
  QFile::remove(local("UpdateAgentV1.exe"));
  ASSERT_TRUE(announce("15"));
  ASSERT_TRUE(serveChecker(runnableChecker(14)));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  ASSERT_TRUE(QFile::exists(local("UpdateAgentV1.exe.rejected")));
  const int before = checkerDownloads();
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(checkerDownloads(), before + 1);
}

// A server that promises more than it sends and then hangs up.
TEST(DownloadUrlToFile, BrokenTransferLeavesTheOldFile) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::thread server([listener] {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    char request[4096];
    (void)::recv(client, request, sizeof request, 0);
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly the beginning";
    (void)::send(client, answer, sizeof answer - 1, 0);
    ::close(client);
  });

  QTemporaryDir dir;
  const QString destination = dir.path() + QStringLiteral("/swapper.exe");
  ASSERT_TRUE(WriteFile(destination, "the old replacer"));
  const short result = DownloadUrlToFile(
      QStringLiteral("http://127.0.0.1:%1/download/자동업데이트_v1/swapper.exe").arg(ntohs(address.sin_port)),
      destination);
  server.join();
  ::close(listener);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(destination), QByteArray("the old replacer"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("swapper.exe")});
}

TEST(UpdateServerFolder, FromTheConfiguredAddress) {
  test::TempUser user;
  const struct {
    const char* configured;
    const char* folder;
  } cases[] = {
      {"", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/download/자동업데이트_v1/"},
      {"updates.example.com/", "http://updates.example.com/download/자동업데이트_v1/"},
  };
  for (const auto& c : cases) {
    user.env().set("LOFTWING_UPDATE_URL", QString::fromUtf8(c.configured));
    EXPECT_EQ(UpdateServerFolder(), QString::fromUtf8(c.folder)) << c.configured;
  }
  const QString url = QStringLiteral("http://h/download/자동업데이트_v1/a b.txt");
  EXPECT_EQ(WireUrl(url, UrlEncoding::Ansi),
            QByteArray("http://h/download/%C0%DA%B5%BF%BE%F7%B5%A5%C0%CC%C6%AE_v1/a%20b.txt"));
  EXPECT_EQ(WireUrl(url, UrlEncoding::Utf8),
            QByteArray("http://h/download/%EC%9E%90%EB%8F%99%EC%97%85%EB%8D%B0%EC%9D%B4%ED%8A%B8_v1/a%20b.txt"));
  // A character the code page cannot hold must not turn into the start of a query.
  EXPECT_EQ(WireUrl(QStringLiteral("http://h/a😀b?c"), UrlEncoding::Ansi), QByteArray("http://h/a%3Fb?c"));
  EXPECT_EQ(RevisionFileName(QStringLiteral("UpdateAgentV1.exe")), QStringLiteral("UpdateAgentV1_lastver.txt"));
  EXPECT_EQ(RevisionFileName(QStringLiteral("loftwing")), QStringLiteral("loftwing_lastver.txt"));
}

}  // namespace

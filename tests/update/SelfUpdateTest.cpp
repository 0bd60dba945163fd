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

using namespace loftwing;
using loftwing::test::Block;
using loftwing::test::ElfWithVersionBlock;
using loftwing::test::ReadFile;
using loftwing::test::LayoutWithVersion;
using loftwing::test::WriteFile;

namespace {

const QString kFolder = QStringLiteral("download/자동업데이트_v1/");
constexpr char kNoRevision[] = "UpdateAgentV1.exe의 최신버전 정보를 읽어올 수 없습니다!";
constexpr char kOverflow[] =
    "Error 6 (Overflow) in procedure AutoUpdaterSelfUpdate of Module modAutoUpdateV1_Launcher";

QByteArray checkerAt(const std::u16string& version) {
  return ElfWithVersionBlock(Block(LayoutWithVersion(version)));
}

class SelfUpdate : public testing::Test {
 protected:
  void SetUp() override {
    ForgetUrlEncoding();
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
    serverChecker = checkerAt(u"1.00.0099");
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1.exe"), serverChecker));
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("swapper.exe"), serverReplacer));
  }
  QString local(const char* name) const { return user.appFolder() + QLatin1Char('/') + QLatin1String(name); }
  QStringList appFiles() const { return QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden); }

  test::TempUser user;
  test::HttpServer server;
  platform::MessageBoxRecorder boxes;
  QByteArray serverChecker;
  const QByteArray serverReplacer = checkerAt(u"1.00.0098");
};

TEST_F(SelfUpdate, ComparesTheLocalCheckerWithTheServersRevision) {
  const struct {
    const char* name;
    std::u16string localVersion;           // empty: no local checker
    std::optional<QByteArray> revisionFile;  // nothing: the server answers with its error page
    short result;
    bool downloads;
    const char* box = nullptr;  // the one message expected, if any
  } cases[] = {
      {"same revision, CR LF after it", u"1.00.0012", QByteArray("12\r\n"), -1, false},
      {"newer on the server", u"1.00.0012", QByteArray("13"), -1, true},
      {"no local checker", u"", QByteArray("1"), -1, true},
      {"revision 0 and no local checker", u"", QByteArray("0"), -1, false},
      {"error page instead of the file", u"", std::nullopt, -1, false},
      {"2.5 rounds to 2", u"1.00.0002", QByteArray("2.5"), -1, false},
      {"3.5 rounds to 4", u"1.00.0003", QByteArray("3.5"), -1, true},
      {"only 20 bytes are read", u"1.00.0012", QByteArray("0000000000000000000013"), -1, false},
      {"20 blanks before the number", u"1.00.0012", QByteArray(20, ' ') + "13", 0, false, kNoRevision},
      {"empty file", u"1.00.0012", QByteArray(""), 0, false, kNoRevision},
      {"blanks only", u"1.00.0012", QByteArray("   "), 0, false, kNoRevision},
      {"too large for a revision: read as 0", u"", QByteArray("99999999999"), -1, false, kOverflow},
      {"past the range of any number", u"", QByteArray("1e400"), -1, false, kOverflow},
      {"a carriage return first: no number", u"", QByteArray("\r\n12"), -1, false},
      {"blanks inside the number are ignored", u"1.00.0012", QByteArray("1 3"), -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    QFile::remove(local("UpdateAgentV1.exe"));
    QFile::remove(local("swapper.exe"));
    const QByteArray localChecker = c.localVersion.empty() ? QByteArray() : checkerAt(c.localVersion);
    if (!localChecker.isEmpty()) {
      ASSERT_TRUE(WriteFile(local("UpdateAgentV1.exe"), localChecker, true));
    }
    const QString revisionPath = server.root() + QLatin1Char('/') + kFolder + QStringLiteral("UpdateAgentV1_lastver.txt");
    QFile::remove(revisionPath);
    if (c.revisionFile) {
      ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1_lastver.txt"), *c.revisionFile));
    }

    EXPECT_EQ(AutoUpdaterSelfUpdate(), c.result);
    if (c.downloads) {
      EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), serverChecker);
      EXPECT_EQ(ReadFile(local("swapper.exe")), serverReplacer);
      EXPECT_TRUE(QFileInfo(local("swapper.exe")).isExecutable());
    } else {
      EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), localChecker);
      EXPECT_FALSE(QFile::exists(local("swapper.exe")));
    }
    if (c.box) {
      ASSERT_EQ(boxes.calls().size(), 1);
      EXPECT_EQ(boxes.calls()[0].text, QString::fromUtf8(c.box));
      EXPECT_EQ(boxes.calls()[0].icon, c.box == kNoRevision ? platform::MsgIcon::Critical : platform::MsgIcon::None);
      EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Loftwing"));
    } else {
      EXPECT_TRUE(boxes.calls().isEmpty());
    }
  }
}

TEST_F(SelfUpdate, UnreachableServer) {
  user.env().set("LOFTWING_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1").arg(test::FreeLoopbackPort()));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8(kNoRevision)});
  EXPECT_TRUE(appFiles().isEmpty());
}

// A failed download never leaves a broken program behind: the old checker stays, and the
// replacer is not fetched after a failed checker.
TEST_F(SelfUpdate, FailedDownloadsKeepWhatWasThere) {
  const QByteArray oldChecker = checkerAt(u"1.00.0012");
  ASSERT_TRUE(WriteFile(local("UpdateAgentV1.exe"), oldChecker, true));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1_lastver.txt"), "13"));
  QFile::remove(server.root() + QLatin1Char('/') + kFolder + QStringLiteral("UpdateAgentV1.exe"));

  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), oldChecker);
  EXPECT_EQ(appFiles(), QStringList{QStringLiteral("UpdateAgentV1.exe")});

  // The checker arrives but the replacer does not: the new checker stays in place.
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1.exe"), serverChecker));
  QFile::remove(server.root() + QLatin1Char('/') + kFolder + QStringLiteral("swapper.exe"));
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), serverChecker);
  EXPECT_EQ(appFiles(), QStringList{QStringLiteral("UpdateAgentV1.exe")});
  EXPECT_TRUE(boxes.calls().isEmpty());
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

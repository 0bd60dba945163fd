// Transfers from the update server are bounded and read truthfully: a body that drips is
// given up, and an error answer is never read as the revision file. A scripted server
// makes the faults a real one does not.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Fixtures.h"
#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

// Serves each connection on a thread of its own with `serve(socket, path)`; stops (and
// closes what is still open) when destroyed.
class FaultServer {
 public:
  using Serve = std::function<void(int socket, const QByteArray& path, const std::atomic<bool>& stop)>;
  explicit FaultServer(Serve serve) : serve_(std::move(serve)) {
    listener_ = test::ListenOnLoopback(&port_);
    if (listener_ >= 0) acceptor_ = std::thread([this] { accept(); });
  }
  ~FaultServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : connections_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  bool ok() const { return port_ != 0; }

 private:
  void accept() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      connections_.emplace_back([this, client] {
        serve_(client, test::ReadRequestHead(client).split(' ').value(1), stop_);
        ::close(client);
      });
    }
  }

  Serve serve_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

void send(int socket, const QByteArray& bytes) {
  (void)::send(socket, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
}

QByteArray answer(const QByteArray& status, const QByteArray& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A body of 100 000 bytes at 20 bytes a second, as long as the client stays.
void drip(int socket, const std::atomic<bool>& stop) {
  send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
  for (int i = 0; i < 100000 / 20 && !stop; ++i) {
    if (::send(socket, "....................", 20, MSG_NOSIGNAL) < 0) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

TEST(DownloadBounds, DrippingBodyIsGivenUpWithOneMessage) {
  test::TempUser user;
  ForgetUrlEncoding();
  platform::MessageBoxRecorder boxes;
  // A shorter window than the 30 s default, so that the test does not wait that long.
  user.env().set("LOFTWING_UPDATE_STALL_TIMEOUT", QStringLiteral("2"));
  FaultServer server([](int socket, const QByteArray& path, const std::atomic<bool>& stop) {
    if (path.endsWith("_lastver.txt")) {
      send(socket, answer("200 OK", "13\r\n"));
    } else {
      drip(socket, stop);
    }
  });
  ASSERT_TRUE(server.ok());
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  const QByteArray oldChecker = test::SiblingAtRevision(QStringLiteral("UpdateAgentV1.exe"), 12);
  const QString checker = user.appFolder() + QStringLiteral("/UpdateAgentV1.exe");
  ASSERT_TRUE(WriteFile(checker, oldChecker, true));

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  // The bound is 2 s without progress; generous slack for a loaded machine.
  EXPECT_LT(clock.elapsed(), 60000);
  EXPECT_EQ(boxes.texts(),
            QStringList{NotInstalledMessage(QStringLiteral("UpdateAgentV1.exe"),
                                            QStringLiteral("업데이트 서버가 2초 동안 초당 1 KiB보다 느리게 보내 받기를 그만두었습니다."))});
  EXPECT_EQ(ReadFile(checker), oldChecker);
  EXPECT_EQ(QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("UpdateAgentV1.exe")});
}

// The version checker (a process of its own) gives up a dripping build the same way, says
// so once and ends, leaving no new build behind.
TEST(DownloadBounds, CheckerGivesUpADrippingBuild) {
  test::TempUser user;
  FaultServer server([](int socket, const QByteArray& path, const std::atomic<bool>& stop) {
    if (path.endsWith("_lastver.txt")) {
      send(socket, answer("200 OK", "5"));
    } else {
      drip(socket, stop);
    }
  });
  ASSERT_TRUE(server.ok());
  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  user.env().set("LOFTWING_UPDATE_STALL_TIMEOUT", QStringLiteral("2"));
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(test::BuiltProgram(QStringLiteral("UpdateAgentV1.exe")), {QStringLiteral("4;loftwing")});
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 1);
  const QStringList texts = test::LoggedBoxTexts(boxLog);
  EXPECT_EQ(texts, QStringList{NotInstalledMessage(QStringLiteral("loftwing"),
                                                   QStringLiteral("업데이트 서버가 2초 동안 초당 1 KiB보다 느리게 보내 받기를 그만두었습니다.")) +
                               QStringLiteral("\r\n\r\n") + server.baseUrl() +
                               QStringLiteral("/download/자동업데이트_v1/loftwing")});
  EXPECT_TRUE(QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The revision file is read only from a 2xx answer; a server that never answers is given
// up as well.
TEST(DownloadBounds, RevisionFileOnlyFromASuccessfulAnswer) {
  test::TempUser user;
  user.env().set("LOFTWING_UPDATE_STALL_TIMEOUT", QStringLiteral("2"));
  const struct {
    const char* name;
    QByteArray raw;  // the raw answer; empty: none at all (the connection stays open)
    QString text;
  } cases[] = {
      {"200", answer("200 OK", "13\r\n"), QStringLiteral("13\r\n")},
      {"200 with a UTF-8 byte order mark", answer("200 OK", "\xEF\xBB\xBF" "13"), QStringLiteral("13")},
      {"a mark and more than 20 bytes", answer("200 OK", "\xEF\xBB\xBF" "123456789012345678901234"),
       QStringLiteral("12345678901234567890")},
      {"404 with a number-like page", answer("404 Not Found", "404 page not found"), QString()},
      {"500 with a number", answer("500 Internal Server Error", "13"), QString()},
      {"301 without a target", answer("301 Moved Permanently", "13"), QString()},
      {"no answer", QByteArray(), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetUrlEncoding();
    FaultServer server([&](int socket, const QByteArray&, const std::atomic<bool>& stop) {
      if (!c.raw.isEmpty()) {
        send(socket, c.raw);
        return;
      }
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    ASSERT_TRUE(server.ok());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ReadUrlText(server.baseUrl() + QStringLiteral("/UpdateAgentV1_lastver.txt")), c.text);
    EXPECT_LT(clock.elapsed(), 60000);
  }
}

}  // namespace

// What a wrong or failing update server can do to a start of Loftwing: the program, the
// checker and the replacer run as real processes against a real lighttpd (or, for faults
// lighttpd cannot make, a scripted server), and every start must end in the sign-in with
// a working program in place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "BuildInfo.h"
#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

const QString& kFolder = test::kUpdateFolder;
// The folder as the client sends it first: its code page bytes, percent-encoded.
const QByteArray kAnsiFolder = "/download/%C0%DA%B5%BF%BE%F7%B5%A5%C0%CC%C6%AE_v1/";
const QByteArray& kUtf8Folder = test::kUpdateFolderUtf8Path;

// An HTTP server for faults a real server does not make: each connection gets the raw
// answer `respond` gives for the request's path, and is closed after it.
class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(std::function<QByteArray(const QByteArray& path)> respond)
      : respond_(std::move(respond)) {
    listener_ = test::ListenOnLoopback(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  bool ok() const { return port_ != 0; }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const QByteArray path = test::ReadRequestHead(client).split(' ').value(1);
      const QByteArray answer = respond_(path);
      (void)::send(client, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::function<QByteArray(const QByteArray&)> respond_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

QByteArray answer200(const QByteArray& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The downloads of a checker that must not replace the one in place, each with the reason
// the operator is given.
TEST(RefusedDownloads, TheOldCheckerStaysAndTheOperatorIsToldWhy) {
  const QByteArray oldChecker = test::ProgramAtRevision(12);
  const QByteArray newChecker = test::ProgramAtRevision(13);
  const QString empty = QStringLiteral("내려받은 파일이 비어 있습니다.");
  const QString noVersion =
      QStringLiteral("내려받은 파일에서 버전 정보를 읽을 수 없습니다. 완전한 프로그램 파일이 아닙니다.");
  const struct {
    const char* name;
    QByteArray answer;  // the raw answer for the checker (the revision file says 13)
    QString reason;
  } cases[] = {
      {"empty body, 200", answer200(""), empty},
      {"empty body, 204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", empty},
      {"an HTML page with status 200", answer200("<html><body>점검 중입니다</body></html>"), noVersion},
      // No Content-Length: the end of the connection looks like the end of the body.
      {"cut without Content-Length", "HTTP/1.0 200 OK\r\n\r\n" + newChecker.left(newChecker.size() / 2), noVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempUser user;
    ForgetUrlEncoding();
    platform::MessageBoxRecorder boxes;
    ScriptedHttpServer server([&](const QByteArray& path) {
      return path.endsWith("_lastver.txt") ? answer200("13") : c.answer;
    });
    ASSERT_TRUE(server.ok());
    user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
    const QString checker = user.appFolder() + QStringLiteral("/UpdateAgentV1.exe");
    ASSERT_TRUE(WriteFile(checker, oldChecker, true));

    EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
    EXPECT_EQ(ReadFile(checker), oldChecker);
    EXPECT_EQ(boxes.texts(), QStringList{NotInstalledMessage(QStringLiteral("UpdateAgentV1.exe"), c.reason)});
    // No download left behind, and no replacer fetched after a refused checker.
    EXPECT_EQ(QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("UpdateAgentV1.exe")});
  }
}

TEST(UrlEncoding, CodePageFirstThenUtf8ForTheRestOfTheStart) {
  const struct {
    const char* name;
    bool folderInCodePage;  // the folder's name is stored as CP949 bytes, else as UTF-8
    bool strictServer;      // lighttpd's default: 400 for path bytes that are not UTF-8
    QStringList requests;   // after reading the revision file twice and one download
  } cases[] = {
      {"folder stored in the code page", true, false,
       {"GET " + kAnsiFolder + "loftwing_lastver.txt 200", "GET " + kAnsiFolder + "loftwing_lastver.txt 200",
        "GET " + kAnsiFolder + "loftwing 200"}},
      {"folder stored in UTF-8", false, false,
       {"GET " + kAnsiFolder + "loftwing_lastver.txt 404", "GET " + kUtf8Folder + "loftwing_lastver.txt 200",
        "GET " + kUtf8Folder + "loftwing_lastver.txt 200", "GET " + kUtf8Folder + "loftwing 200"}},
      {"server that refuses code page bytes", false, true,
       {"GET " + kAnsiFolder + "loftwing_lastver.txt 400", "GET " + kUtf8Folder + "loftwing_lastver.txt 200",
        "GET " + kUtf8Folder + "loftwing_lastver.txt 200", "GET " + kUtf8Folder + "loftwing 200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetUrlEncoding();
    test::HttpServer server;
    if (!c.strictServer) server.acceptNonUtf8Paths();
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    const QByteArray program = test::ProgramAtRevision(7);
    if (c.folderInCodePage) {
      const QByteArray folder = QFile::encodeName(server.root()) + "/download/" +
                                platform::ToAnsi(u"자동업데이트_v1");
      ASSERT_EQ(::mkdir(QFile::encodeName(server.root() + QStringLiteral("/download")).constData(), 0755), 0);
      ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
      // Qt names files in UTF-8; these names are plain ASCII inside the code page folder.
      for (const auto& [name, content] : {std::pair{"/loftwing_lastver.txt", QByteArray("7")},
                                          std::pair{"/loftwing", program}}) {
        FILE* file = std::fopen((folder + name).constData(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.constData(), 1, static_cast<size_t>(content.size()), file);
        std::fclose(file);
      }
    } else {
      ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), "7"));
      ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing"), program));
    }
    const QString base = server.baseUrl() + QLatin1Char('/') + kFolder;
    QTemporaryDir dir;
    EXPECT_EQ(ReadUrlText(base + QStringLiteral("loftwing_lastver.txt")), QStringLiteral("7"));
    EXPECT_EQ(ReadUrlText(base + QStringLiteral("loftwing_lastver.txt")), QStringLiteral("7"));
    EXPECT_EQ(DownloadUrlToFile(base + QStringLiteral("loftwing"), dir.path() + QStringLiteral("/loftwing")), -1);
    EXPECT_EQ(ReadFile(dir.path() + QStringLiteral("/loftwing")), program);
    EXPECT_EQ(server.requests(), c.requests);
  }
  ForgetUrlEncoding();
}

// A start of the installed program, checker and replacer against the update server.
class UpdateRun : public test::UpdateInstallation {
 protected:
  bool announce(const char* program, const QByteArray& revision) {
    return server.put(kFolder + QLatin1String(program) + QStringLiteral("_lastver.txt"), revision);
  }

  // Starts Loftwing (through `wrapper`, when given) and waits until it, and whatever it
  // handed over to, has ended.
  void start(const QStringList& wrapper = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList command = wrapper + QStringList{app("loftwing")};
    process.start(command.first(), command.mid(1));
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(process.waitForFinished(120000));
    const bool settled = test::WaitUntilQuiet([&] {
      return test::ProcessesRunning(app("loftwing")).isEmpty() && test::ProcessesRunning(app("swapper.exe")).isEmpty();
    });
    for (const char* name : {"loftwing", "swapper.exe"}) {
      for (const qint64 pid : test::ProcessesRunning(app(name))) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ASSERT_TRUE(settled) << "the update did not come to an end";
  }
  int count(const QString& text) const { return static_cast<int>(boxes().count(text)); }
  QStringList leftOver() const {
    QStringList files = QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("loftwing"));
    files.removeAll(QStringLiteral("UpdateAgentV1.exe"));
    files.removeAll(QStringLiteral("swapper.exe"));
    return files;
  }
};

// A revision file that announces more than the server serves: the build is fetched once,
// refused, and the start goes on to the sign-in with the old program. A revision that no
// build can carry is refused without a download.
TEST_F(UpdateRun, AnnouncedRevisionAboveTheServedBuildDoesNotLoop) {
  ASSERT_TRUE(serve(QStringLiteral(LOFTWING_NEWER_BUILD)));
  const QString url = server.baseUrl() + QLatin1Char('/') + kFolder + QStringLiteral("loftwing");
  const struct {
    QByteArray announced;
    int downloads;
    QString box;
  } cases[] = {
      {QByteArray::number(newer + 1), 1,
       NotInstalledMessage(QStringLiteral("loftwing"), QStringLiteral("내려받은 파일의 버전은 %1인데 서버가 알린 최신버전은 %2입니다.")
                                                           .arg(newer)
                                                           .arg(newer + 1)) +
           QStringLiteral("\r\n\r\n") + url},
      {"1e9", 0,
       QStringLiteral("loftwing의 최신버전 정보를 읽어올 수 없습니다!\r\n\r\n"
                      "서버가 알린 최신버전 1e9은(는) 프로그램 버전이 될 수 없습니다 (0~65535).")},
      {"70000", 0,
       QStringLiteral("loftwing의 최신버전 정보를 읽어올 수 없습니다!\r\n\r\n"
                      "서버가 알린 최신버전 70000은(는) 프로그램 버전이 될 수 없습니다 (0~65535).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced.toStdString());
    QFile::remove(boxLog);
    const int before = programDownloads();
    ASSERT_TRUE(announce("loftwing", c.announced));
    start();
    EXPECT_EQ(programDownloads(), before + c.downloads);
    EXPECT_EQ(signIns(), 1);
    EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
    EXPECT_EQ(count(c.box), 1) << boxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(leftOver(), QStringList{});
  }
}

// What a server may send under the program's name instead of a build: refused by the
// checker, so nothing is handed over and the start goes on to the sign-in.
TEST_F(UpdateRun, PageOrEmptyBodyUnderTheProgramsNameIsNotInstalled) {
  ASSERT_TRUE(announce("loftwing", QByteArray::number(newer)));
  const struct {
    const char* name;
    QByteArray body;
    QString reason;
  } cases[] = {
      {"an HTML page", "<!DOCTYPE html><html><body>점검 중입니다</body></html>",
       QStringLiteral("내려받은 파일에서 버전 정보를 읽을 수 없습니다. 완전한 프로그램 파일이 아닙니다.")},
      {"an empty file", QByteArray(), QStringLiteral("내려받은 파일이 비어 있습니다.")},
  };
  const QString url = server.baseUrl() + QLatin1Char('/') + kFolder + QStringLiteral("loftwing");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(boxLog);
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing"), c.body));
    start();
    EXPECT_EQ(count(NotInstalledMessage(QStringLiteral("loftwing"), c.reason) + QStringLiteral("\r\n\r\n") + url), 1)
        << boxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(signIns(), 1);
    EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
    EXPECT_EQ(leftOver(), QStringList{});
  }
}

// A left-over new build in a folder the program cannot write: reported once, and the
// start goes on to the sign-in, whether the build is stale or newer.
TEST_F(UpdateRun, ReadOnlyFolderWithALeftOverNewBuildDoesNotLoop) {
  QStringList wrapper;
  const QString folder = user.appFolder();
  if (::geteuid() == 0) {
    // Root writes anywhere: the folder is made read-only for the program by mounting it so.
    wrapper = {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && exec \"$2\""),
               QStringLiteral("sh"), folder};
    QProcess probe;
    probe.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral("/bin/true")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
      GTEST_SKIP() << "a read-only bind mount is not possible here (unshare -m)";
    }
  }
  ASSERT_TRUE(announce("loftwing", QByteArray::number(build::kVersionRevision)));
  const struct {
    const char* name;
    QString build;
    QString reason;
  } cases[] = {
      {"stale", test::BuiltProgram(QStringLiteral("loftwing")),
       QStringLiteral("실행 중인 프로그램(버전 %1)보다 새 버전이 아닙니다(버전 %1).").arg(build::kVersionRevision) +
           QStringLiteral("\r\n\r\n이 파일을 지울 수 없습니다. 프로그램 폴더에 쓸 수 있는지 확인해 주세요.\r\n") +
           app("New_loftwing")},
      {"newer", QStringLiteral(LOFTWING_NEWER_BUILD),
       QStringLiteral("프로그램 폴더에 쓸 수 없어 프로그램을 바꿀 수 없습니다.\r\n") + folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(boxLog);
    ASSERT_TRUE(test::CopyProgram(c.build, app("New_loftwing")));
    if (wrapper.isEmpty()) QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    start(wrapper);
    if (wrapper.isEmpty()) {
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_EQ(signIns(), 1);
    EXPECT_EQ(count(NotInstalledMessage(QStringLiteral("New_loftwing"), c.reason)), 1)
        << boxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
    EXPECT_EQ(programDownloads(), 0);
  }

  // No left-over, but a newer build on the server: the checker names the folder as the
  // reason and fetches nothing it could not keep (it used to download the build at every
  // start and then say the download had failed).
  ASSERT_TRUE(QFile::remove(app("New_loftwing")));
  ASSERT_TRUE(serve(QStringLiteral(LOFTWING_NEWER_BUILD)));
  ASSERT_TRUE(announce("loftwing", QByteArray::number(newer)));
  QFile::remove(boxLog);
  if (wrapper.isEmpty()) QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  start(wrapper);
  if (wrapper.isEmpty()) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(signIns(), 1);
  EXPECT_EQ(count(NotInstalledMessage(QStringLiteral("loftwing"),
                                      QStringLiteral("프로그램 폴더에 쓸 수 없어 새 버전(%1)을 내려받지 않았습니다.\r\n")
                                              .arg(newer) +
                                          folder)),
            1)
      << boxes().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(programDownloads(), 0);
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);

  // A newer checker is announced: the same clear word for it (it used to stop updates
  // without any message), and nothing fetched.
  ASSERT_TRUE(announce("UpdateAgentV1", QByteArray::number(build::kVersionRevision + 1)));
  QFile::remove(boxLog);
  const int checkerDownloads = server.gets(kUtf8Folder + "UpdateAgentV1.exe");
  if (wrapper.isEmpty()) QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  start(wrapper);
  if (wrapper.isEmpty()) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(signIns(), 1);
  EXPECT_EQ(count(NotInstalledMessage(QStringLiteral("UpdateAgentV1.exe"),
                                      QStringLiteral("프로그램 폴더에 쓸 수 없어 새 버전(%1)을 내려받지 않았습니다.\r\n")
                                              .arg(build::kVersionRevision + 1) +
                                          folder)),
            1)
      << boxes().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(server.gets(kUtf8Folder + "UpdateAgentV1.exe"), checkerDownloads);
}

// New builds that do not start: the replacer puts the old build back and starts it, the
// old build says which revision it refused, and that revision is not fetched again
// until a higher one is announced.
TEST_F(UpdateRun, BuildThatDoesNotStartIsRolledBack) {
  user.env().set("LOFTWING_UPDATE_START_TIMEOUT", QStringLiteral("3"));
  const struct {
    const char* name;
    QString build;
  } cases[] = {
      {"crashes on start", QStringLiteral(LOFTWING_CRASHING_BUILD)},
      {"hangs before its sign-in", QStringLiteral(LOFTWING_HANGING_BUILD)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(boxLog);
    QFile::remove(app("loftwing.rejected"));
    ASSERT_TRUE(test::CopyProgram(test::BuiltProgram(QStringLiteral("loftwing")), app("loftwing")));
    ASSERT_TRUE(announce("loftwing", QByteArray::number(newer)));
    ASSERT_TRUE(serve(c.build));
    const int before = programDownloads();

    start();
    EXPECT_EQ(programDownloads(), before + 1);
    EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
    EXPECT_TRUE(QFileInfo(app("loftwing")).isExecutable());
    // The replacer says first that it rolled back; then the old build goes on to its sign-in.
    EXPECT_EQ(boxes().value(0), RolledBackMessage(newer)) << boxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(RolledBackMessage(newer)), 1);
    EXPECT_EQ(signIns(), 1);
    EXPECT_EQ(leftOver(), QStringList{QStringLiteral("loftwing.rejected")});

    // The next start does not fetch the rejected revision again.
    QFile::remove(boxLog);
    start();
    EXPECT_EQ(programDownloads(), before + 1);
    EXPECT_EQ(count(RolledBackMessage(newer)), 0);
    EXPECT_EQ(signIns(), 1);
  }

  // A higher revision is fetched again; this one is not even a program for this machine
  // (it cannot be executed), and is rolled back as well.
  QFile::remove(boxLog);
  ASSERT_TRUE(announce("loftwing", QByteArray::number(newer + 1)));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing"), test::ProgramAtRevision(newer + 1)));
  const int before = programDownloads();
  start();
  EXPECT_EQ(programDownloads(), before + 1);
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(count(RolledBackMessage(newer + 1)), 1) << boxes().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(signIns(), 1);
}

}  // namespace

namespace {

// A newer build but no replacer (it is gone, and the server cannot give it either): the
// start says so once and goes on to the sign-in with the program in place; once the server
// has the replacer again, the next start fetches it and the update goes through.
TEST_F(UpdateRun, NewBuildWithoutAReplacerIsReportedAndTheStartGoesOn) {
  ASSERT_TRUE(QFile::remove(app("swapper.exe")));
  const QString servedReplacer = server.root() + QLatin1Char('/') + kFolder + QStringLiteral("swapper.exe");
  ASSERT_TRUE(QFile::rename(servedReplacer, servedReplacer + QStringLiteral(".away")));
  ASSERT_TRUE(serve(QStringLiteral(LOFTWING_NEWER_BUILD)));
  ASSERT_TRUE(announce("loftwing", QByteArray::number(newer)));

  start();
  const QString missing = QStringLiteral("파일교체 프로그램을 찾을 수 없습니다.\r\n\r\n") + app("swapper.exe") +
                          QStringLiteral("\r\n\r\n새 버전은 설치하지 않고 계속합니다.");
  EXPECT_EQ(count(missing), 1) << boxes().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(signIns(), 1);
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(leftOver(), QStringList{});

  // The server is healthy again.
  QFile::remove(boxLog);
  ASSERT_TRUE(QFile::rename(servedReplacer + QStringLiteral(".away"), servedReplacer));
  user.env().set("LOFTWING_UPDATE_START_TIMEOUT", QStringLiteral("3"));
  start();
  // The replacer is back and took the new build over (whether that build then proves
  // itself is the replacer's trial, tested on its own).
  EXPECT_EQ(ReadFile(app("swapper.exe")), ReadFile(servedReplacer));
  EXPECT_TRUE(QFileInfo(app("swapper.exe")).isExecutable());
  EXPECT_EQ(count(missing), 0) << boxes().join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QFile::exists(app("New_loftwing")));
}

}  // namespace

// `loftwing publish` as a separate process, without a display, against a throwaway company
// database and a real vsftpd on loopback ports.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "BuildInfo.h"
#include "CompanyDbSuite.h"
#include "RecordingUploadWindow.h"
#include "ServerLockCheck.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "VsftpdServer.h"
#include "ftp/modFTP.h"
#include "login/modVeranDBConsts.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "upload/RunJournal.h"
#include "update/UpdateTrial.h"
#include "update/modUpdateGuard.h"
#include "platform/ThisMachine.h"
#include "upload/ServerLock.h"
#include "upload/UploadRun.h"

static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
static void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[';
  for (const QString& text : texts) *out << "\n  \"" << text.toStdString() << '"';
  *out << " ]";
}

using namespace loftwing;
using namespace loftwing::test;
using upload::kArchiveFolder;
using upload::kDownloadFolder;

namespace {

const QString kMarker = QStringLiteral("ver_2016_08_01.txt");
const QString kNotAllowed = QStringLiteral("허용되지 않은 컴퓨터입니다. 관리자에게 문의바랍니다.");
const QString kSettingsApp = QStringLiteral("VERAN 업무관리");

using RecordingWindow = test::RecordingUploadWindow;

// Every file under a folder with its content, for "nothing changed" checks.
QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    files.insert(path.mid(folder.size()), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>"));
  }
  return files;
}

struct Result {
  int exitCode = -1;
  QString out;
  QString err;
};

class PublishCommand : public CompanyDbSuite {
 protected:
  void SetUp() override {
    CompanyDbSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // No display of any kind: the command must not need one.
    user->env().unset("DISPLAY");
    user->env().unset("WAYLAND_DISPLAY");
    user->env().unset("QT_QPA_PLATFORM");
    user->env().unset("LOFTWING_MSGBOX_LOG");
    db->addUser("kim", "secret");
    db->addMac("kim", GetMyMacAddress().toLatin1());
    uploadFolder = user->dataRoot() + QStringLiteral("/도로명주소/upload");
    ASSERT_TRUE(QDir().mkpath(uploadFolder));
  }

  bool startServer(VsftpdServer& server, const QStringList& archives) {
    if (!server.start()) return false;
    user->env().set("LOFTWING_FTP_HOST", server.hostSetting());
    return server.makePublishedSet(archives, kMarker);
  }
  void addArchive(const QString& name, const QByteArray& content) {
    QFile file(uploadFolder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }
  static void rememberPassword(const QString& password) {
    platform::SaveSetting(kSettingsApp, QStringLiteral("Config"), QStringLiteral("issave_passwd"), QStringLiteral("1"));
    platform::SaveSetting(kSettingsApp, QStringLiteral("Config"), QStringLiteral("passwd"), password);
  }

  // Runs `loftwing ARGUMENTS` to its end with `input` on its standard input.
  // `whileRunning` sees the process right after it started.
  Result publish(const QStringList& arguments, const QByteArray& input = {},
                 const std::function<void(QProcess&)>& whileRunning = {}) {
    QProcess loftwing;
    loftwing.start(BuiltProgram(QStringLiteral("loftwing")), arguments);
    Result result;
    if (!loftwing.waitForStarted()) {
      ADD_FAILURE() << "Loftwing did not start";
      return result;
    }
    if (whileRunning) whileRunning(loftwing);
    loftwing.write(input);
    loftwing.closeWriteChannel();
    if (!loftwing.waitForFinished(180000)) {
      loftwing.kill();
      loftwing.waitForFinished();
      ADD_FAILURE() << "Loftwing did not end";
    }
    EXPECT_EQ(loftwing.exitStatus(), QProcess::NormalExit);
    result.exitCode = loftwing.exitCode();
    result.out = QString::fromUtf8(loftwing.readAllStandardOutput());
    result.err = QString::fromUtf8(loftwing.readAllStandardError());
    return result;
  }

  // The log lines of standard output without their time stamps; every line must carry one.
  static QStringList logLines(const QString& out) {
    static const QRegularExpression stamp(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] "));
    QStringList lines = out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.takeLast(), QString()) << "the output ends in a line break";
    for (QString& line : lines) {
      EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
      line = line.mid(9);
    }
    return lines;
  }

  QString uploadFolder;
};

}  // namespace

// A whole run without a display: exit 0, the server as the window's run leaves it, the
// window's log lines on standard output, the completion box on standard error and no
// progress noise (standard error is no terminal). The password comes through standard
// input and shows neither in the arguments nor in the environment.
TEST_F(PublishCommand, publishesLikeTheWindow) {
  const QStringList archives = {QStringLiteral("dbPost_a.zip"), QStringLiteral("dbPost_b.zip")};
  VsftpdServer server;
  if (!startServer(server, archives)) GTEST_SKIP() << qPrintable(server.reason());
  const QByteArray a(300 * 1024 + 7, 'a');
  const QByteArray b(5000, 'b');
  addArchive(archives[0], a);
  addArchive(archives[1], b);

  QByteArray cmdline;
  QByteArray environment;
  const Result result = publish({"publish", "--active", "--password-stdin", "2016-09-20"}, "secret\n",
                                [&](QProcess& process) {
                                  const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
                                  QFile c(proc + QStringLiteral("cmdline"));
                                  QFile e(proc + QStringLiteral("environ"));
                                  if (c.open(QIODevice::ReadOnly)) cmdline = c.readAll();
                                  if (e.open(QIODevice::ReadOnly)) environment = e.readAll();
                                });
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_EQ(result.err, QStringLiteral("작업이 완료되었습니다.\n"));
  ASSERT_FALSE(cmdline.isEmpty());
  ASSERT_FALSE(environment.isEmpty());
  EXPECT_FALSE(cmdline.contains("secret"));
  EXPECT_FALSE(environment.contains("secret"));
  EXPECT_FALSE(result.out.contains(QStringLiteral("secret")));

  EXPECT_EQ(server.list(kArchiveFolder), (QStringList{"dbPost_a.zip", "dbPost_b.zip", "old"}));
  EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/dbPost_a.zip")), a);
  EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/dbPost_b.zip")), b);
  EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/dbPost_a.zip")), QByteArray("published dbPost_a.zip"));
  EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/dbPost_b.zip")), QByteArray("published dbPost_b.zip"));
  EXPECT_FALSE(server.exists(kDownloadFolder + QLatin1Char('/') + kMarker));
  EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")), QByteArray("marker content\r\n"));
  EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
  EXPECT_TRUE(server.log().contains(QStringLiteral("\"EPRT"))) << "--active was not followed";
  EXPECT_EQ(db->connections(), 2);  // the allow-list, then the sign-in

  // The window's run of the same set against a fresh server logs the same lines.
  VsftpdServer windowServer;
  ASSERT_TRUE(windowServer.start() && windowServer.makePublishedSet(archives, kMarker));
  RecordingWindow window;
  window.folder = uploadFolder;
  window.passive = 0;
  window.version = QStringLiteral("2016-09-20");
  upload::ConnectionSettings settings = upload::ConnectionSettings::FromConfiguration();
  settings.port = windowServer.port();
  {
    const platform::MessageBoxRecorder boxes;
    upload::UploadRun(window, settings).btnStart_Click();
  }
  ASSERT_TRUE(window.log.contains(QStringLiteral("작업완료"))) << qPrintable(window.log.join('\n'));
  EXPECT_EQ(logLines(result.out), window.log);
  EXPECT_EQ(snapshot(server.local(QStringLiteral("/"))), snapshot(windowServer.local(QStringLiteral("/"))));
}

// Each exit status, with what the command says on standard error. Nothing is published
// in any of these cases, and a refusal before the sign-in opens no database connection.
TEST_F(PublishCommand, exitStatuses) {
  VsftpdServer server;
  if (!startServer(server, {QStringLiteral("dbPost_a.zip")})) GTEST_SKIP() << qPrintable(server.reason());
  const QString published = server.local(QStringLiteral("/"));
  const QMap<QString, QByteArray> before = snapshot(published);
  std::unique_ptr<platform::SingleInstance> otherInstance;
  QTcpServer silentDatabase;  // accepts connections and never says a word

  const struct {
    const char* name;
    std::function<void()> setUp;
    QStringList arguments;
    QByteArray input;
    int exitCode;
    QString err;  // what standard error holds (a prefix where the text goes on)
    int connections;
    QStringList log = {};
    QString errContains = {};
  } cases[] = {
      {"usage: no version", [] {}, {"publish"}, {}, 2, QStringLiteral("loftwing: 게시할 버전을 주십시오"), 0},
      {"usage: version longer than the box", [] {}, {"publish", "2016-09-20x"}, {}, 2,
       QStringLiteral("loftwing: 버전은 10자까지입니다: 2016-09-20x"), 0},
      {"usage: a version the server's code page cannot hold", [] {}, {"publish", "2016–09–20"}, {}, 2,
       QStringLiteral("loftwing: 버전정보의 문자를 FTP서버의 문자 코드(CP949)로 바꿀 수 없습니다: \"–\" U+2013\n"), 0},
      {"usage: a blank version", [] {}, {"publish", " "}, {}, 2, QStringLiteral("loftwing: 버전정보가 비어 있습니다.\n"), 0},
      {"no remembered password", [] {}, {"publish", "2016-09-20"}, {}, 2, QStringLiteral("저장된 암호가 없습니다."), 0},
      {"empty standard input", [] {}, {"publish", "--password-stdin", "2016-09-20"}, {}, 2,
       QStringLiteral("표준 입력에서 암호를 읽지 못했습니다.\n"), 0},
      {"another instance runs",
       [&] {
         otherInstance = std::make_unique<platform::SingleInstance>(QStringLiteral("loftwing"));
         ASSERT_EQ(otherInstance->Acquire(), platform::SingleInstance::Outcome::Acquired);
       },
       {"publish", "--password-stdin", "2016-09-20"}, "secret\n", 4, QStringLiteral("이미 프로그램이 실행중입니다.\n"), 0},
      // A configuration that cannot work stops the command before any connection.
      {"configuration problem",
       [&] {
         otherInstance.reset();
         user->env().set("LOFTWING_FTP_TIMEOUT", QStringLiteral("0"));
       },
       {"publish", "--password-stdin", "2016-09-20"}, "secret\n", 2, {}, 0, {}, QStringLiteral("ftp_timeout")},
      {"PC not registered",
       [&] {
         user->env().unset("LOFTWING_FTP_TIMEOUT");
         db->clear();
         db->addUser("kim", "secret");
       },
       {"publish", "--password-stdin", "2016-09-20"}, "secret\n", 3, kNotAllowed + QLatin1Char('\n'), 1},
      {"wrong remembered password",
       [&] {
         db->addMac("kim", GetMyMacAddress().toLatin1());
         rememberPassword(QStringLiteral("wrong"));
       },
       {"publish", "2016-09-20"}, {}, 3, QStringLiteral("암호가 잘못되었습니다.\n"), 2},
      // The connection reports the failing query with its SQL, the password's digest masked
      // in it. The database did not answer the question: no refusal, a later try may do.
      {"password query fails",
       [] {
         rememberPassword(QStringLiteral("secret"));
         ASSERT_TRUE(db->server().exec("RENAME TABLE vu_zerudav.user TO vu_zerudav.user_moved"));
       },
       {"publish", "2016-09-20"}, {}, 5, QStringLiteral("Error 1146 ("), 2, {},
       QStringLiteral("password2 = '********' and hidden=0")},
      {"no archives to publish",
       [] { ASSERT_TRUE(db->server().exec("RENAME TABLE vu_zerudav.user_moved TO vu_zerudav.user")); },
       {"publish", "2016-09-20"}, {}, 1,
       uploadFolder + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다.\n"), 2},
      {"FTP server refuses the connection",
       [&] {
         addArchive(QStringLiteral("dbPost_a.zip"), "new");
         user->env().set("LOFTWING_FTP_HOST", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
       },
       {"publish", "2016-09-20"}, {}, 1, QStringLiteral("서버 접속 실패!\n오류번호: 12029\n"), 2,
       {"작업시작", "▣ 회사 FTP에 업로드 시작", "  zip file size checking..."}},
      // A company database that cannot be reached is no refused PC: exit 5, and only the
      // connection's own message.
      {"company database refuses the connection",
       [&] { user->env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort())); },
       {"publish", "2016-09-20"}, {}, 5, QStringLiteral("Error 2003 "), 0, {},
       QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.")},
      {"company database host unknown",
       [&] { user->env().set("LOFTWING_DB_HOST", QStringLiteral("no-such-host.invalid")); },
       {"publish", "2016-09-20"}, {}, 5, QStringLiteral("Error 2005 "), 0, {},
       QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.")},
      {"company database does not answer",
       [&] {
         ASSERT_TRUE(silentDatabase.listen(QHostAddress::LocalHost));
         user->env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:%1").arg(silentDatabase.serverPort()));
         user->env().set("LOFTWING_DB_TIMEOUT", QStringLiteral("2"));
       },
       {"publish", "2016-09-20"}, {}, 5, QStringLiteral("Error 20"), 0, {},
       QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    const int connectionsBefore = db->connections();
    const Result result = publish(c.arguments, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    EXPECT_TRUE(result.err.startsWith(c.err)) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(c.errContains)) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains(QStringLiteral("secret"))) << result.err.toStdString();
    if (c.exitCode == 5) {
      EXPECT_FALSE(result.err.contains(kNotAllowed)) << result.err.toStdString();
    }
    EXPECT_EQ(logLines(result.out), c.log);
    EXPECT_EQ(db->connections() - connectionsBefore, c.connections);
    EXPECT_EQ(snapshot(published), before);
  }
}

// In a fresh home the command makes the data root, as the window does, and then says that
// the upload folder holds no archives; a data root that cannot be made is named.
TEST_F(PublishCommand, makesTheDataRootLikeTheWindow) {
  rememberPassword(QStringLiteral("secret"));
  const QString root = user->dataRoot();
  const QString blocked = user->home() + QStringLiteral("/a-file/우편번호업데이트");
  QFile file(user->home() + QStringLiteral("/a-file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    QString root;
    QString err;
    bool made;
  } cases[] = {
      {root, uploadFolder + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다.\n"), true},
      {blocked, QStringLiteral("데이터 폴더를 만들 수 없습니다.\n") + blocked + QLatin1Char('\n'), false},
  };
  ASSERT_TRUE(QDir(root).removeRecursively());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root.toStdString());
    user->env().set("LOFTWING_DATA_ROOT", c.root);
    const Result result = publish({"publish", "2016-09-20"});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(QFileInfo(c.root).isDir(), c.made);
    EXPECT_FALSE(QFileInfo::exists(c.root + QStringLiteral("/도로명주소")));
  }
}

// --check connects, signs in and runs the checks that come before the first upload, says
// what a run would do, and leaves the server byte for byte as it was: when every check
// passes (exit 0) and when one fails (exit 1, a first-time archive without a published
// copy).
TEST_F(PublishCommand, checkChangesNothing) {
  const struct {
    const char* name;
    QStringList published;
    int exitCode;
  } cases[] = {
      {"every check passes", {"dbPost_a.zip", "dbPost_b.zip"}, 0},
      {"an archive has no published copy", {"dbPost_a.zip"}, 1},
  };
  addArchive(QStringLiteral("dbPost_a.zip"), QByteArray(5000, 'a'));
  addArchive(QStringLiteral("dbPost_b.zip"), QByteArray(3000, 'b'));
  rememberPassword(QStringLiteral("secret"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VsftpdServer server;
    if (!startServer(server, c.published)) GTEST_SKIP() << qPrintable(server.reason());
    const QMap<QString, QByteArray> before = snapshot(server.local(QStringLiteral("/")));

    const Result result = publish({"publish", "--check", "2016-09-20"});

    EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    EXPECT_EQ(snapshot(server.local(QStringLiteral("/"))), before);
    const QString report = logLines(result.out).join(QLatin1Char('\n'));
    if (c.exitCode == 0) {
      EXPECT_EQ(result.err, QString());
      for (const char* part : {"dbPost_a.zip: 5000", "old/dbPost_a.zip", "dbPost_b.zip: 3000", "old/dbPost_b.zip",
                               "ver_2016_08_01.txt -> ver_2016_09_20.txt", "version.txt: 2016-09-20"}) {
        EXPECT_TRUE(report.contains(QString::fromUtf8(part))) << part << "\n" << report.toStdString();
      }
    } else {
      // The stop is logged as the backup step would log it, naming the archive.
      EXPECT_TRUE(report.contains(QStringLiteral("  [ERR] ")) && report.contains(QStringLiteral("dbPost_b.zip")))
          << report.toStdString();
      EXPECT_FALSE(report.contains(QStringLiteral("ver_2016_09_20.txt"))) << report.toStdString();
    }
    EXPECT_FALSE(server.log().contains(QStringLiteral("STOR"))) << qPrintable(server.log());
    EXPECT_FALSE(server.log().contains(QStringLiteral("RNFR"))) << qPrintable(server.log());
  }
}

// Another run's lock on the FTP server: publish changes nothing, prints who holds it and
// since when on standard error and exits 4 (busy); --check reports it and leaves it. An
// abandoned lock of another PC is taken over only with --break-lock.
TEST_F(PublishCommand, serverLockMakesPublishBusy) {
  const QString a = QStringLiteral("dbPost_a.zip");
  addArchive(a, "new a");
  rememberPassword(QStringLiteral("secret"));
  VsftpdServer server;
  if (!startServer(server, {a})) GTEST_SKIP() << qPrintable(server.reason());
  upload::LockHolder holder{QStringLiteral("lee"), QStringLiteral("pc-7"), 4242,
                            QDateTime::currentDateTimeUtc().addSecs(-3 * 3600)};
  ASSERT_TRUE(server.makeFolder(upload::ServerLock::FolderPath()));
  ASSERT_TRUE(server.makeFolder(upload::ServerLock::HolderFolderPath(holder)));
  const QMap<QString, QByteArray> before = snapshot(server.local(QStringLiteral("/")));
  const QString busy = QStringLiteral("다른 곳에서 게시 작업이 진행 중입니다: ") + holder.Describe() + QLatin1Char('\n');

  const Result checked = publish({"publish", "--check", "2016-09-20"});
  EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
  EXPECT_TRUE(checked.out.contains(holder.Describe())) << checked.out.toStdString();

  const Result refused = publish({"publish", "2016-09-20"});
  EXPECT_EQ(refused.exitCode, 4) << refused.err.toStdString();
  EXPECT_TRUE(refused.err.startsWith(busy)) << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("--break-lock"))) << refused.err.toStdString();
  EXPECT_EQ(snapshot(server.local(QStringLiteral("/"))), before);

  const Result broken = publish({"publish", "--break-lock", "2016-09-20"});
  EXPECT_EQ(broken.exitCode, 0) << broken.err.toStdString();
  EXPECT_TRUE(broken.out.contains(QStringLiteral("FTP서버 잠금을 넘겨받습니다: ") + holder.Describe()))
      << broken.out.toStdString();
  EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), QByteArray("new a"));
  EXPECT_EQ(server.list(kArchiveFolder), (QStringList{a, QStringLiteral("old")}));
}

// A publish killed in the middle (SIGKILL while the scripted server holds its answer) is
// finished by the next publish: it continues the interrupted run, keeps every backup and
// does not send again what had arrived. Two points: in the middle of the first upload, and
// between an archive's backup move and its final rename.
TEST_F(PublishCommand, killedRunIsFinishedByTheNextPublish) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QByteArray contentA((3 << 20) + 11, 'a');
  const QByteArray contentB((1 << 20) + 7, 'b');
  addArchive(a, contentA);
  addArchive(b, contentB);
  rememberPassword(QStringLiteral("secret"));

  for (const char* fault : {"hold-after:1048576", "hold-reply:RNTO:1"}) {
    SCOPED_TRACE(fault);
    ScriptedFtpServer server(QString::fromLatin1(fault));
    if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
    ASSERT_TRUE(server.makePublishedSet({a, b}, kMarker));
    user->env().set("LOFTWING_FTP_HOST", server.hostSetting());

    QProcess first;
    first.start(BuiltProgram(QStringLiteral("loftwing")), {"publish", "2016-09-20"});
    first.closeWriteChannel();
    ASSERT_TRUE(WaitUntil([&] { return server.log().contains(QStringLiteral("HELD")); }, 120000, &first))
        << qPrintable(server.log()) << first.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(30000);
    ASSERT_TRUE(server.release());
    EXPECT_TRUE(QFile::exists(upload::RunJournal::Path()));

    const Result second = publish({"publish", "2016-09-20"});

    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString() << second.out.toStdString();
    EXPECT_EQ(second.err, QStringLiteral("작업이 완료되었습니다.\n"));
    EXPECT_TRUE(logLines(second.out).contains(QStringLiteral("  이전에 끊긴 작업을 이어서 합니다.")))
        << second.out.toStdString();
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), contentA);
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + b), contentB);
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + a), "published " + a.toUtf8());
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + b), "published " + b.toUtf8());
    EXPECT_EQ(server.list(kArchiveFolder), (QStringList{a, b, QStringLiteral("old")}));
    EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
    EXPECT_TRUE(server.exists(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")));
    // What had arrived was not sent again: each archive's bytes reached the server once.
    const QRegularExpression transfer(QStringLiteral("^TRANSFER (STOR|APPE) (\\S+) (\\d+) "),
                                      QRegularExpression::MultilineOption);
    QMap<QString, qint64> received;
    for (auto it = transfer.globalMatch(server.log()); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      received[match.captured(2)] += match.captured(3).toLongLong();
    }
    EXPECT_EQ(received.value(a + QStringLiteral("_2")), contentA.size()) << qPrintable(server.log());
    EXPECT_EQ(received.value(b + QStringLiteral("_2")), contentB.size()) << qPrintable(server.log());
    EXPECT_FALSE(QFile::exists(upload::RunJournal::Path()));
  }
}

// A scheduler may start the command without standard streams. Whatever the program opens
// first must not take their numbers, or log lines and messages would be written into the
// lock file, or to the FTP server as commands.
TEST_F(PublishCommand, runsWithoutStandardStreams) {
  const QString a = QStringLiteral("dbPost_a.zip");
  addArchive(a, "new a");
  rememberPassword(QStringLiteral("secret"));
  ScriptedFtpServer server(QStringLiteral("hold-reply:RNTO:1"));
  if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
  ASSERT_TRUE(server.makePublishedSet({a}, kMarker));
  user->env().set("LOFTWING_FTP_HOST", server.hostSetting());

  QProcess loftwing;
  loftwing.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" publish 2016-09-20 <&- >&- 2>&-"),
                                             BuiltProgram(QStringLiteral("loftwing"))});
  ASSERT_TRUE(WaitUntil([&] { return server.log().contains(QStringLiteral("HELD")); }, 120000, &loftwing))
      << qPrintable(server.log());
  // In the middle of the run (the lock held, the FTP connection open).
  const QString fds = QStringLiteral("/proc/%1/fd/").arg(loftwing.processId());
  for (const int fd : {0, 1, 2}) {
    EXPECT_EQ(QFileInfo(fds + QString::number(fd)).symLinkTarget(), QStringLiteral("/dev/null")) << fd;
  }
  ASSERT_TRUE(server.release());
  ASSERT_TRUE(loftwing.waitForFinished(120000));
  EXPECT_EQ(loftwing.exitCode(), 0);
  EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), QByteArray("new a"));
  EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
}

// On a terminal the command draws its progress line on standard error (here a
// pseudo-terminal made by script(1), which joins both streams), and wipes it before the
// next log line. Passive mode comes from the stored setting here.
TEST_F(PublishCommand, progressLineOnATerminal) {
  const QString script = FindProgram(QStringLiteral("script"));
  if (script.isEmpty()) GTEST_SKIP() << "script (util-linux) is not installed";
  VsftpdServer server;
  if (!startServer(server, {QStringLiteral("dbPost_a.zip")})) GTEST_SKIP() << qPrintable(server.reason());
  addArchive(QStringLiteral("dbPost_a.zip"), QByteArray(5000, 'a'));
  rememberPassword(QStringLiteral("secret"));
  // Without --active or --passive the window's stored choice holds.
  platform::SaveSetting(QStringLiteral("Loftwing"), QStringLiteral("Config"), QStringLiteral("PassiveMode"),
                        QStringLiteral("0"));

  QProcess terminal;
  terminal.start(script, {"-qefc", BuiltProgram(QStringLiteral("loftwing")) + QStringLiteral(" publish 2016-09-20"),
                          "/dev/null"});
  ASSERT_TRUE(terminal.waitForFinished(180000));
  const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
  EXPECT_EQ(terminal.exitCode(), 0) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("\rdbPost_a.zip  0 B / 4.9 KiB  -- B/s  남은 시간 --:--\033[K")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("\r\033[K"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("작업이 완료되었습니다."))) << shown.toStdString();
  EXPECT_TRUE(server.log().contains(QStringLiteral("\"EPRT"))) << "the stored active mode was not followed";
}

// Help and version need neither servers nor a display.
TEST(CommandLineProcess, helpAndVersion) {
  TempUser user;
  user.env().unset("DISPLAY");
  user.env().unset("WAYLAND_DISPLAY");
  const struct {
    QStringList arguments;
    const char* out;  // standard output holds this
  } cases[] = {
      {{"--version"}, "Loftwing 1.0.2\n"},
      {{"--help"}, "loftwing publish [--check] [--active | --passive] [--password-stdin] [--break-lock] 버전"},
      {{"-h"}, "  -h, --help  "},
      {{"publish", "--help"}, "종료 상태:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    QProcess loftwing;
    loftwing.start(BuiltProgram(QStringLiteral("loftwing")), c.arguments);
    ASSERT_TRUE(loftwing.waitForFinished(60000));
    EXPECT_EQ(loftwing.exitCode(), 0);
    const QString out = QString::fromUtf8(loftwing.readAllStandardOutput());
    if (c.arguments.first() == QStringLiteral("--version")) {
      EXPECT_EQ(out, QString::fromUtf8(c.out));
    } else {
      EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
    }
    EXPECT_EQ(loftwing.readAllStandardError(), QByteArray());
  }

  // A program the package manager installed says who updates it.
  QFile marker(user.appFolder() + QStringLiteral("/installed-by-package"));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  QProcess loftwing;
  loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {"--version"});
  ASSERT_TRUE(loftwing.waitForFinished(60000));
  EXPECT_EQ(loftwing.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(loftwing.readAllStandardOutput()),
            QStringLiteral("Loftwing 1.0.2\n데비안 패키지로 설치됨: 업데이트는 패키지 관리자(apt)가 합니다. "
                           "자동 업데이트는 하지 않습니다.\n"));
}

// A listing that breaks before anything is sent: the command says why on standard error,
// with the FTP layer's number, and exits 1; the server is left as it was but for the
// run's lock, which the next press on this PC takes over. (A server that lists folders
// only over data connections: the first lists the download folder.)
TEST_F(PublishCommand, aFailedListingIsExplainedOnStandardError) {
  test::ScriptedFtpServer server(QStringLiteral("no-stat,dead-pasv:1"));
  if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
  user->env().set("LOFTWING_FTP_HOST", server.hostSetting());
  ASSERT_TRUE(server.makePublishedSet({QStringLiteral("dbPost_a.zip")}, kMarker));
  addArchive(QStringLiteral("dbPost_a.zip"), "new");
  const QMap<QString, QByteArray> before = server.tree();
  const Result result = publish({"publish", "--password-stdin", "2016-09-20"}, "secret\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, QStringLiteral("FTP서버의 폴더 목록을 읽을 수 없습니다.\n") + kDownloadFolder +
                            QStringLiteral("\n\n오류번호: 12029\n"));
  EXPECT_EQ(logLines(result.out).mid(logLines(result.out).size() - 2),
            (QStringList{QStringLiteral("  [ERR] FTP서버의 폴더 목록을 읽을 수 없습니다: ") + kDownloadFolder +
                             QStringLiteral(" (오류번호: 12029)"),
                         QStringLiteral("  FTP서버와의 연결이 끊겨 게시 작업 잠금이 남았습니다. 이 PC에서 다시 올리면 넘겨받습니다.")}));
  QMap<QString, QByteArray> after = server.tree();
  upload::LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(test::TakeServerLock(after, kArchiveFolder, &holder));
  EXPECT_EQ(holder.host, platform::HostName());
  EXPECT_EQ(after, before);
}

// A new build on trial is kept once it has finished a publish: its backup and the trial's
// files go. A publish that fails (here: a wrong password) ends in order, which neither
// keeps the build nor counts against it.
TEST_F(PublishCommand, finishedPublishKeepsANewBuildOnTrial) {
  VsftpdServer server;
  if (!startServer(server, {QStringLiteral("dbPost_a.zip")})) GTEST_SKIP() << qPrintable(server.reason());
  addArchive(QStringLiteral("dbPost_a.zip"), "new");
  // The built program stands for the build on trial (the records name its revision), as
  // the replacer leaves it once the build has reached its sign-in.
  const QString folder = user->appFolder();
  const QString program = QStringLiteral("loftwing");
  TrialRecord record;
  record.revision = build::kVersionRevision;
  record.swapped = QStringLiteral("2026-12-13T05:00:00Z");
  ASSERT_TRUE(WriteTrialRecord(folder, program, record));
  const QString proof = StartProofPath(folder, program);
  const QString backup = folder + QStringLiteral("/loftwing.bak");
  for (const auto& [path, content] :
       {std::pair{proof, "revision=" + QByteArray::number(build::kVersionRevision) + "\nstage=sign-in\n"},
        std::pair{backup, QByteArray("the old build")}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  const Result failed = publish({"publish", "--password-stdin", "2016-09-20"}, "wrong\n");
  EXPECT_EQ(failed.exitCode, 3) << failed.err.toStdString();
  const std::optional<TrialRecord> after = ReadTrialRecord(folder, program);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->unfinished, 0);
  EXPECT_TRUE(QFile::exists(backup));

  const Result published = publish({"publish", "--password-stdin", "2016-09-20"}, "secret\n");
  EXPECT_EQ(published.exitCode, 0) << published.err.toStdString();
  EXPECT_FALSE(ReadTrialRecord(folder, program));
  EXPECT_FALSE(QFile::exists(backup));
  EXPECT_FALSE(QFile::exists(proof));
}

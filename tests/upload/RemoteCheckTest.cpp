// What the run asks of the server before it changes anything: few round trips, and a
// listing that cannot be read is reported as such.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <optional>

#include "RecordingUploadWindow.h"
#include "ServerLockCheck.h"
#include "TestEnv.h"
#include "VsftpdServer.h"
#include "ftp/modFTP.h"
#include "platform/MessageBox.h"
#include "platform/ThisMachine.h"
#include "upload/ServerLock.h"
#include "upload/UploadRun.h"

static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace loftwing;
using upload::kArchiveFolder;
using upload::kDownloadFolder;

namespace {

const QStringList kStartLines = {QStringLiteral("작업시작"), QStringLiteral("▣ 회사 FTP에 업로드 시작"),
                                 QStringLiteral("  zip file size checking...")};
const QString kVersionLine = QStringLiteral("  버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)");
const QString kMarker = QStringLiteral("ver_2016_08_01.txt");
const QString kA = QStringLiteral("dbPost_a.zip");
const QString kB = QStringLiteral("dbPost_b.zip");

QStringList shown(const platform::MessageBoxRecorder& boxes) {
  QStringList all;
  for (const platform::MessageBoxCall& call : boxes.calls()) all << platform::IconName(call.icon) + QLatin1Char(' ') + call.text;
  return all;
}

class RemoteCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    window_.folder = user_.dataRoot() + QStringLiteral("/도로명주소/upload");
    ASSERT_TRUE(QDir().mkpath(window_.folder));
    addArchive(kA, "new a");
    addArchive(kB, "new b");
  }
  void TearDown() override { ftp::FTP_Close(); }

  bool startServer(test::FtpTestServer& server) {
    if (!server.start()) return false;
    user_.env().set("LOFTWING_FTP_HOST", server.hostSetting());
    return server.makePublishedSet({kA, kB}, kMarker);
  }
  void addArchive(const QString& name, const QByteArray& content) {
    QFile file(window_.folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }
  bool run() { return upload::UploadRun(window_).btnStart_Click(); }

  test::TempUser user_;
  test::RecordingUploadWindow window_;
  platform::MessageBoxRecorder boxes_;
};

// A listing that breaks (a server that stops answering, a listing that trickles in or
// never ends, on the control connection or over a data connection, a data connection
// refused) stops the run before anything is sent, with the FTP layer's error and its
// number in a box. The connection is not made again for the listings still to come, nor
// to remove the run's lock: one login (but for a listing too long for the control
// connection, asked again over a data connection), one time-out. The lock stays, and the next press on
// this PC takes it over. (The lock needs no data connection: over data connections the
// first lists the download folder, the second the archive folder with sizes.)
TEST_F(RemoteCheckTest, aListingThatFailsIsReportedAsSuch) {
  const struct {
    const char* fault;
    quint32 error;
    QString folder;  // the one whose listing failed
    int dataConnections;
    int logins = 1;
  } cases[] = {
      {"mute:STAT:1", ftp::inet::kErrTimeout, kDownloadFolder, 0},
      {"trickle-list", ftp::inet::kErrTimeout, kDownloadFolder, 0},
      // A listing too long for the control connection is asked again over a data
      // connection, which needs a new login.
      {"endless-list", ftp::inet::kErrNotEnoughMemory, kDownloadFolder, 1, 2},
      {"no-stat,dead-pasv:1", ftp::inet::kErrCannotConnect, kDownloadFolder, 1},
      {"no-stat,mute:NLST:1", ftp::inet::kErrTimeout, kDownloadFolder, 1},
      {"no-stat,trickle-list", ftp::inet::kErrTimeout, kDownloadFolder, 1},
      {"no-stat,endless-list", ftp::inet::kErrNotEnoughMemory, kDownloadFolder, 1},
      // The archive folder's long listing fails alike, and is not taken for a missing folder.
      {"mute:STAT:2", ftp::inet::kErrTimeout, kArchiveFolder, 0},
      {"no-stat,dead-pasv:2", ftp::inet::kErrCannotConnect, kArchiveFolder, 2},
      {"no-stat,mute:LIST:1", ftp::inet::kErrTimeout, kArchiveFolder, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    test::ScopedEnv env("LOFTWING_FTP_TIMEOUT", QStringLiteral("2"));
    test::ScriptedFtpServer server(QString::fromLatin1(c.fault));
    if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
    const QMap<QString, QByteArray> before = server.tree();
    boxes_.clear();
    window_.log.clear();
    EXPECT_FALSE(run());
    const QString error = QString::number(c.error);
    EXPECT_EQ(window_.log,
              (kStartLines + QStringList{QStringLiteral("  [ERR] FTP서버의 폴더 목록을 읽을 수 없습니다: ") + c.folder +
                                             QStringLiteral(" (오류번호: ") + error + QLatin1Char(')'),
                                         QStringLiteral("  FTP서버와의 연결이 끊겨 게시 작업 잠금이 남았습니다. "
                                                        "이 PC에서 다시 올리면 넘겨받습니다.")}));
    EXPECT_EQ(shown(boxes_), QStringList{QStringLiteral("warning FTP서버의 폴더 목록을 읽을 수 없습니다.\r\n") + c.folder +
                                         QStringLiteral("\r\n\r\n오류번호: ") + error});
    QMap<QString, QByteArray> after = server.tree();
    // The lock names this run in the one folder inside it.
    upload::LockHolder holder;
    ASSERT_NO_FATAL_FAILURE(test::TakeServerLock(after, kArchiveFolder, &holder));
    EXPECT_EQ(holder.pid, platform::ProcessId());
    EXPECT_EQ(after, before);
    EXPECT_EQ(server.log().count(QStringLiteral("> USER ")), c.logins) << qPrintable(server.log());
    EXPECT_EQ(server.log().count(QStringLiteral("> PASV")), c.dataConnections) << qPrintable(server.log());
    EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
  }
}

// A server that lets the account store version.txt but not read it back: its size is
// the proof, and the log says that the content could not be read.
TEST_F(RemoteCheckTest, versionFileThatCannotBeReadBackIsCheckedBySize) {
  test::ScriptedFtpServer server(QStringLiteral("refuse-retr:version.txt"));
  if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
  EXPECT_TRUE(run());
  EXPECT_EQ(window_.log.mid(window_.log.indexOf(kVersionLine)),
            (QStringList{kVersionLine,
                         QStringLiteral("  version.txt의 내용을 다시 읽을 수 없어(550 Permission denied.) 크기(12 바이트)만 확인했습니다."),
                         QStringLiteral("작업완료")}));
  EXPECT_EQ(shown(boxes_), QStringList{QStringLiteral("none 작업이 완료되었습니다.")});
  EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
}

// The backup folder's content is read only when an archive has no published copy: then a
// backup in it tells a run cut between the backup move and the final rename from a
// first-time archive.
TEST_F(RemoteCheckTest, oldIsListedOnlyForAnArchiveWithoutPublishedCopy) {
  const struct {
    const char* name;
    bool cutBeforeFinalRename;  // a's published copy already moved into "old"
    int oldListings;
  } cases[] = {
      {"every archive published", false, 0},
      {"a cut between a's backup move and its final rename", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::VsftpdServer server;
    if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
    const QString published = server.local(kArchiveFolder + QLatin1Char('/') + kA);
    const QString backup = server.local(kArchiveFolder + QStringLiteral("/old/") + kA);
    if (c.cutBeforeFinalRename) {
      QFile::remove(backup);
      ASSERT_TRUE(QFile::rename(published, backup));
      ASSERT_TRUE(server.writeFile(kArchiveFolder + QLatin1Char('/') + kA + QStringLiteral("_2"), "new a"));
    }
    window_.log.clear();
    boxes_.clear();
    EXPECT_TRUE(run()) << qPrintable(window_.log.join(QLatin1Char('\n')));
    EXPECT_EQ(server.log().count(QRegularExpression(QStringLiteral("(STAT|NLST) ") + kArchiveFolder + QStringLiteral("/old"))),
              c.oldListings)
        << qPrintable(server.log());
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + kA), QByteArray("new a"));
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + kB), QByteArray("new b"));
    EXPECT_EQ(server.list(kArchiveFolder), (QStringList{kA, kB, QStringLiteral("old")}));
    ftp::FTP_Close();
  }
}

// A whole run asks the server only what it needs: a lock of control-connection commands
// alone (two folders made, two removed), one listing per folder by its path (without
// changing into it; the archive folder's with sizes), on the control connection where the
// server lists there (STAT), so that the run's only transfer type is binary; no size asked
// before version.txt is read back, and no second listing of the download folder for the
// marker. A server without STAT costs a data connection per listing and a TYPE A, no
// more.
TEST_F(RemoteCheckTest, aRunTakesNoAvoidableRoundTrips) {
  for (const bool stat : {true, false}) {
    SCOPED_TRACE(stat ? "vsftpd" : "a server without STAT");
    std::unique_ptr<test::FtpTestServer> server;
    if (stat) {
      server = std::make_unique<test::VsftpdServer>();
    } else {
      server = std::make_unique<test::ScriptedFtpServer>(QStringLiteral("no-stat"));
    }
    if (!startServer(*server)) GTEST_SKIP() << qPrintable(server->reason());
    window_.log.clear();
    EXPECT_TRUE(run()) << qPrintable(window_.log.join(QLatin1Char('\n')));
    ftp::FTP_Close();
    const QString log = server->log();
    // vsftpd logs a command as "FTP command: ... "VERB ARG"", the scripted server as "> VERB ARG".
    const auto sent = [&log](const QString& command) {
      return log.count(QRegularExpression(QStringLiteral("(\"|> )") + QRegularExpression::escape(command)));
    };
    EXPECT_EQ(sent(QStringLiteral("MKD ") + upload::ServerLock::FolderPath()), 2) << qPrintable(log);
    EXPECT_EQ(sent(QStringLiteral("RMD ") + upload::ServerLock::FolderPath()), 2);
    EXPECT_EQ(sent(QStringLiteral("DELE ")), 0);
    EXPECT_EQ(sent(QStringLiteral("TYPE I")), 1);
    EXPECT_EQ(sent(QStringLiteral("TYPE A")), stat ? 0 : 1);
    EXPECT_EQ(sent(QStringLiteral("CWD ")), 0);
    // "old" unread: every archive is published.
    EXPECT_EQ(sent(QStringLiteral("STAT ")), stat ? 2 : 1);
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("(\"|> )STAT ") + QRegularExpression::escape(kDownloadFolder) +
                                               QStringLiteral("(\"|$)"),
                                           QRegularExpression::MultilineOption)),
              1);
    EXPECT_EQ(sent(QStringLiteral("NLST ")), stat ? 0 : 1);
    EXPECT_EQ(sent(QStringLiteral("LIST ")), stat ? 0 : 1);
    EXPECT_EQ(sent(QStringLiteral("PASV")), stat ? 4 : 6);  // two archives, version.txt and its read-back
    EXPECT_EQ(sent(QStringLiteral("SIZE ")), 2);  // one per archive, right after its upload
    EXPECT_EQ(sent(QStringLiteral("SIZE ") + kDownloadFolder + QStringLiteral("/version.txt")), 0);
    EXPECT_EQ(sent(QStringLiteral("RETR ")), 1);
    EXPECT_EQ(sent(QStringLiteral("USER ")), 1);
  }
}

// Listings by path cannot tell a missing folder on a server that lists it as empty; the
// folder above tells, and a folder it does not show is checked by changing into it.
TEST_F(RemoteCheckTest, aMissingFolderIsToldApartFromAnEmptyOne) {
  const struct {
    const char* name;
    QString removed;
    QString missing;
  } cases[] = {
      {"no download folder", kDownloadFolder, kArchiveFolder},
      {"no archive folder", kArchiveFolder, kArchiveFolder},
      {"no old folder", kArchiveFolder + QStringLiteral("/old"), kArchiveFolder + QStringLiteral("/old")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::VsftpdServer server;
    if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
    ASSERT_TRUE(QDir(server.local(c.removed)).removeRecursively());
    const QMap<QString, QByteArray> before = server.tree();
    window_.log.clear();
    boxes_.clear();
    EXPECT_FALSE(run());
    const QStringList expected = kStartLines + QStringList{QStringLiteral("  [ERR] old 이동 실패"),
                                                           QStringLiteral("  [ERR] FTP서버에 폴더가 없습니다: ") + c.missing};
    EXPECT_EQ(window_.log, expected);
    EXPECT_TRUE(boxes_.calls().isEmpty());
    EXPECT_EQ(server.tree(), before);
  }
  // An empty backup folder is a folder all the same.
  test::VsftpdServer server;
  if (!startServer(server)) GTEST_SKIP() << qPrintable(server.reason());
  window_.log.clear();
  EXPECT_TRUE(run());
  EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + kA), QByteArray("published dbPost_a.zip"));
}

}  // namespace

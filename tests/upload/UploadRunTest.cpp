// The upload run and version publishing against real FTP servers on loopback ports.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "RecordingUploadWindow.h"
#include "TestEnv.h"
#include "platform/Config.h"
#include "VsftpdServer.h"
#include "ftp/modFTP.h"
#include "platform/MessageBox.h"
#include "platform/ProgressBar.h"
#include "login/SignIn.h"
#include "platform/ThisMachine.h"
#include "upload/RunJournal.h"
#include "upload/ServerLock.h"
#include "upload/UploadRun.h"

// Readable failure output for Qt texts.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
static void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[';
  for (const QString& text : texts) *out << "\n  \"" << text.toStdString() << '"';
  *out << " ]";
}
static void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }

using namespace loftwing;
using upload::kArchiveFolder;
using upload::kDownloadFolder;

namespace {

using FakeWindow = test::RecordingUploadWindow;

// A message box as the operator meets it: icon, caption (when not the title) and text.
QStringList shown(const platform::MessageBoxRecorder& boxes) {
  QStringList all;
  for (const platform::MessageBoxCall& call : boxes.calls()) {
    all << platform::IconName(call.icon) + QLatin1Char(' ') +
               (call.caption == QStringLiteral("Loftwing") ? QString() : QLatin1Char('[') + call.caption + QStringLiteral("] ")) +
               call.text;
  }
  return all;
}
QString plain(const QString& text) { return QStringLiteral("none ") + text; }
QString warn(const QString& text) { return QStringLiteral("warning ") + text; }

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>(QRandomGenerator::global()->generate() & 0xff);
  return bytes;
}

const QStringList kStartLines = {QStringLiteral("작업시작"), QStringLiteral("▣ 회사 FTP에 업로드 시작"),
                                 QStringLiteral("  zip file size checking...")};
const QString kVersionLine = QStringLiteral("  버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)");
const QString kMarker = QStringLiteral("ver_2016_08_01.txt");

class UploadRunTest : public testing::Test {
 protected:
  void SetUp() override {
    window_.folder = user_.dataRoot() + QStringLiteral("/도로명주소/upload");
    ASSERT_TRUE(QDir().mkpath(window_.folder));
  }
  void TearDown() override { ftp::FTP_Close(); }

  // Starts a server with the published set for `archives`; the run is pointed at it.
  bool startServer(test::FtpTestServer& server, const QStringList& archives) {
    if (!server.start()) return false;
    user_.env().set("LOFTWING_FTP_HOST", server.hostSetting());
    return server.makePublishedSet(archives, kMarker);
  }
  void addArchive(const QString& name, const QByteArray& content) {
    QFile file(window_.folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }
  void run(upload::ConnectionSettings settings = upload::ConnectionSettings::FromConfiguration()) {
    upload::UploadRun(window_, std::move(settings)).btnStart_Click();
  }
  QString localVersionFile() const { return user_.appFolder() + QStringLiteral("/version.txt"); }

  test::TempUser user_;
  FakeWindow window_;
  platform::MessageBoxRecorder boxes_;
};

TEST(ConnectionSettings, hostFromConfigurationWithOptionalPort) {
  const struct {
    const char* text;
    const char* host;
    quint16 port;
  } cases[] = {{"ftp.example.com", "ftp.example.com", 21},  {"127.0.0.1:2121", "127.0.0.1", 2121},
               {"[::1]:2121", "::1", 2121},                   {"[::1]", "::1", 21},
               {"host:notaport", "host", 21},                 {" host:70000 ", "host", 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QString host;
    quint16 port = 0;
    platform::SplitHostAndPort(QString::fromUtf8(c.text), 21, &host, &port);
    EXPECT_EQ(host, QString::fromUtf8(c.host));
    EXPECT_EQ(port, c.port);
  }
  test::TempUser user;
  user.env().set("LOFTWING_FTP_HOST", QStringLiteral("10.1.2.3:990"));
  // Without a configured account, the built-in one (what sites had before the key).
  user.env().unset("LOFTWING_FTP_USER");
  user.env().unset("LOFTWING_FTP_PASSWORD");
  const upload::ConnectionSettings settings = upload::ConnectionSettings::FromConfiguration();
  EXPECT_EQ(settings.server, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(settings.port, 990);
  EXPECT_EQ(settings.userName, QStringLiteral("vrc1"));
}

// A whole run, passive and active: every archive swapped in with its backup, the marker
// renamed, version.txt published, all over one control connection.
TEST_F(UploadRunTest, fullRunPublishesEveryArchive) {
  const QStringList archives = {QStringLiteral("dbPost_a.zip"), QStringLiteral("dbPost_b.zip"),
                                QStringLiteral("DBPOST_c.ZIP")};
  for (const int passive : {1, 0}) {
    SCOPED_TRACE(passive);
    test::VsftpdServer server;
    if (!startServer(server, archives)) GTEST_SKIP() << qPrintable(server.reason());
    QList<QByteArray> contents;
    for (const QString& name : archives) {
      contents << randomBytes(1000 + 1500 * contents.size());
      addArchive(name, contents.last());
    }
    addArchive(QStringLiteral("dbPostX.zip"), "not an archive of the set");
    addArchive(QStringLiteral("xdbPost_a.zip"), "not an archive of the set");
    window_.passive = passive;
    window_.log = QStringList{QStringLiteral("earlier")};
    boxes_.clear();

    run();

    EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
    QStringList expected = kStartLines;
    for (const QString& name : archives) expected << QStringLiteral("  Uploading...") + name;
    expected << QStringLiteral("  Old Backup & Renaming...") << kVersionLine << QStringLiteral("작업완료");
    EXPECT_EQ(window_.log, expected);

    EXPECT_EQ(server.list(kArchiveFolder), (QStringList{"DBPOST_c.ZIP", "dbPost_a.zip", "dbPost_b.zip", "old"}));
    EXPECT_EQ(server.list(kArchiveFolder + QStringLiteral("/old")), (QStringList{"DBPOST_c.ZIP", "dbPost_a.zip", "dbPost_b.zip"}));
    for (qsizetype i = 0; i < archives.size(); ++i) {
      EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + archives[i]), contents[i]) << qPrintable(archives[i]);
      EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + archives[i]),
                "published " + archives[i].toUtf8());
    }
    EXPECT_FALSE(server.exists(kDownloadFolder + QLatin1Char('/') + kMarker));
    EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")), QByteArray("marker content\r\n"));
    EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
    EXPECT_FALSE(QFile::exists(localVersionFile()));

    EXPECT_EQ(window_.bars[0].Value(), 3.0F);
    EXPECT_EQ(window_.bars[0].Max(), 3.0F);
    EXPECT_EQ(window_.bars[1].Value(), 3.0F);  // the last archive: 4000 bytes, 3 full blocks
    EXPECT_EQ(window_.bars[1].Max(), 3.0F);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(server.log().contains(passive == 1 ? QStringLiteral("\"PASV\"") : QStringLiteral("\"EPRT")));
    EXPECT_GT(window_.paints, 0);
    EXPECT_EQ(ftp::hConnect, 0u);
    for (const QString& name : window_.zipFiles) QFile::remove(window_.folder + QLatin1Char('/') + name);
  }
}

// Each failure is reported where it happens (text, icon and caption), the connection is
// closed, and the server keeps what the run had done up to then. A run that would stop
// half-way on a missing folder, a first-time archive or a missing marker stops before
// it sends anything.
TEST_F(UploadRunTest, failuresStopTheRunWhereTheyHappen) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QString uploadingA = QStringLiteral("  Uploading...dbPost_a.zip");
  const QString uploadingB = QStringLiteral("  Uploading...dbPost_b.zip");
  const QString swapping = QStringLiteral("  Old Backup & Renaming...");
  const QString writeFailed = QStringLiteral("FTP파일 쓰기에 실패했습니다.");
  const QString noMarker = QStringLiteral("FTP에서 버전정보를 구할수 없습니다. /public_html/download/zipcode2/ver_*.txt");
  const QString lockStays = QStringLiteral("  FTP서버와의 연결이 끊겨 게시 작업 잠금이 남았습니다. 이 PC에서 다시 올리면 넘겨받습니다.");
  using Server = test::FtpTestServer;
  struct Case {
    const char* name;
    QString fault;  // empty: vsftpd; otherwise the scripted server with this fault
    std::function<void(Server&, upload::ConnectionSettings&, test::ScopedEnv&)> prepare;
    QStringList log;
    QStringList messages;  // see shown()
    std::function<void(Server&)> check;
    bool unchanged = false;  // the server's tree is as before the run
  };
  const QString publishedA = kArchiveFolder + QLatin1Char('/') + a;
  const auto untouched = [&](Server& s) {
    EXPECT_EQ(s.readFile(publishedA), "published " + a.toUtf8());
    EXPECT_EQ(s.list(kArchiveFolder + QStringLiteral("/old")), QStringList());
    EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2000-01-01\r\n"));
  };
  const auto notConnected = [&](Server& s) { EXPECT_FALSE(s.log().contains(QStringLiteral("USER ") + test::kFtpUser)) << qPrintable(s.log()); };
  const auto swapped = [&](Server& s) {
    EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a, b, "old"}));
    EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2000-01-01\r\n"));
  };
  const auto unwritable = [&](const char* variable, const QString& below) {
    QFile plainFile(user_.home() + QStringLiteral("/plain-") + QLatin1String(variable));
    EXPECT_TRUE(plainFile.open(QIODevice::WriteOnly));
    return std::make_pair(variable, plainFile.fileName() + below);
  };
  const QList<Case> cases = {
      {"empty archive", {},
       [&](Server&, upload::ConnectionSettings&, test::ScopedEnv&) { addArchive(b, QByteArray()); },
       kStartLines, {plain(b + QStringLiteral(" 파일 용량이 0 입니다."))}, notConnected, true},
      {"archive gone before the size check", {},
       [&](Server&, upload::ConnectionSettings&, test::ScopedEnv&) {
         window_.onPaint = [&] { QFile::remove(window_.folder + QLatin1Char('/') + b); };
       },
       kStartLines, {plain(b + QStringLiteral(" 파일을 읽을 수 없습니다."))}, notConnected, true},
      {"connection refused", {},
       [](Server&, upload::ConnectionSettings& settings, test::ScopedEnv&) { settings.port = test::FreeLoopbackPort(); },
       kStartLines, {warn(QStringLiteral("서버 접속 실패!\r\n오류번호: 12029"))}, untouched, true},
      {"wrong password", {},
       [](Server&, upload::ConnectionSettings& settings, test::ScopedEnv&) { settings.password = QStringLiteral("wrong"); },
       kStartLines, {warn(QStringLiteral("서버 접속 실패!\r\n오류번호: 12014"))}, untouched, true},
      {"no old folder", {},
       [](Server& s, upload::ConnectionSettings&, test::ScopedEnv&) {
         QDir(s.local(kArchiveFolder + QStringLiteral("/old"))).removeRecursively();
       },
       kStartLines + QStringList{QStringLiteral("  [ERR] old 이동 실패"),
                                 QStringLiteral("  [ERR] FTP서버에 폴더가 없습니다: /public_html/download/zipcode2/db/old")},
       {}, nullptr, true},
      {"first-time archive", {},
       [&](Server& s, upload::ConnectionSettings&, test::ScopedEnv&) { QFile::remove(s.local(kArchiveFolder + QLatin1Char('/') + b)); },
       kStartLines + QStringList{QStringLiteral("  [ERR] old 이동 실패"),
                                 QStringLiteral("  [ERR] FTP서버에 게시된 파일이 없어 백업할 수 없습니다: "
                                                "/public_html/download/zipcode2/db/dbPost_b.zip")},
       {}, nullptr, true},
      {"no marker", {},
       [](Server& s, upload::ConnectionSettings&, test::ScopedEnv&) { QFile::remove(s.local(kDownloadFolder + QLatin1Char('/') + kMarker)); },
       kStartLines + QStringList{QStringLiteral("  [ERR] ") + noMarker,
                                 QStringLiteral("  [ERR] FTP서버 폴더에 버전파일(ver_*.txt)이 없습니다: /public_html/download/zipcode2")},
       {plain(noMarker)}, nullptr, true},
      {"marker rename refused", QStringLiteral("refuse-rename:ver_*"), {},
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine, QStringLiteral("  [ERR] 버전파일명 이름변경 실패!")},
       {plain(QStringLiteral("버전파일명 이름변경 실패!"))},
       [&](Server& s) {
         swapped(s);
         EXPECT_TRUE(s.exists(kDownloadFolder + QLatin1Char('/') + kMarker));
       }},
      {"version.txt refused", {},
       [](Server& s, upload::ConnectionSettings&, test::ScopedEnv&) {
         QFile::remove(s.local(kDownloadFolder + QStringLiteral("/version.txt")));
         s.makeFolder(kDownloadFolder + QStringLiteral("/version.txt"));
       },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine, QStringLiteral("  [ERR] 버전파일 업로드 실패!version.txt")},
       {warn(QStringLiteral("FTP서버에 파일저장 준비중 오류가 발생했습니다.\r\n존재하는 경로인지 확인바랍니다.\r\n\r\n오류번호: 12003")),
        plain(QStringLiteral("버전파일 업로드 실패!version.txt"))},
       [&](Server& s) {
         EXPECT_TRUE(s.exists(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")));  // renamed before the upload
         EXPECT_EQ(QFile(localVersionFile()).size(), 12);  // the local copy stays
       }},
      {"local copy of version.txt cannot be written", {},
       [&](Server&, upload::ConnectionSettings&, test::ScopedEnv& env) {
         for (const auto& [variable, path] : {unwritable("LOFTWING_APP_FOLDER", QStringLiteral("/app")),
                                              unwritable("XDG_CACHE_HOME", QStringLiteral("/cache"))}) {
           env.set(variable, path);
         }
       },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine},
       {plain(QStringLiteral("Error 75 (Path/File access error) in procedure VerUpload of Form Form1"))},
       [&](Server& s) {
         swapped(s);
         EXPECT_TRUE(s.exists(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")));
       }},
      {"final rename refused", QStringLiteral("refuse-rename:*_2"), {},
       kStartLines + QStringList{uploadingA, uploadingB, swapping, QStringLiteral("  [ERR] _2제거실패")}, {},
       [&](Server& s) {
         EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a + "_2", b, b + "_2", "old"}));
         EXPECT_EQ(s.list(kArchiveFolder + QStringLiteral("/old")), QStringList{a});
       }},
      // The lock cannot be removed over a broken connection; the next press takes it over.
      {"server dies mid-upload", QStringLiteral("kill-after:300000"), {},
       kStartLines + QStringList{uploadingA, lockStays}, {warn(writeFailed), plain(QStringLiteral("업로드 실패! ") + a)}, untouched},
      {"data connection reset", QStringLiteral("reset-after:300000"), {},
       kStartLines + QStringList{uploadingA, lockStays}, {warn(writeFailed), plain(QStringLiteral("업로드 실패! ") + a)},
       [&](Server& s) {
         untouched(s);
         EXPECT_TRUE(test::WaitUntil([&] { return s.log().contains(QStringLiteral("DISCONNECT")); }, 10000))
             << qPrintable(s.log());
       }},
      {"server keeps fewer bytes than sent", QStringLiteral("short-store:1"), {},
       kStartLines + QStringList{uploadingA},
       {plain(QStringLiteral("FTP서버에 저장된 파일의 크기가 보낸 크기와 다릅니다.\r\n/public_html/download/zipcode2/db/dbPost_a.zip_2"
                             "\r\n보낸 크기: 5 바이트\r\n서버의 크기: 4 바이트")),
        plain(QStringLiteral("업로드 실패! ") + a)},
       untouched},
      {"server stores onto an existing _2 under another name", QStringLiteral("autorename"),
       [&](Server& s, upload::ConnectionSettings&, test::ScopedEnv&) {
         s.writeFile(kArchiveFolder + QLatin1Char('/') + a + QStringLiteral("_2"), "leftover of an earlier run");
       },
       kStartLines + QStringList{uploadingA},
       {plain(QStringLiteral("FTP서버에 저장된 파일의 크기가 보낸 크기와 다릅니다.\r\n/public_html/download/zipcode2/db/dbPost_a.zip_2"
                             "\r\n보낸 크기: 5 바이트\r\n서버의 크기: 26 바이트")),
        plain(QStringLiteral("업로드 실패! ") + a)},
       [&](Server& s) {
         untouched(s);
         EXPECT_EQ(s.readFile(kArchiveFolder + QLatin1Char('/') + a + QStringLiteral("_2.1")), QByteArray("new a"));
       }},
      {"server stores version.txt under another name", QStringLiteral("autorename"), {},
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine, QStringLiteral("  [ERR] 버전파일 업로드 실패!version.txt")},
       {plain(QStringLiteral("FTP서버의 version.txt가 올린 내용과 다릅니다.")), plain(QStringLiteral("버전파일 업로드 실패!version.txt"))},
       [&](Server& s) {
         swapped(s);
         EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt.1")), QByteArray("2016-09-20\r\n"));
         EXPECT_EQ(QFile(localVersionFile()).size(), 12);  // the local copy stays
       }},
      // The connection breaks after the server has the file: the check could not be
      // made, which is not the same as a file missing or cut short.
      {"connection lost before the upload's size is known", QStringLiteral("reset-reply:SIZE:1"), {},
       kStartLines + QStringList{uploadingA, lockStays},
       {plain(QStringLiteral("FTP서버와 통신할 수 없어 올린 파일의 크기를 확인하지 못했습니다.\r\n"
                             "/public_html/download/zipcode2/db/dbPost_a.zip_2\r\n보낸 크기: 5 바이트\r\n\r\n오류번호: 12031")),
        plain(QStringLiteral("업로드 실패! ") + a)},
       untouched},
      {"connection lost before version.txt is read back", QStringLiteral("reset-reply:RETR:1"), {},
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine, QStringLiteral("  [ERR] 버전파일 업로드 실패!version.txt"),
                                 lockStays},
       {plain(QStringLiteral("FTP서버와 통신할 수 없어 올린 version.txt를 확인하지 못했습니다.\r\n\r\n오류번호: 12031")),
        plain(QStringLiteral("버전파일 업로드 실패!version.txt"))},
       [&](Server& s) {
         // The lock stays after a broken connection.
         EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a, b, "loftwing-lock", "old"}));
         EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
       }},
      {"server without SIZE", QStringLiteral("no-size"), {},
       kStartLines + QStringList{uploadingA,
                                 QStringLiteral("  FTP서버가 크기 확인(SIZE)을 지원하지 않아 올린 파일의 크기는 확인하지 않습니다."),
                                 uploadingB, swapping, kVersionLine, QStringLiteral("작업완료")},
       {plain(QStringLiteral("작업이 완료되었습니다."))},
       [&](Server& s) {
         EXPECT_EQ(s.readFile(publishedA), QByteArray("new a"));
         EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
       }},
      {"server stalls mid-upload", QStringLiteral("stall-after:300000"),
       [&](Server&, upload::ConnectionSettings&, test::ScopedEnv& env) { env.set("LOFTWING_FTP_TIMEOUT", QStringLiteral("2")); },
       kStartLines + QStringList{uploadingA, lockStays}, {warn(writeFailed), plain(QStringLiteral("업로드 실패! ") + a)}, untouched},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(window_.folder).removeRecursively();
    QDir().mkpath(window_.folder);
    QFile::remove(localVersionFile());
    upload::RunJournal::Remove();  // each case is a first press
    window_.onPaint = nullptr;
    test::ScopedEnv caseEnv;
    std::unique_ptr<Server> server;
    if (c.fault.isEmpty()) {
      server = std::make_unique<test::VsftpdServer>();
    } else {
      server = std::make_unique<test::ScriptedFtpServer>(c.fault);
    }
    if (!startServer(*server, {a, b})) GTEST_SKIP() << qPrintable(server->reason());
    // Large enough that a fault after 300000 bytes strikes in the middle of the first one.
    addArchive(a, c.fault.contains(QStringLiteral("after")) ? randomBytes(2 << 20) : QByteArray("new a"));
    addArchive(b, "new b");
    upload::ConnectionSettings settings = upload::ConnectionSettings::FromConfiguration();
    if (c.prepare) c.prepare(*server, settings, caseEnv);
    const QMap<QString, QByteArray> before = server->tree();
    boxes_.clear();

    run(settings);

    EXPECT_EQ(window_.log, c.log);
    EXPECT_EQ(shown(boxes_), c.messages);
    EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
    if (c.unchanged) {
      EXPECT_EQ(server->tree(), before);
    }
    if (c.check) c.check(*server);
  }
}

// Bad input is refused before connecting, with a message that shows what is wrong: a
// version text that would break an FTP command or leave the download folder, archive
// names that the server's code page cannot hold or that become the same name there.
TEST_F(UploadRunTest, unsafeInputIsRefusedBeforeConnecting) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString redo = QStringLiteral("\r\n파일 이름을 바꾼 뒤 다시 올려 주십시오.");
  const QString dateOnly = QStringLiteral("\"\r\n날짜(예: 2016-09-20)만 입력해 주십시오.");
  const struct {
    QString version;
    QStringList archives;
    QString message;
  } cases[] = {
      {QStringLiteral("2016-09-20\nNOOP"), {a},
       QStringLiteral("버전정보에 쓸 수 없는 문자(제어 문자 <0A>)가 있습니다.\r\n버전: \"2016-09-20<0A>NOOP") + dateOnly},
      {QStringLiteral("x\r\nDELE a.txt"), {a},
       QStringLiteral("버전정보에 쓸 수 없는 문자(제어 문자 <0D>)가 있습니다.\r\n버전: \"x<0D><0A>DELE a.txt") + dateOnly},
      {QStringLiteral("2016\x7f"), {a}, QStringLiteral("버전정보에 쓸 수 없는 문자(제어 문자 <7F>)가 있습니다.\r\n버전: \"2016<7F>") + dateOnly},
      {QStringLiteral("../../../x"), {a}, QStringLiteral("버전정보에 쓸 수 없는 문자(\"/\")가 있습니다.\r\n버전: \"../../../x") + dateOnly},
      {QStringLiteral("..\\..\\x"), {a}, QStringLiteral("버전정보에 쓸 수 없는 문자(\"\\\")가 있습니다.\r\n버전: \"..\\..\\x") + dateOnly},
      // Blank, or characters the server's code page would turn into "?".
      {QString(), {a}, QStringLiteral("버전정보가 비어 있습니다.\r\n날짜(예: 2016-09-20)를 입력해 주십시오.")},
      {QStringLiteral(" \u3000 "), {a}, QStringLiteral("버전정보가 비어 있습니다.\r\n날짜(예: 2016-09-20)를 입력해 주십시오.")},
      {QStringLiteral("2016–09–20é"), {a},
       QStringLiteral("버전정보의 문자를 FTP서버의 문자 코드(CP949)로 바꿀 수 없습니다: \"–\" U+2013, \"é\" U+00E9\r\n"
                      "버전: \"2016–09–20é") + dateOnly},
      {QStringLiteral("2016-09-20"), {a, QStringLiteral("dbPost_😀.zip"), QStringLiteral("dbPost_😁.zip")},
       QStringLiteral("dbPost_😀.zip, dbPost_😁.zip 파일이 FTP서버에서 같은 이름(dbPost_?.zip)이 됩니다.") + redo},
      {QStringLiteral("2016-09-20"), {a, QStringLiteral("dbPost_é.zip")},
       QStringLiteral("dbPost_é.zip 파일 이름은 FTP서버에서 dbPost_?.zip (으)로 바뀝니다.") + redo},
      {QStringLiteral("2016-09-20"), {a, QStringLiteral("dbPost_b\nDELE a.zip")},
       QStringLiteral("dbPost_b<0A>DELE a.zip 파일 이름에 쓸 수 없는 문자가 있습니다.")},
  };
  // A server that resolves ".." in paths as text: had the version got through, the marker
  // would have left the download folder.
  test::ScriptedFtpServer server(QString{});
  if (!startServer(server, {a})) GTEST_SKIP() << qPrintable(server.reason());
  const QMap<QString, QByteArray> before = server.tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    QDir(window_.folder).removeRecursively();
    QDir().mkpath(window_.folder);
    for (const QString& name : c.archives) addArchive(name, "new");
    window_.version = c.version;
    boxes_.clear();
    run();
    EXPECT_EQ(window_.log, kStartLines);
    EXPECT_EQ(shown(boxes_), QStringList{plain(c.message)});
  }
  EXPECT_FALSE(server.log().contains(QStringLiteral("USER"))) << qPrintable(server.log());
  EXPECT_EQ(server.tree(), before);
}

// The check that a console runs before publishing: everything up to the first upload,
// then what a run would do; the server is left as it was.
TEST_F(UploadRunTest, checkOnlyReportsWithoutChangingTheServer) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  test::VsftpdServer server;
  if (!startServer(server, {a})) GTEST_SKIP() << qPrintable(server.reason());
  ASSERT_TRUE(server.writeFile(kArchiveFolder + QStringLiteral("/old/") + a, "older"));
  addArchive(a, "new a");
  const QMap<QString, QByteArray> before = server.tree();

  EXPECT_TRUE(upload::UploadRun(window_).CheckOnly());
  EXPECT_EQ(window_.log, (QStringList{kStartLines[1], kStartLines[2], QStringLiteral("  [점검] 올릴 파일과 FTP서버의 상태:"),
                                      QStringLiteral("  [점검] dbPost_a.zip: 5 바이트, 게시본 있음 -> old/dbPost_a.zip (으)로 백업 (old의 이전 백업을 바꿈)"),
                                      QStringLiteral("  [점검] 버전파일: ver_2016_08_01.txt -> ver_2016_09_20.txt"),
                                      QStringLiteral("  [점검] version.txt: 2016-09-20"),
                                      QStringLiteral("  [점검] FTP서버는 바뀌지 않았습니다.")}));
  EXPECT_TRUE(boxes_.calls().isEmpty());
  EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);

  // A first-time archive fails the check the way the run would.
  addArchive(b, "new b");
  window_.log.clear();
  EXPECT_FALSE(upload::UploadRun(window_).CheckOnly());
  EXPECT_EQ(window_.log.mid(2), (QStringList{QStringLiteral("  [ERR] old 이동 실패"),
                                             QStringLiteral("  [ERR] FTP서버에 게시된 파일이 없어 백업할 수 없습니다: "
                                                            "/public_html/download/zipcode2/db/dbPost_b.zip")}));
  EXPECT_EQ(server.tree(), before);
  EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
}

TEST_F(UploadRunTest, noArchivesOnlySaysSo) {
  for (const bool folderExists : {true, false}) {
    SCOPED_TRACE(folderExists);
    if (folderExists) {
      addArchive(QStringLiteral("dbPost.zip"), "no underscore");
    } else {
      QDir(window_.folder).removeRecursively();
    }
    window_.log = QStringList{QStringLiteral("earlier")};
    boxes_.clear();
    run(upload::ConnectionSettings{QStringLiteral("127.0.0.1"), test::FreeLoopbackPort()});
    EXPECT_EQ(boxes_.texts(), QStringList{window_.folder + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다.")});
    EXPECT_EQ(window_.log, QStringList{QStringLiteral("earlier")});
  }
}

// The version box is published as typed; the local copy goes to the cache folder when
// the application folder cannot be written.
TEST_F(UploadRunTest, versionIsPublishedAsTyped) {
  const struct {
    const char* version;
    const char* marker;
    QByteArray content;
    bool appFolderWritable;
  } cases[] = {
      {"2016-09-20", "ver_2016_09_20.txt", "2016-09-20\r\n", false},
      {"2016.09.20", "ver_2016.09.20.txt", "2016.09.20\r\n", true},
  };
  test::VsftpdServer server;
  if (!startServer(server, {})) GTEST_SKIP() << qPrintable(server.reason());
  // A second marker, listed after the first: only the first one gets the new name.
  const QString laterMarker = kDownloadFolder + QStringLiteral("/ver_2099_01_01.txt");
  ASSERT_TRUE(server.writeFile(laterMarker, "later"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_TRUE(server.writeFile(kDownloadFolder + QLatin1Char('/') + kMarker, "m"));
    test::ScopedEnv appFolder;
    if (!c.appFolderWritable) {
      // A folder below a plain file cannot be created, not even by root.
      appFolder.set("LOFTWING_APP_FOLDER", user_.home() + QStringLiteral("/plain-file/app"));
      QFile plain(user_.home() + QStringLiteral("/plain-file"));
      ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    window_.version = QString::fromUtf8(c.version);
    window_.log.clear();
    boxes_.clear();
    ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), test::kFtpUser, test::kFtpPassword, server.port(), 1));
    EXPECT_TRUE(upload::UploadRun(window_).VerUpload());
    ftp::FTP_Close();
    EXPECT_EQ(window_.log, QStringList{kVersionLine});
    EXPECT_TRUE(boxes_.texts().isEmpty()) << qPrintable(boxes_.texts().join(QLatin1Char('|')));
    EXPECT_TRUE(server.exists(kDownloadFolder + QLatin1Char('/') + QLatin1String(c.marker)));
    EXPECT_FALSE(server.exists(kDownloadFolder + QLatin1Char('/') + kMarker));
    EXPECT_EQ(server.readFile(laterMarker), QByteArray("later"));
    EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), c.content);
    EXPECT_FALSE(QFile::exists(localVersionFile()));
    EXPECT_FALSE(QFile::exists(upload::UploadRun::CacheFolder() + QStringLiteral("/version.txt")));
    QFile::remove(server.local(kDownloadFolder + QLatin1Char('/') + QLatin1String(c.marker)));
  }
}

// The journal is a hint only: whatever it says (another server, version or set of
// archives, an archive touched since, an unreadable file), the server decides. Here a
// cut-off press had swapped a and uploaded b: the next press sends nothing again and
// never moves the new a into "old", which keeps the previous release.
TEST_F(UploadRunTest, journalThatDoesNotFitCostsNoBackup) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QString continued = QStringLiteral("  이전에 끊긴 작업을 이어서 합니다.");
  const QStringList rest = {QStringLiteral("  Old Backup & Renaming..."), kVersionLine, QStringLiteral("작업완료")};
  const struct {
    const char* name;
    std::function<void(upload::RunJournal&, QFile&)> change;  // the journal, a's local file
    QStringList lines;  // the log after the start lines
  } cases[] = {
      {"another server", [](upload::RunJournal& j, QFile&) { j.server = QStringLiteral("10.0.0.9:21 ") + test::kFtpUser; },
       rest},
      {"another version", [](upload::RunJournal& j, QFile&) { j.version = QStringLiteral("2016-08-01"); },
       QStringList{continued, QStringLiteral("  (끊긴 작업의 버전: 2016-08-01, 이번 버전: 2016-09-20)")} + rest},
      {"an archive added", [](upload::RunJournal& j, QFile&) { j.archives.removeLast(); }, QStringList{continued} + rest},
      {"an archive touched", [](upload::RunJournal&, QFile& file) {
         file.open(QIODevice::ReadWrite);
         file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
       },
       QStringList{continued} + rest},
      {"no journal", [](upload::RunJournal&, QFile&) {}, rest},
      {"an unreadable journal", [](upload::RunJournal&, QFile&) {},
       QStringList{QStringLiteral("  이전 작업 기록을 읽을 수 없습니다. FTP서버의 상태를 보고 남은 일만 합니다. (") +
                   upload::RunJournal::Path() + QLatin1Char(')')} +
           rest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::VsftpdServer server;
    if (!startServer(server, {a, b})) GTEST_SKIP() << qPrintable(server.reason());
    addArchive(a, "new a, longer");
    addArchive(b, "new b");
    // The server as the cut-off press left it.
    ASSERT_TRUE(server.writeFile(kArchiveFolder + QStringLiteral("/old/") + a, "published " + a.toUtf8()));
    ASSERT_TRUE(server.writeFile(kArchiveFolder + QLatin1Char('/') + a, "new a, longer"));
    ASSERT_TRUE(server.writeFile(kArchiveFolder + QLatin1Char('/') + b + QStringLiteral("_2"), "new b"));
    upload::RunJournal journal;
    journal.server = server.hostSetting() + QLatin1Char(' ') + test::kFtpUser;
    journal.version = window_.version;
    for (const QString& name : {a, b}) {
      const QFileInfo info(window_.folder + QLatin1Char('/') + name);
      journal.archives.append({name, info.size(), info.lastModified().toMSecsSinceEpoch(), true, name == a, name == a});
    }
    QFile fileA(window_.folder + QLatin1Char('/') + a);
    c.change(journal, fileA);
    fileA.close();
    upload::RunJournal::Remove();
    if (QLatin1String(c.name) != QLatin1String("no journal")) {
      ASSERT_TRUE(journal.Save());
    }
    if (QLatin1String(c.name) == QLatin1String("an unreadable journal")) {
      QFile broken(upload::RunJournal::Path());
      ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
      broken.write("{\"format\": 1, \"archives\": [");
    }
    boxes_.clear();

    run();

    EXPECT_EQ(window_.log.mid(3), c.lines);
    EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
    EXPECT_FALSE(server.log().contains(QStringLiteral("\"STOR ") + kArchiveFolder + QStringLiteral("/dbPost")))
        << qPrintable(server.log());
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), "new a, longer");
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + b), "new b");
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + a), "published " + a.toUtf8());
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + b), "published " + b.toUtf8());
    EXPECT_EQ(server.list(kArchiveFolder), (QStringList{a, b, QStringLiteral("old")}));
    EXPECT_FALSE(QFile::exists(upload::RunJournal::Path()));
  }
}

// A failed run keeps its journal; the next press continues it: an archive already
// swapped is neither sent nor backed up again (its backup stays the previous release),
// an uploaded one is not sent again.
TEST_F(UploadRunTest, nextPressContinuesAFailedRun) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  test::VsftpdServer server;
  if (!startServer(server, {a, b})) GTEST_SKIP() << qPrintable(server.reason());
  addArchive(a, "new a");
  addArchive(b, "new b");
  // b's backup move fails: a folder stands where its backup would go.
  const QString obstacle = kArchiveFolder + QStringLiteral("/old/") + b;
  ASSERT_TRUE(server.makeFolder(obstacle + QStringLiteral("/x")));
  run();
  EXPECT_EQ(window_.log.last(), QStringLiteral("  [ERR] old 이동 실패"));
  EXPECT_TRUE(QFile::exists(upload::RunJournal::Path()));

  QDir(server.local(obstacle)).removeRecursively();
  boxes_.clear();
  const QString archiveStore = QStringLiteral("\"STOR ") + kArchiveFolder + QStringLiteral("/dbPost");
  const qsizetype storesBefore = server.log().count(archiveStore);
  run();
  EXPECT_EQ(window_.log, (kStartLines + QStringList{QStringLiteral("  이전에 끊긴 작업을 이어서 합니다."),
                                                    QStringLiteral("  Old Backup & Renaming..."), kVersionLine,
                                                    QStringLiteral("작업완료")}));
  EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
  EXPECT_EQ(server.log().count(archiveStore) - storesBefore, 0);  // b_2 proven equal, not sent again
  for (const QString& name : {a, b}) {
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + name), "new " + name.mid(7, 1).toUtf8());
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + name), "published " + name.toUtf8());
  }
  EXPECT_FALSE(QFile::exists(upload::RunJournal::Path()));
  EXPECT_EQ(window_.bars[0].Value(), 2.0F);
}

// A "_2" left on the server by an earlier run of other files is not a beginning of this
// archive: after a cut-off press, the next one proves that and sends the archive whole
// instead of appending to the leftover, or swapping in a leftover that merely has the
// same size.
TEST_F(UploadRunTest, leftoverOfAnEarlierRunIsNeverContinued) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QByteArray newB = "new b, a little longer";
  const struct {
    const char* name;
    QByteArray leftover;  // "dbPost_b.zip_2" on the server before the first press
  } cases[] = {
      {"shorter than the archive", "stale"},
      {"as long as the archive", QByteArray(newB.size(), 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upload::RunJournal::Remove();
    test::VsftpdServer server;
    if (!startServer(server, {a, b})) GTEST_SKIP() << qPrintable(server.reason());
    addArchive(a, "new a");
    addArchive(b, newB);
    const QString leftover = kArchiveFolder + QLatin1Char('/') + b + QStringLiteral("_2");
    ASSERT_TRUE(server.writeFile(leftover, c.leftover));
    // The first press is cut off at a's upload, before b is sent.
    const QString obstacle = kArchiveFolder + QLatin1Char('/') + a + QStringLiteral("_2");
    ASSERT_TRUE(server.makeFolder(obstacle + QStringLiteral("/x")));
    run();
    ASSERT_TRUE(QFile::exists(upload::RunJournal::Path()));

    QDir(server.local(obstacle)).removeRecursively();
    boxes_.clear();
    run();

    EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
    EXPECT_FALSE(window_.log.join(QLatin1Char('\n')).contains(QStringLiteral("이어 올리기"))) << qPrintable(window_.log.join('\n'));
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + b), newB);
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + b), "published " + b.toUtf8());
  }
}

// Checking an unfinished run tells what the next press would do with it, which is not
// what a first press does: no second backup of an archive already swapped or moved.
TEST_F(UploadRunTest, checkOnlyOfAnUnfinishedRunTellsWhatIsLeft) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QString c = QStringLiteral("dbPost_c%2.zip");  // "%2" is no place holder
  test::VsftpdServer server;
  if (!startServer(server, {a, b, c})) GTEST_SKIP() << qPrintable(server.reason());
  for (const QString& name : {a, b, c}) addArchive(name, "new " + name.mid(7, 1).toUtf8());
  // The run stops at b's backup: a is swapped, b and c are uploaded.
  const QString obstacle = kArchiveFolder + QStringLiteral("/old/") + b;
  ASSERT_TRUE(server.makeFolder(obstacle + QStringLiteral("/x")));
  run();
  ASSERT_EQ(window_.log.last(), QStringLiteral("  [ERR] old 이동 실패"));
  // Then it is cut off again right after moving b's published copy into "old".
  QDir(server.local(obstacle)).removeRecursively();
  ASSERT_TRUE(QFile::rename(server.local(kArchiveFolder + QLatin1Char('/') + b), server.local(obstacle)));
  const QMap<QString, QByteArray> before = server.tree();
  window_.log.clear();

  EXPECT_TRUE(upload::UploadRun(window_).CheckOnly());
  EXPECT_EQ(window_.log.mid(2),
            (QStringList{QStringLiteral("  이전에 끊긴 작업을 이어서 합니다."), QStringLiteral("  [점검] 올릴 파일과 FTP서버의 상태:"),
                         QStringLiteral("  [점검] dbPost_a.zip: 5 바이트, 이미 게시됨 (다시 올리거나 백업하지 않음)"),
                         QStringLiteral("  [점검] dbPost_b.zip: 5 바이트, 이미 올라가 있고 게시본은 old에 백업됨 -> dbPost_b.zip_2의 이름만 바꿈"),
                         QStringLiteral("  [점검] dbPost_c%2.zip: 5 바이트, 이미 올라감, 게시본 있음 -> old/dbPost_c%2.zip (으)로 백업"),
                         QStringLiteral("  [점검] 버전파일: ver_2016_08_01.txt -> ver_2016_09_20.txt"),
                         QStringLiteral("  [점검] version.txt: 2016-09-20"), QStringLiteral("  [점검] FTP서버는 바뀌지 않았습니다.")}));
  EXPECT_EQ(server.tree(), before);

  // The check left the journal as it was: the next press finishes the run.
  boxes_.clear();
  run();
  EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
  for (const QString& name : {a, b, c}) {
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + name), "published " + name.toUtf8());
  }
}

}  // namespace

namespace {

// A second complete press finds every archive published already: it sends nothing, moves
// nothing into "old" (which keeps the release published before the first press) and
// leaves the version files as they are. Equal sizes are settled by the server's hash where
// it offers one, else by reading the published copy back.
TEST_F(UploadRunTest, twoCompletePressesKeepThePreviousRelease) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  // "dos-list": a long listing in another form than "ls -l" tells no sizes; they are asked.
  for (const char* fault : {"", "hash", "dos-list"}) {
    SCOPED_TRACE(*fault ? fault : "vsftpd");
    std::unique_ptr<test::FtpTestServer> server;
    if (*fault) {
      server = std::make_unique<test::ScriptedFtpServer>(QLatin1String(fault));
    } else {
      server = std::make_unique<test::VsftpdServer>();
    }
    if (!startServer(*server, {a, b})) GTEST_SKIP() << qPrintable(server->reason());
    const QByteArray contentA = randomBytes(70000);
    addArchive(a, contentA);
    addArchive(b, "new b");
    run();
    boxes_.clear();

    run();

    EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
    const QStringList expected = kStartLines + QStringList{QStringLiteral("  Old Backup & Renaming..."), kVersionLine,
                                                           QStringLiteral("작업완료")};
    EXPECT_EQ(window_.log, expected);
    EXPECT_EQ(server->readFile(kArchiveFolder + QLatin1Char('/') + a), contentA);
    EXPECT_EQ(server->readFile(kArchiveFolder + QStringLiteral("/old/") + a), "published " + a.toUtf8());
    EXPECT_EQ(server->readFile(kArchiveFolder + QStringLiteral("/old/") + b), "published " + b.toUtf8());
    EXPECT_EQ(server->list(kArchiveFolder), (QStringList{a, b, QStringLiteral("old")}));
    EXPECT_EQ(server->readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
    EXPECT_TRUE(server->exists(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")));
    const QString log = server->log();
    const bool hash = QLatin1String(fault) == QLatin1String("hash");
    EXPECT_EQ(log.count(QStringLiteral("HASH ")) > 0, hash) << qPrintable(log);
    // The usual listing told the published copies' sizes: no SIZE asked for them.
    EXPECT_EQ(log.contains(QRegularExpression(QStringLiteral("SIZE [^\\s\"]*dbPost_[ab]\\.zip(\"|\\s|$)"),
                                              QRegularExpression::MultilineOption)),
              QLatin1String(fault) == QLatin1String("dos-list"))
        << qPrintable(log);
    if (hash) {
      EXPECT_FALSE(log.contains(QStringLiteral("RETR /public_html/download/zipcode2/db/"))) << qPrintable(log);
    }
  }
}

// A published copy of the local archive's size that the server lets the account neither
// read nor hash cannot be told from the archive: the run stops before changing anything
// instead of moving a possibly new copy into "old".
TEST_F(UploadRunTest, publishedCopyThatCannotBeComparedStopsTheRun) {
  const QString a = QStringLiteral("dbPost_a.zip");
  test::ScriptedFtpServer server(QStringLiteral("refuse-retr:dbPost_*"));
  if (!startServer(server, {a})) GTEST_SKIP() << qPrintable(server.reason());
  addArchive(a, "new a");
  ASSERT_TRUE(server.writeFile(kArchiveFolder + QLatin1Char('/') + a, "other"));  // same size
  const QMap<QString, QByteArray> before = server.tree();
  run();
  const QString path = kArchiveFolder + QLatin1Char('/') + a;
  EXPECT_EQ(window_.log, kStartLines + QStringList{QStringLiteral("  [ERR] 게시된 파일과 비교할 수 없습니다: ") + path});
  EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("FTP서버의 ") + path +
                                             QStringLiteral(" 파일이 올릴 파일과 같은지 확인할 수 없습니다.\r\n"
                                                            "크기는 같지만 FTP서버가 이 계정에 파일을 읽거나 해시를 구하게 해 주지 않습니다.\r\n"
                                                            "FTP서버의 읽기 권한을 확인해 주십시오."))});
  EXPECT_EQ(server.tree(), before);
}

// A cut-off "_2" is continued only when the bytes on the server are proven to be this
// archive's beginning, and used only once the continued file is proven whole; otherwise,
// and when the server refuses to append, the archive is sent whole.
TEST_F(UploadRunTest, resumeProvesTheBytesOnTheServer) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QByteArray content = randomBytes(300000);
  QByteArray otherStart = content.left(200000);
  otherStart[10] = static_cast<char>(otherStart[10] ^ 0x55);  // a corrected archive: same tail, other start
  const QString resumed = QStringLiteral("  이어 올리기: 200000 바이트부터");
  const QString uploading = QStringLiteral("  Uploading...") + a;
  const QStringList end = {QStringLiteral("  Old Backup & Renaming..."), kVersionLine, QStringLiteral("작업완료")};
  const struct {
    const char* name;
    const char* fault;
    QByteArray leftover;  // "<a>_2" on the server before the press
    QStringList log;      // after the start lines
    qint64 sent;          // bytes the server received for "<a>_2"
  } cases[] = {
      {"a true beginning", "", content.left(200000), QStringList{uploading, resumed} + end, 100000},
      {"a true beginning, APPE refused", "refuse-appe", content.left(200000),
       QStringList{uploading, resumed, QStringLiteral("  FTP서버가 이어 올리기(APPE)를 받지 않아 처음부터 다시 올립니다.")} + end,
       300000},
      {"other bytes", "", randomBytes(200000), QStringList{uploading} + end, 300000},
      {"a true beginning the server will not read back", "refuse-retr:*_2", content.left(200000),
       QStringList{uploading} + end, 300000},
      {"another beginning with the same last 64 KiB", "", otherStart,
       QStringList{uploading, resumed, QStringLiteral("  이어 올린 파일이 올릴 파일과 달라 처음부터 다시 올립니다.")} + end,
       400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedFtpServer server{QLatin1String(c.fault)};
    if (!startServer(server, {a})) GTEST_SKIP() << qPrintable(server.reason());
    addArchive(a, content);
    ASSERT_TRUE(server.writeFile(kArchiveFolder + QLatin1Char('/') + a + QStringLiteral("_2"), c.leftover));
    boxes_.clear();

    run();

    EXPECT_EQ(window_.log.mid(3), c.log);
    EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("작업이 완료되었습니다."))});
    EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), content);
    EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + a), "published " + a.toUtf8());
    EXPECT_EQ(server.list(kArchiveFolder), (QStringList{a, QStringLiteral("old")}));
    qint64 received = 0;
    const QRegularExpression line(QStringLiteral("^TRANSFER (STOR|APPE) dbPost_a.zip_2 (\\d+) "),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(server.log()); it.hasNext();) received += it.next().captured(2).toLongLong();
    EXPECT_EQ(received, c.sent) << qPrintable(server.log());
  }
}

// The lock on the server: another run's lock stops a press before it changes anything,
// with a message naming the holder and since when; a lock of this PC whose process is
// gone is taken over; another holder's lock older than publish_lock_stale_minutes is
// offered to the operator, never taken silently.
TEST_F(UploadRunTest, serverLockKeepsOtherRunsOut) {
  const QString a = QStringLiteral("dbPost_a.zip");
  SetSignedInUser(QStringLiteral("operator"));
  const QString host = platform::HostName();
  test::VsftpdServer server;
  if (!startServer(server, {a})) GTEST_SKIP() << qPrintable(server.reason());
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const qint64 alive = server.processId();  // a process that runs
  const qint64 gone = 0x3fffffff;           // no such process
  const QString busyLine = QStringLiteral("  [ERR] 다른 곳에서 게시 작업이 진행 중입니다: ");
  const QString wait = QStringLiteral("\r\n그 작업이 끝난 뒤 다시 올려 주십시오.");
  const QString hint = QStringLiteral("\r\n그 작업이 끊긴 것이 확실하면 창에서 잠금을 넘겨받거나 "
                                      "loftwing publish --break-lock으로 넘겨받을 수 있습니다.");
  const struct {
    const char* name;
    upload::LockHolder holder;
    const char* staleMinutes;  // publish_lock_stale_minutes, or null
    bool answer;
    bool published;
    int questions;
    QString line;        // the log line after the start lines
    bool legacy = false;  // left by an earlier version: a holder file instead of a folder
  } cases[] = {
      {"another PC, running", {QStringLiteral("colleague"), QStringLiteral("pc-2"), 4242, now.addSecs(-600)}, nullptr,
       true, false, 0, {}},
      {"another PC, abandoned, operator says no", {QStringLiteral("colleague"), QStringLiteral("pc-2"), 4242, now.addSecs(-3 * 3600)},
       nullptr, false, false, 1, {}},
      {"another PC, abandoned, operator says yes", {QStringLiteral("colleague"), QStringLiteral("pc-2"), 4242, now.addSecs(-3 * 3600)},
       nullptr, true, true, 1, QStringLiteral("  FTP서버 잠금을 넘겨받습니다: colleague, pc-2, ")},
      {"another PC, older than the configured minutes", {QStringLiteral("colleague"), QStringLiteral("pc-2"), 4242, now.addSecs(-150)},
       "2", true, true, 1, QStringLiteral("  FTP서버 잠금을 넘겨받습니다: colleague, pc-2, ")},
      {"this PC, process gone", {QStringLiteral("operator"), host, gone, now.addSecs(-60)}, nullptr, false, true, 0,
       QStringLiteral("  이 PC에서 끊긴 작업이 남긴 FTP서버 잠금을 넘겨받습니다: operator, ") + host},
      {"this PC, another session still running", {QStringLiteral("operator"), host, alive, now.addSecs(-60)}, nullptr,
       true, false, 0, {}},
      {"this PC, another account", {QStringLiteral("colleague"), host, gone, now.addSecs(-60)}, nullptr, true, false, 0, {}},
      // A run cut right after making the lock: whose it is cannot be told, so the operator decides.
      {"a lock without its holder", {}, nullptr, true, true, 1,
       QStringLiteral("  FTP서버 잠금을 넘겨받습니다: 알 수 없음, 알 수 없음, 알 수 없음")},
      // Locks in the form of earlier versions (a holder file) are read and taken over alike.
      {"earlier form, another PC, running", {QStringLiteral("colleague"), QStringLiteral("pc-2"), 4242, now.addSecs(-600)},
       nullptr, true, false, 0, {}, true},
      {"earlier form, another PC, abandoned, operator says yes",
       {QStringLiteral("colleague"), QStringLiteral("pc-2"), 4242, now.addSecs(-3 * 3600)}, nullptr, true, true, 1,
       QStringLiteral("  FTP서버 잠금을 넘겨받습니다: colleague, pc-2, "), true},
      {"earlier form, this PC, process gone", {QStringLiteral("operator"), host, gone, now.addSecs(-60)}, nullptr, false,
       true, 0, QStringLiteral("  이 PC에서 끊긴 작업이 남긴 FTP서버 잠금을 넘겨받습니다: operator, ") + host, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnv env;
    if (c.staleMinutes) env.set("LOFTWING_PUBLISH_LOCK_STALE_MINUTES", QLatin1String(c.staleMinutes));
    ASSERT_TRUE(server.makePublishedSet({a}, kMarker));
    QFile::remove(server.local(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")));
    addArchive(a, "new a " + QByteArray(c.name));
    ASSERT_TRUE(server.makeFolder(upload::ServerLock::FolderPath()));
    if (c.legacy) {
      ASSERT_TRUE(server.writeFile(upload::ServerLock::HolderPath(), c.holder.Serialize()));
    } else if (!c.holder.user.isEmpty()) {
      ASSERT_TRUE(server.makeFolder(upload::ServerLock::HolderFolderPath(c.holder)));
    }
    const QMap<QString, QByteArray> before = server.tree();
    boxes_.clear();
    window_.asked.clear();
    window_.answer = c.answer;

    // A check reports the lock and leaves it.
    ASSERT_TRUE(upload::UploadRun(window_).CheckOnly());
    EXPECT_TRUE(window_.log.contains(QStringLiteral("  [점검] FTP서버 잠금: 게시 작업이 진행 중이거나 끊겼습니다 (") +
                                     c.holder.Describe() + QLatin1Char(')')))
        << qPrintable(window_.log.join(QLatin1Char('\n')));
    EXPECT_EQ(server.tree(), before);

    upload::UploadRun run(window_);
    EXPECT_EQ(run.btnStart_Click(), c.published);
    EXPECT_EQ(run.Busy(), !c.published);
    EXPECT_EQ(window_.asked.size(), c.questions);
    if (c.published) {
      ASSERT_GT(window_.log.size(), 3);
      EXPECT_TRUE(window_.log[3].startsWith(c.line)) << qPrintable(window_.log[3]);
      EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), "new a " + QByteArray(c.name));
      EXPECT_EQ(server.list(kArchiveFolder), (QStringList{a, QStringLiteral("old")}));
    } else {
      const bool stale = c.questions > 0;
      EXPECT_EQ(window_.log.mid(3), QStringList{busyLine + c.holder.Describe()});
      EXPECT_EQ(shown(boxes_), QStringList{plain(QStringLiteral("다른 곳에서 게시 작업이 진행 중입니다: ") +
                                                 c.holder.Describe() + wait + (stale ? hint : QString()))});
      EXPECT_EQ(server.tree(), before);
    }
    QDir(server.local(upload::ServerLock::FolderPath())).removeRecursively();
  }
}

// The folder naming the holder carries every field back, whatever characters the account,
// the host name or the time hold, in a name of letters, digits, '-', '.' and '_' only.
TEST(ServerLockHolder, folderNameCarriesTheHolder) {
  const QDateTime started = QDateTime::fromString(QStringLiteral("2016-09-20T06:30:15Z"), Qt::ISODate);
  const upload::LockHolder holders[] = {
      {QStringLiteral("operator"), QStringLiteral("pc-2"), 4242, started},
      {QStringLiteral("kim.lee_2"), QStringLiteral("host.example.com"), 1, started},
      {QStringLiteral("우편 담당"), QStringLiteral("사무실 PC/2:%_~"), 0x3fffffff, started},
      {QStringLiteral("a"), QStringLiteral("b"), 7, QDateTime()},
  };
  for (const upload::LockHolder& holder : holders) {
    SCOPED_TRACE(holder.user.toStdString());
    const QString name = holder.FolderName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9._-]+$")).match(name).hasMatch()) << qPrintable(name);
    const std::optional<upload::LockHolder> back = upload::LockHolder::FromFolderName(name);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->user, holder.user);
    EXPECT_EQ(back->host, holder.host);
    EXPECT_EQ(back->pid, holder.pid);
    EXPECT_EQ(back->started, holder.started);
    EXPECT_EQ(back->Describe(), holder.Describe());
  }
  for (const char* other : {"holder.txt", "old", "holder.a.b.notanumber.x", "holder.a.b.1", "x.a.b.1.c"}) {
    EXPECT_FALSE(upload::LockHolder::FromFolderName(QLatin1String(other))) << other;
  }
}

}  // namespace

// The upload run and version publishing against real FTP servers on loopback ports.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestEnv.h"
#include "platform/Config.h"
#include "VsftpdServer.h"
#include "ftp/modFTP.h"
#include "platform/MessageBox.h"
#include "platform/ProgressBar.h"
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

class FakeWindow final : public upload::UploadWindow {
 public:
  void AddLog(const QString& message) override { log << message; }
  void ClearLog() override { log.clear(); }
  QString UploadFolder() const override { return folder; }
  QStringList& ZipFiles() override { return zipFiles; }
  int PassiveValue() const override { return passive; }
  QString VersionText() const override { return version; }
  platform::ProgressBar& ProgressBar1(int index) override { return bars[index]; }
  void KeepPainting() override { ++paints; }

  QStringList log;
  QString folder;
  QStringList zipFiles;
  int passive = 1;
  QString version = QStringLiteral("2016-09-20");
  platform::MemoryProgressBar bars[2];
  int paints = 0;
};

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

    EXPECT_EQ(boxes_.texts(), QStringList{QStringLiteral("작업이 완료되었습니다.")});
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

// Each failure is reported where it happens, the connection is closed, and the server
// keeps what the run had done up to then.
TEST_F(UploadRunTest, failuresStopTheRunWhereTheyHappen) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QString uploadingA = QStringLiteral("  Uploading...dbPost_a.zip");
  const QString uploadingB = QStringLiteral("  Uploading...dbPost_b.zip");
  const QString swapping = QStringLiteral("  Old Backup & Renaming...");
  const QString writeFailed = QStringLiteral("FTP파일 쓰기에 실패했습니다.");
  using Server = test::FtpTestServer;
  struct Case {
    const char* name;
    QString fault;  // empty: vsftpd; otherwise the scripted server with this fault
    std::function<void(Server&, upload::ConnectionSettings&)> prepare;
    QStringList log;
    QStringList messages;
    std::function<void(Server&)> check;
  };
  const QString publishedA = kArchiveFolder + QLatin1Char('/') + a;
  const auto untouched = [&](Server& s) {
    EXPECT_EQ(s.readFile(publishedA), "published " + a.toUtf8());
    EXPECT_EQ(s.list(kArchiveFolder + QStringLiteral("/old")), QStringList());
    EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2000-01-01\r\n"));
  };
  const auto swapped = [&](Server& s) {
    EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a, b, "old"}));
    EXPECT_EQ(s.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2000-01-01\r\n"));
  };
  const QList<Case> cases = {
      {"empty archive", {},
       [&](Server&, upload::ConnectionSettings&) { addArchive(b, QByteArray()); },
       kStartLines, {b + QStringLiteral(" 파일 용량이 0 입니다.")},
       [&](Server& s) {
         untouched(s);
         EXPECT_EQ(dynamic_cast<test::VsftpdServer&>(s).connectionCount(), 0);
       }},
      {"connection refused", {},
       [](Server&, upload::ConnectionSettings& settings) { settings.port = test::FreeLoopbackPort(); },
       kStartLines, {QStringLiteral("서버 접속 실패!\r\n오류번호: 12029")}, untouched},
      {"wrong password", {},
       [](Server&, upload::ConnectionSettings& settings) { settings.password = QStringLiteral("wrong"); },
       kStartLines, {QStringLiteral("서버 접속 실패!\r\n오류번호: 12014")}, untouched},
      {"no old folder", {},
       [](Server& s, upload::ConnectionSettings&) { QDir(s.local(kArchiveFolder + QStringLiteral("/old"))).removeRecursively(); },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, QStringLiteral("  [ERR] old 이동 실패")}, {},
       [&](Server& s) {
         EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a, a + "_2", b, b + "_2"}));
         EXPECT_EQ(s.readFile(publishedA), "published " + a.toUtf8());
       }},
      {"first-time archive", {},
       [&](Server& s, upload::ConnectionSettings&) { QFile::remove(s.local(kArchiveFolder + QLatin1Char('/') + b)); },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, QStringLiteral("  [ERR] old 이동 실패")}, {},
       [&](Server& s) {
         EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a, b + "_2", "old"}));
         EXPECT_EQ(s.readFile(publishedA), QByteArray("new a"));
         EXPECT_EQ(s.list(kArchiveFolder + QStringLiteral("/old")), QStringList{a});
       }},
      {"no marker", {},
       [](Server& s, upload::ConnectionSettings&) { QFile::remove(s.local(kDownloadFolder + QLatin1Char('/') + kMarker)); },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine,
                                 QStringLiteral("  [ERR] FTP에서 버전정보를 구할수 없습니다. /public_html/download/zipcode2/ver_*.txt")},
       {QStringLiteral("FTP에서 버전정보를 구할수 없습니다. /public_html/download/zipcode2/ver_*.txt")}, swapped},
      {"marker rename refused", {},
       [](Server& s, upload::ConnectionSettings&) { s.makeFolder(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")); },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine, QStringLiteral("  [ERR] 버전파일명 이름변경 실패!")},
       {QStringLiteral("버전파일명 이름변경 실패!")},
       [&](Server& s) {
         swapped(s);
         EXPECT_TRUE(s.exists(kDownloadFolder + QLatin1Char('/') + kMarker));
       }},
      {"version.txt refused", {},
       [](Server& s, upload::ConnectionSettings&) {
         QFile::remove(s.local(kDownloadFolder + QStringLiteral("/version.txt")));
         s.makeFolder(kDownloadFolder + QStringLiteral("/version.txt"));
       },
       kStartLines + QStringList{uploadingA, uploadingB, swapping, kVersionLine, QStringLiteral("  [ERR] 버전파일 업로드 실패!version.txt")},
       {QStringLiteral("FTP서버에 파일저장 준비중 오류가 발생했습니다.\r\n존재하는 경로인지 확인바랍니다.\r\n\r\n오류번호: 12003"),
        QStringLiteral("버전파일 업로드 실패!version.txt")},
       [&](Server& s) {
         EXPECT_TRUE(s.exists(kDownloadFolder + QStringLiteral("/ver_2016_09_20.txt")));  // renamed before the upload
         EXPECT_EQ(QFile(localVersionFile()).size(), 12);  // the local copy stays
       }},
      {"final rename refused", QStringLiteral("refuse-rename:*_2"), {},
       kStartLines + QStringList{uploadingA, uploadingB, swapping, QStringLiteral("  [ERR] _2제거실패")}, {},
       [&](Server& s) {
         EXPECT_EQ(s.list(kArchiveFolder), (QStringList{a + "_2", b, b + "_2", "old"}));
         EXPECT_EQ(s.list(kArchiveFolder + QStringLiteral("/old")), QStringList{a});
       }},
      {"server dies mid-upload", QStringLiteral("kill-after:300000"), {},
       kStartLines + QStringList{uploadingA}, {writeFailed, QStringLiteral("업로드 실패! ") + a}, untouched},
      {"server stalls mid-upload", QStringLiteral("stall-after:300000"),
       [&](Server&, upload::ConnectionSettings&) { user_.env().set("LOFTWING_FTP_TIMEOUT", QStringLiteral("2")); },
       kStartLines + QStringList{uploadingA}, {writeFailed, QStringLiteral("업로드 실패! ") + a}, untouched},
      {"data connection reset", QStringLiteral("reset-after:300000"), {},
       kStartLines + QStringList{uploadingA}, {writeFailed, QStringLiteral("업로드 실패! ") + a},
       [&](Server& s) {
         untouched(s);
         EXPECT_TRUE(test::WaitUntil([&] { return s.log().contains(QStringLiteral("DISCONNECT")); }, 10000))
             << qPrintable(s.log());
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(window_.folder).removeRecursively();
    QDir().mkpath(window_.folder);
    QFile::remove(localVersionFile());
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
    if (c.prepare) c.prepare(*server, settings);
    boxes_.clear();

    run(settings);

    EXPECT_EQ(window_.log, c.log);
    EXPECT_EQ(boxes_.texts(), c.messages);
    EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
    c.check(*server);
  }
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
      {"", "ver_.txt", "\r\n", true},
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

}  // namespace

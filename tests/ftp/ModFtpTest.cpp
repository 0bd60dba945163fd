// The FTP module against a real vsftpd on a loopback port.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <signal.h>

#include <functional>
#include <memory>

#include "TestEnv.h"
#include "VsftpdServer.h"
#include "ftp/modFTP.h"
#include "platform/MessageBox.h"
#include "platform/ProgressBar.h"

// Readable failure output for Qt texts.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
static void PrintTo(const QByteArray& bytes, std::ostream* out) {
  *out << '"' << (bytes.size() > 200 ? bytes.left(200).toStdString() + "..." : bytes.toStdString()) << '"';
}

using namespace loftwing;
using loftwing::test::kFtpPassword;
using loftwing::test::kFtpUser;

namespace {

// Keeps what a progress bar was told: how often its value was set, how often it started
// over at 0, and the highest value it reached.
class RecordingBar final : public platform::ProgressBar {
 public:
  float Max() const override { return max_; }
  void SetMax(float max) override { max_ = max; }
  float Value() const override { return value_; }
  void SetValue(float value) override {
    if (sets > 0 && value == 0.0F && value_ > 0.0F) ++restarts;
    value_ = value;
    highest = std::max(highest, value);
    ++sets;
  }
  long sets = 0;
  long restarts = 0;
  float highest = 0.0F;

 private:
  float max_ = 77.0F;  // not a value the upload would choose
  float value_ = 5.0F;
};

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(static_cast<quint32>(size));
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>(generator.generate() & 0xff);
  return bytes;
}

const QString kDb = QStringLiteral("/public_html/download/zipcode2/db");

class ModFtpTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!server_.start()) GTEST_SKIP() << qPrintable(server_.reason());
    ASSERT_TRUE(server_.makeFolder(kDb + QStringLiteral("/old")));
  }
  void TearDown() override { ftp::FTP_Close(); }

  bool open(int passive = 1) {
    return ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, server_.port(), passive);
  }
  QString localFile(const QString& name, const QByteArray& content) {
    const QString path = user_.home() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
    return path;
  }

  test::TempUser user_;
  test::VsftpdServer server_;
  platform::MessageBoxRecorder boxes_;
};

TEST_F(ModFtpTest, passiveValueChoosesTheDataConnection) {
  const struct {
    int value;
    quint32 flags;
    const char* command;  // what the client sends to set up the data connection
  } cases[] = {{1, ftp::inet::kFlagPassive, "\"PASV\""}, {0, 0, "\"EPRT"}, {2, 0, "\"EPRT"}};
  const QString local = localFile(QStringLiteral("a.bin"), "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const qsizetype before = server_.log().count(QLatin1String(c.command));
    ASSERT_TRUE(open(c.value));
    EXPECT_NE(ftp::hInternet, 0u);
    EXPECT_EQ(ftp::inet::ConnectionFlags(ftp::hConnect), c.flags);
    ASSERT_TRUE(ftp::FTP_UPLoad(local, kDb, QStringLiteral("a.bin"), nullptr));
    EXPECT_GT(server_.log().count(QLatin1String(c.command)), before);
    ftp::FTP_Close();
    EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
  }
  EXPECT_EQ(server_.readFile(kDb + QStringLiteral("/a.bin")), QByteArray("abc"));
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

TEST_F(ModFtpTest, failedOpenShowsTheServerMessageAndLeavesNothingOpen) {
  const quint16 nothingListens = test::FreeLoopbackPort();
  const struct {
    const char* name;
    QString host;
    quint16 port;
    QString password;
    const char* code;
  } cases[] = {
      {"refused", QStringLiteral("127.0.0.1"), nothingListens, kFtpPassword, "12029"},
      {"unresolvable", QStringLiteral("no-such-host.invalid"), 21, kFtpPassword, "12007"},
      {"wrong password", QStringLiteral("127.0.0.1"), server_.port(), QStringLiteral("wrong"), "12014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    EXPECT_FALSE(ftp::FTP_Open(c.host, kFtpUser, c.password, c.port, 1));
    ASSERT_EQ(boxes_.calls().size(), 1);
    EXPECT_EQ(boxes_.calls()[0].text, QStringLiteral("서버 접속 실패!\r\n오류번호: ") + QLatin1String(c.code));
    EXPECT_EQ(boxes_.calls()[0].icon, platform::MsgIcon::Warning);
    EXPECT_EQ(boxes_.calls()[0].caption, QStringLiteral("Loftwing"));
    EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
    ftp::FTP_Close();  // closes nothing, says nothing
    EXPECT_EQ(boxes_.calls().size(), 1);
  }
}

TEST_F(ModFtpTest, uploadCountsFullBlocksAndStoresEveryByte) {
  const struct {
    qint64 size;
    long steps;       // progress steps after the initial 0
    float max;        // 77: left as it was
    float finalValue;
    long restarts;
  } cases[] = {
      {0, 0, 77, 0, 0},
      {1023, 0, 77, 0, 0},
      {1024, 1, 1, 1, 0},
      {1025, 1, 1, 1, 0},
      {40 * 1024 * 1024, 40960, 32767, 8192, 1},  // past the cap the bar starts over once
  };
  ASSERT_TRUE(open());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QByteArray content = randomBytes(c.size);
    const QString name = QStringLiteral("dbPost_%1.zip").arg(c.size);
    RecordingBar bar;
    ASSERT_TRUE(ftp::FTP_UPLoad(localFile(name, content), kDb, name + QStringLiteral("_2"), &bar));
    EXPECT_EQ(server_.readFile(kDb + QLatin1Char('/') + name + QStringLiteral("_2")), content);
    EXPECT_EQ(bar.sets, 1 + c.steps);
    EXPECT_EQ(bar.Max(), c.max);
    EXPECT_EQ(bar.Value(), c.finalValue);
    EXPECT_EQ(bar.restarts, c.restarts);
    if (c.size > 32767 * 1024) {
      EXPECT_EQ(bar.highest, 32767.0F);
    }
  }
  EXPECT_TRUE(boxes_.calls().isEmpty());
  EXPECT_EQ(server_.connectionCount(), 1);
}

TEST_F(ModFtpTest, uploadNamesTheRemoteFileAfterTheLocalOneWhenNoNameIsGiven) {
  ASSERT_TRUE(open());
  const QString folder = QStringLiteral("/public_html/download/zipcode2");
  ASSERT_TRUE(ftp::FTP_UPLoad(localFile(QStringLiteral("version.txt"), "2016-09-20\r\n"), folder, {}, nullptr));
  EXPECT_EQ(server_.readFile(folder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));

  const qsizetype stores = server_.log().count(QStringLiteral("STOR"));
  EXPECT_FALSE(ftp::FTP_UPLoad(QStringLiteral("version.txt"), folder, {}, nullptr));
  ASSERT_EQ(boxes_.calls().size(), 1);
  EXPECT_EQ(boxes_.calls()[0].text, QStringLiteral("파일명을 알수 없습니다."));
  EXPECT_EQ(boxes_.calls()[0].caption, QStringLiteral("FTP Upload"));
  EXPECT_EQ(boxes_.calls()[0].icon, platform::MsgIcon::None);
  EXPECT_EQ(server_.log().count(QStringLiteral("STOR")), stores);  // nothing was sent
}

TEST_F(ModFtpTest, uploadFailuresAreShownWithTheirNumbers) {
  ASSERT_TRUE(open());
  // A folder that does not exist on the server.
  EXPECT_FALSE(ftp::FTP_UPLoad(localFile(QStringLiteral("x.zip"), "x"), QStringLiteral("/no/such/folder"),
                               QStringLiteral("x.zip"), nullptr));
  // A local file that is not there: the server has already opened the remote file.
  EXPECT_FALSE(ftp::FTP_UPLoad(user_.home() + QStringLiteral("/missing.zip"), kDb, QStringLiteral("m.zip_2"),
                               nullptr));
  ASSERT_EQ(boxes_.calls().size(), 2);
  EXPECT_EQ(boxes_.calls()[0].text,
            QStringLiteral("FTP서버에 파일저장 준비중 오류가 발생했습니다.\r\n존재하는 경로인지 확인바랍니다."
                           "\r\n\r\n오류번호: 12003"));
  EXPECT_EQ(boxes_.calls()[0].icon, platform::MsgIcon::Warning);
  EXPECT_EQ(boxes_.calls()[1].text,
            QStringLiteral("Error 53 (File not found) in procedure FTP_UPLoad of Module modFTP"));
  EXPECT_EQ(boxes_.calls()[1].icon, platform::MsgIcon::None);
  EXPECT_TRUE(server_.exists(kDb + QStringLiteral("/m.zip_2")));
  EXPECT_EQ(server_.readFile(kDb + QStringLiteral("/m.zip_2")), QByteArray());

  // The connection is still good for the next upload.
  EXPECT_TRUE(ftp::FTP_UPLoad(localFile(QStringLiteral("y.zip"), "y"), kDb, QStringLiteral("y.zip"), nullptr));
  EXPECT_EQ(server_.connectionCount(), 1);
}

TEST_F(ModFtpTest, findFileListsTheFolderAndKeepsTheServersOrder) {
  const QString folder = QStringLiteral("/public_html/download/zipcode2");
  for (const char* name : {"ver_2016_08_01.txt", "ver_2016_07_01.txt", "version.txt", "ver_x.zip"}) {
    ASSERT_TRUE(server_.writeFile(folder + QLatin1Char('/') + QLatin1String(name), "v"));
  }
  ASSERT_TRUE(open());
  EXPECT_EQ(ftp::FTP_FindFile(folder + QStringLiteral("/ver_*.txt")), QStringLiteral("ver_2016_07_01.txt"));
  EXPECT_EQ(ftp::inet::FoundNames(ftp::hFind),
            (QList<QByteArray>{"ver_2016_07_01.txt", "ver_2016_08_01.txt"}));
  EXPECT_EQ(ftp::FTP_FindFile(folder + QStringLiteral("/ver_2016_0?_01.txt")), QStringLiteral("ver_2016_07_01.txt"));
  EXPECT_EQ(ftp::FTP_FindFile(folder + QStringLiteral("/VER_*.txt")), QString());  // the server's names are case-sensitive
  EXPECT_EQ(ftp::FTP_FindFile(folder + QStringLiteral("/none_*.txt")), QString());
  EXPECT_EQ(ftp::hFind, 0u);
  EXPECT_EQ(ftp::FTP_FindFile(QStringLiteral("/no/such/folder/ver_*.txt")), QString());

  // After a search the connection takes a rename and an upload, as version publishing does.
  EXPECT_NE(ftp::FTP_FindFile(folder + QStringLiteral("/ver_*.txt")), QString());
  EXPECT_TRUE(ftp::FTP_Rename(folder + QStringLiteral("/ver_2016_07_01.txt"), folder + QStringLiteral("/ver_2016_09_20.txt")));
  EXPECT_TRUE(ftp::FTP_UPLoad(localFile(QStringLiteral("version.txt"), "2016-09-20\r\n"), folder, {}, nullptr));
  EXPECT_TRUE(server_.exists(folder + QStringLiteral("/ver_2016_09_20.txt")));
  EXPECT_EQ(server_.connectionCount(), 1);
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

TEST_F(ModFtpTest, renameReportsTheServersAnswerAndKeepsTheConnection) {
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
    ASSERT_TRUE(server_.writeFile(kDb + QLatin1Char('/') + QLatin1String(name), name));
  }
  ASSERT_TRUE(open());
  const struct {
    const char* from;
    const char* to;
    bool accepted;
  } cases[] = {
      {"/a.zip", "/old/a.zip", true},           // into an existing sub-folder: moved
      {"/b.zip", "/missing/b.zip", false},      // into a missing sub-folder
      {"/nothing.zip", "/old/nothing.zip", false},
      {"/b.zip", "/c.zip", true},               // onto an existing name: this server replaces it
      {"/c.zip", "/c.zip", true},               // onto its own name: this server accepts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(ftp::FTP_Rename(kDb + QLatin1String(c.from), kDb + QLatin1String(c.to)), c.accepted);
  }
  EXPECT_EQ(server_.list(kDb), (QStringList{"c.zip", "old"}));
  EXPECT_EQ(server_.readFile(kDb + QStringLiteral("/c.zip")), QByteArray("b.zip"));
  EXPECT_EQ(server_.readFile(kDb + QStringLiteral("/old/a.zip")), QByteArray("a.zip"));

  // Refused renames left the one control connection usable.
  EXPECT_TRUE(ftp::FTP_UPLoad(localFile(QStringLiteral("d.zip"), "d"), kDb, QStringLiteral("d.zip"), nullptr));
  EXPECT_EQ(server_.connectionCount(), 1);
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

// Sizes are 64-bit: an archive of more than 2 GiB arrives whole.
TEST_F(ModFtpTest, uploadOfMoreThanTwoGibibytes) {
  const qint64 size = (qint64{2} << 30) + 1025;
  const qint64 needed = size + (qint64{256} << 20);
  const QStorageInfo serverDisk(server_.local(kDb));
  if (serverDisk.bytesAvailable() < needed) {
    GTEST_SKIP() << "needs " << needed / (1 << 20) << " MiB free for the server's copy, "
                 << serverDisk.bytesAvailable() / (1 << 20) << " MiB available";
  }
  // A sparse local file with marks around the 2 GiB boundary and at the end.
  const QString local = user_.home() + QStringLiteral("/dbPost_big.zip");
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const qint64 marks[] = {0, (qint64{2} << 30) - 3, size - 4};
  for (qint64 at : marks) {
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write("MARK", 4), 4);
  }
  ASSERT_TRUE(file.resize(size));
  file.close();

  ASSERT_TRUE(open());
  RecordingBar bar;
  ASSERT_TRUE(ftp::FTP_UPLoad(local, kDb, QStringLiteral("dbPost_big.zip_2"), &bar));
  QFile copy(server_.local(kDb + QStringLiteral("/dbPost_big.zip_2")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.size(), size);
  for (qint64 at : marks) {
    ASSERT_TRUE(copy.seek(at));
    EXPECT_EQ(copy.read(4), QByteArray("MARK")) << at;
  }
  const qint64 blocks = size / 1024;
  EXPECT_EQ(bar.sets, 1 + blocks);
  EXPECT_EQ(bar.Max(), 32767.0F);
  EXPECT_EQ(bar.Value(), static_cast<float>(blocks % 32768));
  EXPECT_EQ(bar.restarts, blocks / 32768);
  copy.remove();
}

// An upload that continues a partial remote file appends the rest; the bar starts where
// the blocks already on the server put it.
TEST_F(ModFtpTest, uploadContinuesAPartialRemoteFile) {
  const QByteArray content = randomBytes(5000);
  const QString local = localFile(QStringLiteral("dbPost_r.zip"), content);
  const QString remote = kDb + QStringLiteral("/dbPost_r.zip_2");
  ASSERT_TRUE(server_.writeFile(remote, content.left(2100)));
  ASSERT_TRUE(open());
  RecordingBar bar;
  ASSERT_TRUE(ftp::FTP_UPLoad(local, kDb, QStringLiteral("dbPost_r.zip_2"), &bar, 2100));
  EXPECT_EQ(server_.readFile(remote), content);
  EXPECT_TRUE(server_.log().contains(QStringLiteral("\"APPE ")));
  EXPECT_EQ(bar.Max(), 4.0F);
  EXPECT_EQ(bar.Value(), 4.0F);
  EXPECT_EQ(bar.sets, 3);  // set to 2 blocks at the start, then two steps

  // A local file shorter than what the server holds cannot be continued.
  EXPECT_FALSE(ftp::FTP_UPLoad(local, kDb, QStringLiteral("dbPost_r.zip_2"), nullptr, 6000));
  ASSERT_EQ(boxes_.calls().size(), 1);
  EXPECT_EQ(boxes_.calls()[0].text, QStringLiteral("Error 63 (Bad record number) in procedure FTP_UPLoad of Module modFTP"));
  EXPECT_EQ(server_.readFile(remote), content);
}

// A path with a control character is refused before anything is sent: a line break
// would otherwise end the command and smuggle in one of its own.
TEST_F(ModFtpTest, controlCharactersNeverTravelInACommand) {
  ASSERT_TRUE(server_.writeFile(kDb + QStringLiteral("/a.zip"), "a"));
  const QString local = localFile(QStringLiteral("v.txt"), "v");
  ASSERT_TRUE(open());
  const QMap<QString, QByteArray> before = server_.tree();
  const qsizetype commandsBefore = server_.log().count(QStringLiteral("FTP command"));
  QStringList names;
  QByteArray content;
  qint64 size = 0;
  const struct {
    const char* call;
    std::function<bool(const QString& bad)> run;
  } calls[] = {
      {"FTP_UPLoad", [&](const QString& bad) { return ftp::FTP_UPLoad(local, kDb, bad, nullptr); }},
      {"FTP_UPLoad folder", [&](const QString& bad) { return ftp::FTP_UPLoad(local, kDb + bad, QStringLiteral("x"), nullptr); }},
      {"FTP_Rename from", [&](const QString& bad) { return ftp::FTP_Rename(kDb + QLatin1Char('/') + bad, kDb + QStringLiteral("/b.zip")); }},
      {"FTP_Rename to", [&](const QString& bad) { return ftp::FTP_Rename(kDb + QStringLiteral("/a.zip"), kDb + QLatin1Char('/') + bad); }},
      {"FTP_FindFile", [&](const QString& bad) { return !ftp::FTP_FindFile(kDb + QLatin1Char('/') + bad + QStringLiteral("*")).isEmpty(); }},
      {"FTP_ListFolder", [&](const QString& bad) { return ftp::FTP_ListFolder(kDb + bad, &names); }},
      {"FTP_FileSize", [&](const QString& bad) {
         return ftp::FTP_FileSize(kDb + QLatin1Char('/') + bad, &size) != ftp::inet::SizeResult::Failed;
       }},
      {"FTP_ReadFile", [&](const QString& bad) { return ftp::FTP_ReadFile(kDb + QLatin1Char('/') + bad, &content, 100); }},
  };
  const QString bads[] = {QStringLiteral("a.zip\r\nDELE a.zip"), QStringLiteral("a.zip\nNOOP"),
                          QStringLiteral("a\x01.zip"), QStringLiteral("a\x7f.zip"), QStringLiteral("\t")};
  for (const auto& call : calls) {
    for (const QString& bad : bads) {
      SCOPED_TRACE(std::string(call.call) + " " + bad.toStdString());
      boxes_.clear();
      EXPECT_FALSE(call.run(bad));
      EXPECT_EQ(ftp::inet::GetLastError(), ftp::inet::kErrInvalidUrl);
      if (QLatin1String(call.call).startsWith(QLatin1String("FTP_UPLoad"))) {
        ASSERT_EQ(boxes_.calls().size(), 1);
        EXPECT_EQ(boxes_.calls()[0].text,
                  QStringLiteral("FTP서버에 파일저장 준비중 오류가 발생했습니다.\r\n존재하는 경로인지 확인바랍니다."
                                 "\r\n\r\n오류번호: 12005"));
        EXPECT_EQ(boxes_.calls()[0].icon, platform::MsgIcon::Warning);
      } else {
        EXPECT_TRUE(boxes_.calls().isEmpty());
      }
    }
  }
  EXPECT_EQ(server_.tree(), before);
  EXPECT_EQ(server_.log().count(QStringLiteral("FTP command")), commandsBefore) << qPrintable(server_.log());
  // The connection is as good as before.
  EXPECT_TRUE(ftp::FTP_Rename(kDb + QStringLiteral("/a.zip"), kDb + QStringLiteral("/b.zip")));
  EXPECT_EQ(server_.connectionCount(), 1);
}

// A missing folder and an empty one are told apart; sizes and small files are read back.
TEST_F(ModFtpTest, listingSizeAndReadBack) {
  ASSERT_TRUE(server_.writeFile(kDb + QStringLiteral("/a.zip"), "12345"));
  ASSERT_TRUE(open());
  QStringList names{QStringLiteral("stale")};
  EXPECT_TRUE(ftp::FTP_ListFolder(kDb + QStringLiteral("/old"), &names));
  EXPECT_EQ(names, QStringList());
  EXPECT_TRUE(ftp::FTP_ListFolder(kDb, &names));
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral("a.zip"), QStringLiteral("old")}));
  EXPECT_FALSE(ftp::FTP_ListFolder(kDb + QStringLiteral("/missing"), &names));
  EXPECT_FALSE(ftp::FTP_ListFolder(kDb + QStringLiteral("/a.zip"), &names));

  qint64 size = -1;
  EXPECT_EQ(ftp::FTP_FileSize(kDb + QStringLiteral("/a.zip"), &size), ftp::inet::SizeResult::Known);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(ftp::FTP_FileSize(kDb + QStringLiteral("/none.zip"), &size), ftp::inet::SizeResult::Failed);
  QByteArray content;
  EXPECT_TRUE(ftp::FTP_ReadFile(kDb + QStringLiteral("/a.zip"), &content, 100));
  EXPECT_EQ(content, QByteArray("12345"));
  EXPECT_FALSE(ftp::FTP_ReadFile(kDb + QStringLiteral("/none.zip"), &content, 100));
  // Every refusal left the one connection usable.
  EXPECT_TRUE(ftp::FTP_Rename(kDb + QStringLiteral("/a.zip"), kDb + QStringLiteral("/old/a.zip")));
  EXPECT_EQ(server_.connectionCount(), 1);
  // A file longer than the caller takes is refused too; FTP has no way to stop a transfer
  // short but to drop its connection, so the next call logs in again.
  EXPECT_FALSE(ftp::FTP_ReadFile(kDb + QStringLiteral("/old/a.zip"), &content, 4));
  EXPECT_TRUE(ftp::FTP_ReadFile(kDb + QStringLiteral("/old/a.zip"), &content, 5));
  EXPECT_EQ(content, QByteArray("12345"));
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

// The local file fails in the middle of a transfer (it is cut short while it is sent):
// the routine's run-time error, and the connection stays usable.
TEST_F(ModFtpTest, localReadFailureInTheMiddleOfATransfer) {
  const QString local = localFile(QStringLiteral("dbPost_cut.zip"), randomBytes(32 << 20));
  class CuttingBar final : public platform::ProgressBar {
   public:
    explicit CuttingBar(QString path) : path_(std::move(path)) {}
    float Max() const override { return max_; }
    void SetMax(float max) override { max_ = max; }
    float Value() const override { return value_; }
    void SetValue(float value) override {
      value_ = value;
      if (value >= 1.0F && !cut_) cut_ = QFile::resize(path_, 4096);
    }
    bool cut_ = false;

   private:
    QString path_;
    float max_ = 0.0F;
    float value_ = 0.0F;
  } bar(local);
  ASSERT_TRUE(open());
  EXPECT_FALSE(ftp::FTP_UPLoad(local, kDb, QStringLiteral("dbPost_cut.zip_2"), &bar));
  EXPECT_TRUE(bar.cut_);
  ASSERT_EQ(boxes_.calls().size(), 1);
  EXPECT_EQ(boxes_.calls()[0].text, QStringLiteral("Error 62 (Input past end of file) in procedure FTP_UPLoad of Module modFTP"));
  EXPECT_EQ(boxes_.calls()[0].icon, platform::MsgIcon::None);
  EXPECT_LT(QFile(server_.local(kDb + QStringLiteral("/dbPost_cut.zip_2"))).size(), qint64{32} << 20);
  EXPECT_TRUE(ftp::FTP_UPLoad(localFile(QStringLiteral("y.zip"), "y"), kDb, QStringLiteral("y.zip"), nullptr));
  EXPECT_EQ(server_.connectionCount(), 1);
}

class ScriptedServerTest : public testing::Test {
 protected:
  void TearDown() override { ftp::FTP_Close(); }
  test::TempUser user_;
  platform::MessageBoxRecorder boxes_;
};

// A server that does not sort its listings: the first match is the server's first, not
// the alphabetically first.
TEST_F(ScriptedServerTest, findFileKeepsTheOrderOfAnUnsortedServer) {
  test::ScriptedFtpServer server(QString{});
  if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
  const QString folder = QStringLiteral("/public_html/download/zipcode2");
  ASSERT_TRUE(server.makeFolder(folder));
  for (int i = 1; i <= 9; ++i) {
    ASSERT_TRUE(server.writeFile(folder + QStringLiteral("/ver_2016_0%1_01.txt").arg(i), "v"));
  }
  ASSERT_TRUE(server.writeFile(folder + QStringLiteral("/version.txt"), "v"));
  // The order the server lists in is the file system's.
  QList<QByteArray> serverOrder;
  for (const QString& name : QDir(server.local(folder)).entryList(QDir::Files, QDir::Unsorted)) {
    if (name.startsWith(QStringLiteral("ver_"))) serverOrder << name.toUtf8();
  }
  QList<QByteArray> sorted = serverOrder;
  std::sort(sorted.begin(), sorted.end());
  if (serverOrder == sorted) GTEST_SKIP() << "this file system lists the names sorted; the test would show nothing";

  ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, server.port(), 1));
  EXPECT_EQ(ftp::FTP_FindFile(folder + QStringLiteral("/ver_*.txt")), QString::fromUtf8(serverOrder.first()));
  EXPECT_EQ(ftp::inet::FoundNames(ftp::hFind), serverOrder);
}

// A folder listed by its path is read on the control connection where the server answers
// STAT with a path in the long form, whatever it puts before each line; a server that
// does not (no such command, its own status instead, the DOS form) is listed over a data
// connection alike, and asked STAT only once.
TEST_F(ScriptedServerTest, listingByPathOnTheControlConnectionOrOverData) {
  const struct {
    const char* fault;
    bool onControl;
    bool sizesTold;
  } cases[] = {{"", true, true},
               {"stat-prefixed", true, true},
               {"stat-status", false, true},
               {"no-stat", false, true},
               {"dos-list", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.fault ? c.fault : "STAT answered");
    test::ScriptedFtpServer server(QString::fromLatin1(c.fault));
    if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
    ASSERT_TRUE(server.makeFolder(kDb + QStringLiteral("/old")));
    ASSERT_TRUE(server.writeFile(kDb + QStringLiteral("/dbPost_a.zip"), "12345"));
    ASSERT_TRUE(server.writeFile(kDb + QStringLiteral("/with blank.zip"), "1234567"));
    ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, server.port(), 1));
    const QMap<QString, qint64> expected{{QStringLiteral("dbPost_a.zip"), c.sizesTold ? 5 : -1},
                                         {QStringLiteral("with blank.zip"), c.sizesTold ? 7 : -1},
                                         {QStringLiteral("old"), -1}};
    for (int round = 0; round < 2; ++round) {
      QStringList names;
      QList<qint64> sizes;
      ASSERT_EQ(ftp::FTP_ListFolderSizes(kDb, &names, &sizes, false), ftp::inet::ListResult::Listed);
      ASSERT_EQ(names.size(), sizes.size());
      QMap<QString, qint64> listed;
      for (qsizetype i = 0; i < names.size(); ++i) listed[names[i]] = sizes[i];
      EXPECT_EQ(listed, expected);
    }
    QStringList names;
    ASSERT_EQ(ftp::FTP_ReadFolder(kDb, &names, false), ftp::inet::ListResult::Listed);
    names.sort();
    EXPECT_EQ(names, QStringList(expected.keys()));
    const QString log = server.log();
    EXPECT_EQ(log.count(QStringLiteral("> PASV")) == 0, c.onControl) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("> STAT ")), c.onControl ? 3 : 1) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("> USER ")), 1) << qPrintable(log);
    ftp::FTP_Close();
  }
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

// A folder whose listing is too long to come on the control connection is listed whole
// over a data connection instead (after a new login: the reply was cut).
TEST_F(ScriptedServerTest, aLongListingComesOverADataConnection) {
  test::ScriptedFtpServer server(QString{});
  if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
  ASSERT_TRUE(server.makeFolder(kDb));
  constexpr int kFiles = 4000;  // some 90 bytes a line: about 350 KiB
  for (int i = 0; i < kFiles; ++i) {
    QFile file(server.local(kDb + QStringLiteral("/dbPost_%1_a_name_long_enough_to_fill_a_listing.zip").arg(i)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(i % 7, 'x')), i % 7);
  }
  ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, server.port(), 1));
  QStringList names;
  QList<qint64> sizes;
  ASSERT_EQ(ftp::FTP_ListFolderSizes(kDb, &names, &sizes, false), ftp::inet::ListResult::Listed);
  ASSERT_EQ(names.size(), kFiles);
  ASSERT_EQ(sizes.size(), kFiles);
  for (qsizetype i = 0; i < names.size(); ++i) {
    const int n = names[i].section(QLatin1Char('_'), 1, 1).toInt();
    EXPECT_EQ(sizes[i], n % 7) << qPrintable(names[i]);
  }
  const QString log = server.log();
  EXPECT_EQ(log.count(QStringLiteral("> LIST ")), 1);
  EXPECT_EQ(log.count(QStringLiteral("> USER ")), 2);
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

// A server that stopped answering cannot hold FTP_Close for a whole time-out, and the
// wait hook (the window's painting) keeps running meanwhile.
TEST_F(ScriptedServerTest, closeDoesNotWaitForASilentServer) {
  user_.env().set("LOFTWING_FTP_TIMEOUT", QStringLiteral("60"));
  test::ScriptedFtpServer server(QString{});
  if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
  ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, server.port(), 1));
  const auto pid = static_cast<pid_t>(server.processId());
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int paints = 0;
  const ftp::inet::WaitHook previous = ftp::FTP_SetWaitHook([&paints] { ++paints; });
  QElapsedTimer timer;
  timer.start();
  ftp::FTP_Close();
  const qint64 elapsed = timer.elapsed();
  ftp::FTP_SetWaitHook(previous);
  kill(pid, SIGCONT);
  EXPECT_LT(elapsed, 20000);  // a few seconds, with generous slack for a loaded machine
  EXPECT_GT(paints, 0);
  EXPECT_EQ(ftp::hInternet | ftp::hConnect | ftp::hFind, 0u);
  EXPECT_TRUE(boxes_.calls().isEmpty());
}

}  // namespace

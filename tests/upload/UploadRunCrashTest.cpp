// A run cut off after any command (the program killed, or the network cut) is finished
// by the next press, with every backup kept and nothing that arrived sent again. The
// program is the upload run in a process of its own (upload_run_driver); the scripted
// FTP server stops or cuts at the chosen command.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <signal.h>

#include "TestEnv.h"
#include "VsftpdServer.h"
#include "upload/RunJournal.h"
#include "upload/UploadRun.h"

static void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[';
  for (const QString& text : texts) *out << "\n  \"" << text.toStdString() << '"';
  *out << " ]";
}

using namespace loftwing;
using upload::kArchiveFolder;
using upload::kDownloadFolder;

namespace {

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(static_cast<quint32>(size));
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>(generator.generate() & 0xff);
  return bytes;
}

// Bytes the server received into `name`, over every transfer it logged.
qint64 bytesReceived(const QString& serverLog, const QString& name) {
  qint64 total = 0;
  const QRegularExpression line(QStringLiteral("^TRANSFER (STOR|APPE) %1 (\\d+) ").arg(QRegularExpression::escape(name)),
                                QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(serverLog); it.hasNext();) total += it.next().captured(2).toLongLong();
  return total;
}

class UploadRunCrashTest : public testing::Test {
 protected:
  // One press of the Upload button in a process of its own; its output so far.
  void press(QProcess& program) {
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(test::BuiltProgram(QStringLiteral("upload_run_driver")), {folder_, QStringLiteral("2016-09-20")});
    ASSERT_TRUE(program.waitForStarted(30000)) << qPrintable(program.errorString());
  }
  QString finish(QProcess& program) {
    EXPECT_TRUE(program.waitForFinished(180000)) << "the run did not end";
    return QString::fromUtf8(program.readAll());
  }

  test::TempUser user_;
  QString folder_ = user_.dataRoot() + QStringLiteral("/도로명주소/upload");
};

TEST_F(UploadRunCrashTest, nextPressFinishesARunCutOffAfterAnyCommand) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  // Large enough that a cut after 1 MiB strikes in the middle of the first archive.
  const QByteArray contentA = randomBytes((3 << 20) + 11);
  const QByteArray contentB = randomBytes((1 << 20) + 7);
  ASSERT_TRUE(QDir().mkpath(folder_));
  for (const auto& [name, content] : {std::pair{a, contentA}, std::pair{b, contentB}}) {
    QFile file(folder_ + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  // The commands of a run with two archives, in order: the uploads of a and b, for each
  // archive the backup move (RNFR, RNTO) and the final rename (RNFR, RNTO), the marker
  // rename, and the upload of version.txt; and once in the middle of a's upload.
  const struct {
    const char* point;
    const char* at;  // VERB:N, or the bytes of the first upload
  } points[] = {
      {"mid-upload of a", nullptr},   {"STOR a", "STOR:1"},          {"STOR b", "STOR:2"},
      {"RNFR a (backup)", "RNFR:1"},  {"RNTO a (backup)", "RNTO:1"}, {"RNFR a_2", "RNFR:2"},
      {"RNTO a (final)", "RNTO:2"},   {"RNFR b (backup)", "RNFR:3"}, {"RNTO b (backup)", "RNTO:3"},
      {"RNFR b_2", "RNFR:4"},         {"RNTO b (final)", "RNTO:4"},  {"RNFR marker", "RNFR:5"},
      {"RNTO marker", "RNTO:5"},      {"STOR version.txt", "STOR:3"},
  };
  for (const bool kill : {true, false}) {
    for (const auto& p : points) {
      const std::string trace = std::string(kill ? "killed" : "network cut") + " after " + p.point;
      SCOPED_TRACE(trace);
      upload::RunJournal::Remove();
      QString fault;
      if (kill) {
        fault = p.at ? QStringLiteral("hold-reply:") + QLatin1String(p.at) : QStringLiteral("hold-after:1048576");
      } else {
        fault = p.at ? QStringLiteral("reset-reply:") + QLatin1String(p.at) : QStringLiteral("reset-after:1048576");
      }
      test::ScriptedFtpServer server(fault);
      if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
      ASSERT_TRUE(server.makePublishedSet({a, b}, QStringLiteral("ver_2016_08_01.txt")));
      test::ScopedEnv env("LOFTWING_FTP_HOST", server.hostSetting());

      QProcess first;
      press(first);
      if (kill) {
        ASSERT_TRUE(test::WaitUntil([&] { return server.log().contains(QStringLiteral("HELD")); }, 120000, &first))
            << "the server never reached the point\n" << qPrintable(server.log()) << qPrintable(QString::fromUtf8(first.readAll()));
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        first.waitForFinished(30000);
        ASSERT_TRUE(server.release());
      } else {
        const QString output = finish(first);
        EXPECT_FALSE(output.contains(QStringLiteral("작업이 완료되었습니다."))) << qPrintable(output);
        EXPECT_TRUE(server.log().contains(QStringLiteral("FAULT"))) << qPrintable(server.log());
      }
      EXPECT_TRUE(QFile::exists(upload::RunJournal::Path()));

      QProcess second;
      press(second);
      const QString output = finish(second);
      const QStringList boxes = output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
      EXPECT_EQ(boxes, QStringList{QStringLiteral("BOX none 작업이 완료되었습니다.")}) << qPrintable(output);
      EXPECT_TRUE(output.contains(QStringLiteral("LOG   이전에 끊긴 작업을 이어서 합니다."))) << qPrintable(output);

      EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + a), contentA);
      EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + b), contentB);
      EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + a), "published " + a.toUtf8());
      EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + b), "published " + b.toUtf8());
      EXPECT_EQ(server.list(kArchiveFolder), (QStringList{a, b, QStringLiteral("old")}));
      EXPECT_EQ(server.list(kDownloadFolder), (QStringList{QStringLiteral("db"), QStringLiteral("ver_2016_09_20.txt"),
                                                           QStringLiteral("version.txt")}));
      EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), QByteArray("2016-09-20\r\n"));
      // What arrived was not sent again: every archive's bytes reached the server once.
      const QString log = server.log();
      EXPECT_EQ(bytesReceived(log, a + QStringLiteral("_2")), contentA.size()) << qPrintable(log);
      EXPECT_EQ(bytesReceived(log, b + QStringLiteral("_2")), contentB.size()) << qPrintable(log);
      EXPECT_FALSE(QFile::exists(upload::RunJournal::Path()));
      if (testing::Test::HasFailure()) return;  // one broken case says enough
    }
  }
}

}  // namespace

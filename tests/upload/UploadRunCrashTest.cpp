// A run cut off after any command (the program killed, or the network cut) is finished
// by the next press, with every backup kept and nothing that arrived sent again. The
// program is the upload run in a process of its own (upload_run_driver); the scripted
// FTP server stops or cuts at the chosen command.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

#include "TestEnv.h"
#include "VsftpdServer.h"
#include "platform/ThisMachine.h"
#include "upload/RunJournal.h"
#include "upload/ServerLock.h"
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

// How the world changes between the cut-off press and the next one.
enum class Change {
  None,          // the same press again
  Version,       // the version text corrected (2016-09-21)
  Touch,         // the archives copied again: new modification times, same bytes
  OtherPc,       // another account on another profile: no journal, the lock is not its own
  TempReplaced,  // every "_2" on the server replaced by other bytes of the same length
  TempCutShort,  // every "_2" on the server cut to half its length
};

const char* changeName(Change change) {
  switch (change) {
    case Change::None: return "nothing changed";
    case Change::Version: return "version corrected";
    case Change::Touch: return "archives touched";
    case Change::OtherPc: return "another PC";
    case Change::TempReplaced: return "_2 replaced by other bytes";
    case Change::TempCutShort: return "_2 cut short";
  }
  return "";
}

class UploadRunCrashTest : public testing::Test {
 protected:
  // One press of the Upload button in a process of its own; its output so far.
  void press(QProcess& program, const QString& version = QStringLiteral("2016-09-20"),
             const QString& userId = QStringLiteral("operator"), bool yes = false) {
    program.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{folder_, version, userId};
    if (yes) arguments << QStringLiteral("yes");
    program.start(test::BuiltProgram(QStringLiteral("upload_run_driver")), arguments);
    ASSERT_TRUE(program.waitForStarted(30000)) << qPrintable(program.errorString());
  }
  QString finish(QProcess& program) {
    EXPECT_TRUE(program.waitForFinished(180000)) << "the run did not end";
    return QString::fromUtf8(program.readAll());
  }
  void writeArchive(const QString& name, const QByteArray& content) {
    QFile file(folder_ + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  // What every successful press leaves: each published archive byte-equal to the local
  // one, "old" holding the release published before the first press, the new marker and
  // version.txt, no "_2" and no lock.
  void expectPublished(test::FtpTestServer& server, const QMap<QString, QByteArray>& archives,
                       const QString& version) {
    QStringList names = archives.keys();
    for (const QString& name : names) {
      EXPECT_EQ(server.readFile(kArchiveFolder + QLatin1Char('/') + name), archives[name]) << qPrintable(name);
      EXPECT_EQ(server.readFile(kArchiveFolder + QStringLiteral("/old/") + name), "published " + name.toUtf8())
          << qPrintable(name);
    }
    EXPECT_EQ(server.list(kArchiveFolder), names + QStringList{QStringLiteral("old")});
    const QString marker = QStringLiteral("ver_") + QString(version).replace(QLatin1Char('-'), QLatin1Char('_')) +
                           QStringLiteral(".txt");
    EXPECT_EQ(server.list(kDownloadFolder), (QStringList{QStringLiteral("db"), marker, QStringLiteral("version.txt")}));
    EXPECT_EQ(server.readFile(kDownloadFolder + QStringLiteral("/version.txt")), version.toUtf8() + "\r\n");
  }

  test::TempUser user_;
  QString folder_ = user_.dataRoot() + QStringLiteral("/도로명주소/upload");
};

// A run cut off after any command (the program killed, or the network cut), then the
// next press, in a world that may have changed meanwhile: every such press publishes,
// keeps the previous release in "old" and never publishes other bytes than the local
// archive's.
TEST_F(UploadRunCrashTest, nextPressConvergesAfterACutAtAnyStep) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  // Large enough that a cut after 1 MiB strikes in the middle of the first archive.
  const QByteArray contentA = randomBytes((3 << 20) + 11);
  const QByteArray contentB = randomBytes((1 << 20) + 7);
  ASSERT_TRUE(QDir().mkpath(folder_));
  writeArchive(a, contentA);
  writeArchive(b, contentB);
  const QMap<QString, QByteArray> local{{a, contentA}, {b, contentB}};

  // The commands of a run with two archives, in order: the lock (MKD, the MKD naming its
  // holder), the uploads of a and b, for each archive the backup move (RNFR, RNTO) and the
  // final rename (RNFR, RNTO), the marker rename, the upload of version.txt, the lock's
  // removal (RMD of both); and once in the middle of a's upload.
  const struct {
    const char* point;
    const char* at;  // VERB:N, or the bytes of the first upload
    bool published;  // everything was published before the cut
  } points[] = {
      {"MKD lock", "MKD:1", false},        {"MKD lock holder", "MKD:2", false},
      {"mid-upload of a", nullptr, false}, {"STOR a", "STOR:1", false},
      {"STOR b", "STOR:2", false},         {"RNFR a (backup)", "RNFR:1", false},
      {"RNTO a (backup)", "RNTO:1", false}, {"RNFR a_2", "RNFR:2", false},
      {"RNTO a (final)", "RNTO:2", false}, {"RNFR b (backup)", "RNFR:3", false},
      {"RNTO b (backup)", "RNTO:3", false}, {"RNFR b_2", "RNFR:4", false},
      {"RNTO b (final)", "RNTO:4", false}, {"RNFR marker", "RNFR:5", false},
      {"RNTO marker", "RNTO:5", false},    {"STOR version.txt", "STOR:3", false},
      {"RMD lock holder", "RMD:1", true},  {"RMD lock", "RMD:2", true},
  };
  struct Case {
    bool kill;
    Change change;
  };
  QList<Case> cases;
  for (const bool kill : {true, false}) cases.append({kill, Change::None});
  for (const Change change : {Change::Version, Change::Touch, Change::OtherPc, Change::TempReplaced, Change::TempCutShort}) {
    cases.append({false, change});
  }
  for (const Case& c : cases) {
    for (const auto& p : points) {
      const std::string trace = std::string(c.kill ? "killed" : "network cut") + " after " + p.point + ", then " +
                                changeName(c.change);
      SCOPED_TRACE(trace);
      upload::RunJournal::Remove();
      QString fault;
      if (c.kill) {
        fault = p.at ? QStringLiteral("hold-reply:") + QLatin1String(p.at) : QStringLiteral("hold-after:1048576");
      } else {
        fault = p.at ? QStringLiteral("reset-reply:") + QLatin1String(p.at) : QStringLiteral("reset-after:1048576");
      }
      test::ScriptedFtpServer server(fault);
      if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
      ASSERT_TRUE(server.makePublishedSet({a, b}, QStringLiteral("ver_2016_08_01.txt")));
      test::ScopedEnv env("LOFTWING_FTP_HOST", server.hostSetting());
      for (const QString& name : {a, b}) {
        QFile file(folder_ + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
      }

      QProcess first;
      press(first);
      if (c.kill) {
        ASSERT_TRUE(test::WaitUntil([&] { return server.log().contains(QStringLiteral("HELD")); }, 120000, &first))
            << "the server never reached the point\n" << qPrintable(server.log()) << qPrintable(QString::fromUtf8(first.readAll()));
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        first.waitForFinished(30000);
        ASSERT_TRUE(server.release());
      } else {
        const QString output = finish(first);
        EXPECT_EQ(output.contains(QStringLiteral("작업이 완료되었습니다.")), p.published) << qPrintable(output);
        EXPECT_TRUE(server.log().contains(QStringLiteral("FAULT"))) << qPrintable(server.log());
      }

      // The world changes.
      QString version = QStringLiteral("2016-09-20");
      QString userId = QStringLiteral("operator");
      test::ScopedEnv otherProfile;
      switch (c.change) {
        case Change::None: break;
        case Change::Version: version = QStringLiteral("2016-09-21"); break;
        case Change::Touch:
          for (const QString& name : {a, b}) {
            QFile file(folder_ + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
          }
          break;
        case Change::OtherPc: {
          userId = QStringLiteral("colleague");
          otherProfile.set("XDG_STATE_HOME", user_.home() + QStringLiteral("/other-pc-state"));
          // A lock left by the cut-off press is another holder's; once abandoned long
          // enough, the colleague is offered to take it over (and says yes).
          const QDir lockFolder(server.local(upload::ServerLock::FolderPath()));
          for (const QString& name : lockFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::optional<upload::LockHolder> lock = upload::LockHolder::FromFolderName(name);
            if (!lock) continue;
            lock->started = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
            ASSERT_TRUE(QDir(lockFolder).rename(name, lock->FolderName()));
          }
          break;
        }
        case Change::TempReplaced:
        case Change::TempCutShort:
          for (const QString& name : {a, b}) {
            const QString temp = kArchiveFolder + QLatin1Char('/') + name + QStringLiteral("_2");
            if (!server.exists(temp)) continue;
            const QByteArray held = server.readFile(temp);
            ASSERT_TRUE(server.writeFile(temp, c.change == Change::TempReplaced ? randomBytes(held.size() + 1).mid(1)
                                                                              : held.left(held.size() / 2)));
          }
          break;
      }

      // A cut-off press leaves its lock unless it could remove it (or never made it).
      const bool locked = server.exists(upload::ServerLock::FolderPath());
      const bool holderless = locked && QDir(server.local(upload::ServerLock::FolderPath())).isEmpty();
      QProcess second;
      // Yes to taking over a lock of unknown or abandoned holder (a press cut right after
      // making the lock, or the cut-off press of another PC).
      press(second, version, userId, true);
      const QString output = finish(second);
      EXPECT_EQ(second.exitCode(), 0) << qPrintable(output);
      const QStringList boxes = output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
      EXPECT_EQ(boxes, QStringList{QStringLiteral("BOX none 작업이 완료되었습니다.")}) << qPrintable(output);
      // Asked only about a lock that does not say whose it is, or another PC's.
      const bool asked = output.contains(QStringLiteral("\nASK "));
      EXPECT_EQ(asked, holderless || (locked && c.change == Change::OtherPc)) << qPrintable(output);

      expectPublished(server, local, version);
      if (c.change == Change::None) {
        // What arrived whole or in part was not sent again.
        const QString log = server.log();
        EXPECT_EQ(bytesReceived(log, a + QStringLiteral("_2")), contentA.size()) << qPrintable(log);
        EXPECT_EQ(bytesReceived(log, b + QStringLiteral("_2")), contentB.size()) << qPrintable(log);
      }
      EXPECT_FALSE(QFile::exists(upload::RunJournal::Path()));
      if (testing::Test::HasFailure()) return;  // one broken case says enough
    }
  }
}

}  // namespace

namespace {

// Two presses at once, from two PCs (accounts and profiles) or from one account's desktop
// and cron job (with and without a runtime folder): the second meets the first one's lock
// on the server, changes nothing, and says who holds it and since when; the first
// publishes alone.
TEST_F(UploadRunCrashTest, twoRunsAtOnceNeverInterleave) {
  const QString a = QStringLiteral("dbPost_a.zip");
  const QString b = QStringLiteral("dbPost_b.zip");
  const QByteArray contentA = randomBytes(200000);
  const QByteArray contentB = randomBytes(100000);
  ASSERT_TRUE(QDir().mkpath(folder_));
  writeArchive(a, contentA);
  writeArchive(b, contentB);
  const struct {
    const char* name;
    const char* userId;
    bool otherProfile;  // another state folder, and no runtime folder (as under cron)
  } cases[] = {
      {"another PC", "colleague", true},
      {"cron and desktop of one account", "operator", true},
      {"two desktop sessions of one account", "operator", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upload::RunJournal::Remove();
    // The server stops after storing a's upload, before answering; the second press
    // starts meanwhile.
    test::ScriptedFtpServer server(QStringLiteral("hold-reply:STOR:1"));
    if (!server.start()) GTEST_SKIP() << qPrintable(server.reason());
    ASSERT_TRUE(server.makePublishedSet({a, b}, QStringLiteral("ver_2016_08_01.txt")));
    test::ScopedEnv env("LOFTWING_FTP_HOST", server.hostSetting());

    QProcess first;
    press(first);
    ASSERT_TRUE(test::WaitUntil([&] { return server.log().contains(QStringLiteral("HELD")); }, 120000, &first))
        << qPrintable(server.log());
    QProcess second;
    {
      test::ScopedEnv profile;
      if (c.otherProfile) {
        profile.set("XDG_STATE_HOME", user_.home() + QStringLiteral("/second-state"));
        profile.unset("XDG_RUNTIME_DIR");
      }
      press(second, QStringLiteral("2016-09-20"), QLatin1String(c.userId), true);
    }
    QThread::msleep(300);
    ASSERT_TRUE(server.release());
    const QString firstOutput = finish(first);
    const QString secondOutput = finish(second);

    EXPECT_EQ(first.exitCode(), 0) << qPrintable(firstOutput);
    // The held server lets both go at once: the second usually meets the lock (busy); on a
    // slow machine the first may already have finished and released it, and the second
    // then finds everything published. Either way nothing interleaves or is sent twice.
    if (second.exitCode() == 0) {
      EXPECT_EQ(bytesReceived(server.log(), a + QStringLiteral("_2")), contentA.size()) << qPrintable(secondOutput);
      EXPECT_EQ(bytesReceived(server.log(), b + QStringLiteral("_2")), contentB.size()) << qPrintable(secondOutput);
    } else {
      EXPECT_EQ(second.exitCode(), 4) << qPrintable(secondOutput);
      const QStringList boxes = secondOutput.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
      ASSERT_EQ(boxes.size(), 1) << qPrintable(secondOutput);
      EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("BOX none 다른 곳에서 게시 작업이 진행 중입니다: operator, ") +
                                      platform::HostName() + QStringLiteral(", ")))
          << qPrintable(boxes[0]);
      EXPECT_FALSE(secondOutput.contains(QStringLiteral("Uploading"))) << qPrintable(secondOutput);
    }
    EXPECT_FALSE(secondOutput.contains(QStringLiteral("ASK "))) << qPrintable(secondOutput);
    expectPublished(server, {{a, contentA}, {b, contentB}}, QStringLiteral("2016-09-20"));
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace

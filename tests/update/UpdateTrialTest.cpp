// The swap of a new build and its trial, with the real program, checker and replacer as
// processes against a real lighttpd: whatever fails or is cut off, the program's path
// holds a program that runs, and the next start reaches the sign-in or says that it
// rolled back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>

#include "BuildInfo.h"
#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/SingleInstance.h"
#include "update/UpdateTrial.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modUpdateGuard.h"

using namespace loftwing;
using loftwing::test::ReadFile;

namespace {

const QString& kFolder = test::kUpdateFolder;
const QString kAlreadyRunning = QStringLiteral("이미 프로그램이 실행중입니다.");

// The processes that run `path`, also once the file has been renamed over.
QList<qint64> running(const QString& path) {
  return test::ProcessesRunning(path) + test::ProcessesRunning(path + QStringLiteral(" (deleted)"));
}

// The installation, with an update server that also announces a newer program.
class Trial : public test::UpdateInstallation {
 protected:
  void SetUp() override {
    test::UpdateInstallation::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), QByteArray::number(newer)));
    user.env().set("LOFTWING_UPDATE_START_TIMEOUT", QStringLiteral("10"));
  }
  void TearDown() override {
    for (const char* name : {"loftwing", "swapper.exe"}) {
      for (const qint64 pid : running(app(name))) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }

  // Waits until nothing runs the program or the replacer any more (generously), and
  // stops what still does.
  bool settle() {
    const bool settled = test::WaitUntilQuiet(
        [&] { return running(app("loftwing")).isEmpty() && running(app("swapper.exe")).isEmpty(); });
    TearDown();
    return settled;
  }
  // Starts Loftwing as the operator would and waits until it, and whatever it handed
  // over to, has ended.
  void start() {
    QFile::remove(boxLog);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(app("loftwing"), {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_TRUE(settle()) << "the start did not come to an end";
  }
  // Runs the replacer as the program hands over to it, through `wrapper` when given.
  QProcess::ExitStatus replace(const QStringList& wrapper = {}) {
    QFile::remove(boxLog);
    QProcess process;
    process.setWorkingDirectory(user.appFolder());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList command = wrapper + QStringList{app("swapper.exe"), QStringLiteral("loftwing;New_loftwing")};
    process.start(command.first(), command.mid(1));
    process.waitForFinished(120000);
    replacerExit = process.exitCode();
    return process.exitStatus();
  }
  // True when the program's path answers --version with the program's name.
  bool versionRuns() const {
    QProcess process;
    process.start(app("loftwing"), {QStringLiteral("--version")});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && process.readAllStandardOutput().startsWith("Loftwing ");
  }
  std::string shown() const { return boxes().join(QStringLiteral("\n---\n")).toStdString(); }
  QStringList leftOver() const {
    QStringList files = QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const char* name : {"loftwing", "UpdateAgentV1.exe", "swapper.exe", "loftwing.ini"}) {
      files.removeAll(QLatin1String(name));
    }
    files.sort();
    return files;
  }
  // The installed program and a new build waiting beside it, as the checker leaves them.
  void waiting(const QString& build) {
    for (const QString& name : leftOver()) {
      QFile::remove(user.appFolder() + QLatin1Char('/') + name);
      QDir(user.appFolder() + QLatin1Char('/') + name).removeRecursively();
    }
    ASSERT_TRUE(test::CopyProgram(test::BuiltProgram(QStringLiteral("loftwing")), app("loftwing")));
    ASSERT_TRUE(test::CopyProgram(build, app("New_loftwing")));
    ASSERT_TRUE(serve(build));
  }

  int replacerExit = -1;
};

// A build that reaches its sign-in gate and then crashes is kept by the replacer (it
// does start), but not for good: its backup stays, and its third start puts the old
// build back before anything else, says so, and goes on with the old build.
TEST_F(Trial, BuildThatCrashesAfterItsSignInIsRolledBackAtItsThirdStart) {
  ASSERT_TRUE(serve(QStringLiteral(LOFTWING_LATE_CRASHING_BUILD)));
  const QByteArray lateBuild = ReadFile(QStringLiteral(LOFTWING_LATE_CRASHING_BUILD));

  start();  // fetched, swapped in, tried by the replacer: it reaches its sign-in, then dies
  EXPECT_EQ(programDownloads(), 1);
  EXPECT_EQ(ReadFile(app("loftwing")), lateBuild);
  EXPECT_EQ(ReadFile(app("loftwing.bak")), oldBuild);
  EXPECT_EQ(boxes(), QStringList{});

  start();  // the operator tries again: it dies again, without a word
  EXPECT_EQ(ReadFile(app("loftwing")), lateBuild);
  EXPECT_EQ(boxes(), QStringList{});

  {
    // The third start rolls back first thing, and says so even though another Loftwing
    // of this user runs (the old build then stops at the single-instance lock).
    platform::SingleInstance other(QStringLiteral("loftwing"));
    ASSERT_EQ(other.Acquire(), platform::SingleInstance::Outcome::Acquired);
    start();
  }
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(boxes(), (QStringList{RolledBackMessage(newer), kAlreadyRunning})) << shown();
  EXPECT_EQ(leftOver(), QStringList{QStringLiteral("loftwing.rejected")});
  EXPECT_TRUE(versionRuns());

  start();  // the rejected revision is not fetched again
  EXPECT_EQ(programDownloads(), 1);
  EXPECT_FALSE(boxes().contains(RolledBackMessage(newer))) << shown();
  EXPECT_EQ(signIns(), 1) << shown();
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
}

// Another Loftwing of this user holding the single-instance lock while the replacer tries
// the new build: the new build says so and ends, which is no failure of the build. It
// stays in place on trial, and the starts after it continue the trial; ending in order
// at the sign-in (no database here) never counts against it.
TEST_F(Trial, AnotherLoftwingRunningIsNotAFailureOfTheNewBuild) {
  waiting(QStringLiteral(LOFTWING_NEWER_BUILD));
  const QByteArray newBuild = ReadFile(QStringLiteral(LOFTWING_NEWER_BUILD));
  {
    platform::SingleInstance other(QStringLiteral("loftwing"));
    ASSERT_EQ(other.Acquire(), platform::SingleInstance::Outcome::Acquired);
    EXPECT_EQ(replace(), QProcess::NormalExit);
    EXPECT_EQ(replacerExit, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxes(), QStringList{kAlreadyRunning}) << shown();
  }
  EXPECT_EQ(ReadFile(app("loftwing")), newBuild);
  EXPECT_EQ(ReadFile(app("loftwing.bak")), oldBuild);
  EXPECT_FALSE(QFile::exists(app("loftwing.rejected")));

  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    start();
    EXPECT_FALSE(boxes().contains(RolledBackMessage(newer))) << shown();
    EXPECT_EQ(signIns(), 1) << shown();
    EXPECT_EQ(ReadFile(app("loftwing")), newBuild);
    // No main window yet (no database to sign in to): the old build stays at hand.
    EXPECT_EQ(ReadFile(app("loftwing.bak")), oldBuild);
    EXPECT_FALSE(QFile::exists(app("loftwing.rejected")));
  }
  EXPECT_EQ(programDownloads(), 0);
}

// A build that gets to its main window between two looks of the replacer (its proof of
// the sign-in written and tidied away with the trial at once) has started: the replacer
// leaves it running, says nothing, and the old build's backup is gone.
TEST_F(Trial, BuildAtItsMainWindowBeforeTheReplacerLooksIsKept) {
  user.env().set("LOFTWING_UPDATE_START_TIMEOUT", QStringLiteral("3"));
  waiting(QStringLiteral(LOFTWING_QUICK_BUILD));
  EXPECT_EQ(replace(), QProcess::NormalExit);
  EXPECT_EQ(replacerExit, 0);
  EXPECT_EQ(boxes(), QStringList{}) << shown();
  EXPECT_EQ(running(app("loftwing")).size(), 1);
  EXPECT_EQ(ReadFile(app("loftwing")), ReadFile(QStringLiteral(LOFTWING_QUICK_BUILD)));
  EXPECT_EQ(leftOver(), QStringList{});
}

// The replacer killed while it waits for a build that hangs (and the operator ends the
// hung program): the next start finds the trial cut off, puts the old build back, says
// so and signs in; the start after it tries the update again, and this time the
// replacer's bound rolls the build back for good.
TEST_F(Trial, ReplacerKilledDuringTheTrialOfAHangingBuild) {
  user.env().set("LOFTWING_UPDATE_START_TIMEOUT", QStringLiteral("3"));
  waiting(QStringLiteral(LOFTWING_HANGING_BUILD));
  QProcess replacer;
  replacer.setWorkingDirectory(user.appFolder());
  replacer.start(app("swapper.exe"), {QStringLiteral("loftwing;New_loftwing")});
  ASSERT_TRUE(replacer.waitForStarted());
  // The build has counted its start and hangs.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        const std::optional<TrialRecord> record = ReadTrialRecord(user.appFolder(), QStringLiteral("loftwing"));
        return record && record->unfinished == 1;
      },
      60000));
  replacer.kill();
  replacer.waitForFinished();
  TearDown();  // the operator ends the hung program
  ASSERT_TRUE(test::WaitUntil([&] { return running(app("loftwing")).isEmpty(); }, 30000));
  EXPECT_TRUE(versionRuns());
  EXPECT_EQ(ReadFile(app("loftwing")), ReadFile(QStringLiteral(LOFTWING_HANGING_BUILD)));

  start();
  EXPECT_EQ(boxes().value(0), InterruptedTrialMessage(newer)) << shown();
  EXPECT_EQ(signIns(), 1) << shown();
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(leftOver(), QStringList{});

  start();
  EXPECT_EQ(programDownloads(), 1);
  EXPECT_EQ(boxes().value(0), RolledBackMessage(newer)) << shown();
  EXPECT_EQ(signIns(), 1) << shown();
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(leftOver(), QStringList{QStringLiteral("loftwing.rejected")});
}

// A headless `loftwing publish` is a start like any other: the third start of a build
// that failed twice rolls it back first thing, the old build carries on with the command,
// and the message is on standard error.
TEST_F(Trial, HeadlessStartRollsBackAndSaysSo) {
  // The built program is the build on trial here; the newer build stands for the old one.
  const QByteArray backup = ReadFile(QStringLiteral(LOFTWING_NEWER_BUILD));
  ASSERT_TRUE(test::CopyProgram(QStringLiteral(LOFTWING_NEWER_BUILD), app("loftwing.bak")));
  TrialRecord record;
  record.revision = build::kVersionRevision;
  record.swapped = QStringLiteral("2026-12-13T05:00:00Z");
  record.unfinished = 2;
  ASSERT_TRUE(WriteTrialRecord(user.appFolder(), QStringLiteral("loftwing"), record));
  user.env().unset("LOFTWING_MSGBOX_LOG");

  QProcess publish;
  publish.start(app("loftwing"), {QStringLiteral("publish"), QStringLiteral("2016-09-20")});
  ASSERT_TRUE(publish.waitForFinished(60000));
  const QString err = QString::fromUtf8(publish.readAllStandardError());
  EXPECT_TRUE(err.startsWith(QStringLiteral("[Loftwing] 새 버전(%1)이 제대로 시작되지 않아 이전 버전으로 되돌렸습니다.")
                                 .arg(build::kVersionRevision)))
      << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("저장된 암호가 없습니다."))) << err.toStdString();  // the command went on
  EXPECT_EQ(publish.exitCode(), 2);
  EXPECT_EQ(ReadFile(app("loftwing")), backup);
  EXPECT_EQ(ReadFile(app("loftwing.rejected")), QByteArray::number(build::kVersionRevision) + "\n");
  EXPECT_EQ(leftOver(), QStringList{QStringLiteral("loftwing.rejected")});
}

// The replacer that rolls back says so itself, before it starts the old build: the
// operator sees it even when that build stops at once because another Loftwing of this
// user runs.
TEST_F(Trial, ReplacerSaysItRolledBackWhileAnotherLoftwingRuns) {
  waiting(QStringLiteral(LOFTWING_CRASHING_BUILD));
  platform::SingleInstance other(QStringLiteral("loftwing"));
  ASSERT_EQ(other.Acquire(), platform::SingleInstance::Outcome::Acquired);
  EXPECT_EQ(replace(), QProcess::NormalExit);
  EXPECT_EQ(replacerExit, 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(boxes(), (QStringList{RolledBackMessage(newer), kAlreadyRunning})) << shown();
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(leftOver(), QStringList{QStringLiteral("loftwing.rejected")});
}

// A leftover folder, or anything but the file the new build writes, is no proof that it
// starts. An empty folder of that name is cleared away, and a build that crashes at once
// is rolled back by the replacer, which says so; a folder with something in it is named,
// and nothing is swapped.
TEST_F(Trial, OnlyTheBuildsOwnProofCounts) {
  waiting(QStringLiteral(LOFTWING_CRASHING_BUILD));
  ASSERT_TRUE(QDir().mkpath(app("loftwing.started")));
  EXPECT_EQ(replace(), QProcess::NormalExit);
  EXPECT_EQ(replacerExit, 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(boxes().value(0), RolledBackMessage(newer)) << shown();
  EXPECT_EQ(signIns(), 1) << shown();  // the old build, started again
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(ReadFile(app("loftwing.rejected")), QByteArray::number(newer) + "\n");

  waiting(QStringLiteral(LOFTWING_NEWER_BUILD));
  ASSERT_TRUE(QDir().mkpath(app("loftwing.started") + QStringLiteral("/kept")));
  EXPECT_EQ(replace(), QProcess::NormalExit);
  EXPECT_EQ(replacerExit, 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(boxes().value(0),
            QStringLiteral("새 버전이 시작되었는지 기록할 파일 자리에 폴더가 있어 프로그램을 바꾸지 않았습니다. "
                           "이 폴더를 옮기거나 지워 주세요.\r\n\r\n") +
                app("loftwing.started"))
      << shown();
  EXPECT_EQ(signIns(), 1) << shown();
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_TRUE(QFileInfo::exists(app("loftwing.started") + QStringLiteral("/kept")));
  EXPECT_EQ(leftOver(), (QStringList{QStringLiteral("New_loftwing"), QStringLiteral("loftwing.started")}));

  // Unit view of the same rule: a regular file naming the revision on trial counts, a
  // folder, a link or a proof of another revision does not.
  const QString folder = user.appFolder();
  const QString proof = app("loftwing.started");
  ASSERT_TRUE(test::WriteFile(user.home() + QStringLiteral("/proof"), "revision=9\nstage=sign-in\n"));
  EXPECT_EQ(ReadTrialStage(folder, QStringLiteral("loftwing"), 9), TrialStage::None);  // still the folder
  QDir(proof).removeRecursively();
  ASSERT_TRUE(QFile::link(user.home() + QStringLiteral("/proof"), proof));
  EXPECT_EQ(ReadTrialStage(folder, QStringLiteral("loftwing"), 9), TrialStage::None);
  QFile::remove(proof);
  ASSERT_TRUE(test::WriteFile(proof, "revision=9\nstage=sign-in\n"));
  EXPECT_EQ(ReadTrialStage(folder, QStringLiteral("loftwing"), 9), TrialStage::SignIn);
  EXPECT_EQ(ReadTrialStage(folder, QStringLiteral("loftwing"), 8), TrialStage::None);
}

// Where the file system cannot make hard links, the backup is a whole copy with the
// program's permissions, and a rollback puts it back the same way (link() refused with
// EPERM through strace's fault injection).
TEST_F(Trial, WithoutHardLinksTheBackupIsACopy) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  const QStringList noLinks{strace, QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                            QStringLiteral("trace=link,linkat"), QStringLiteral("-e"),
                            QStringLiteral("inject=link,linkat:error=EPERM")};
  waiting(QStringLiteral(LOFTWING_CRASHING_BUILD));
  const QFile::Permissions permissions = QFile::permissions(app("loftwing"));
  EXPECT_EQ(replace(noLinks), QProcess::NormalExit);
  if (replacerExit != 1 && QFile::exists(app("New_loftwing"))) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_TRUE(settle());
  EXPECT_EQ(boxes().value(0), RolledBackMessage(newer)) << shown();
  EXPECT_EQ(ReadFile(app("loftwing")), oldBuild);
  EXPECT_EQ(QFile::permissions(app("loftwing")), permissions);
  EXPECT_TRUE(versionRuns());
  EXPECT_EQ(leftOver(), QStringList{QStringLiteral("loftwing.rejected")});

  waiting(QStringLiteral(LOFTWING_NEWER_BUILD));
  EXPECT_EQ(replace(noLinks), QProcess::NormalExit);
  EXPECT_EQ(replacerExit, 0);
  ASSERT_TRUE(settle());
  EXPECT_EQ(ReadFile(app("loftwing.bak")), oldBuild);
  EXPECT_EQ(QFile::permissions(app("loftwing.bak")), permissions);
}

// The replacer killed (a power cut) at each step that changes a file: at its entry to
// each rename, link, unlink and chmod in turn (strace's fault injection). After every
// cut the program's path runs, and the next start reaches the sign-in or says that it
// rolled back. Once for a good build, once for one that crashes at once (which adds the
// steps of the rollback).
TEST_F(Trial, ReplacerCutOffAtAnyStepLeavesAWorkingProgram) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  {
    QProcess probe;
    probe.start(strace, {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("/bin/true")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
      GTEST_SKIP() << "strace cannot trace here (ptrace not allowed)";
    }
  }
  const struct {
    const char* name;
    QString build;
  } builds[] = {
      {"a good build", QStringLiteral(LOFTWING_NEWER_BUILD)},
      {"a build that crashes at once", QStringLiteral(LOFTWING_CRASHING_BUILD)},
  };
  const QStringList acceptable{RolledBackMessage(newer), InterruptedTrialMessage(newer)};
  QStringList cut;  // the kinds of step the replacer was killed at
  for (const auto& b : builds) {
    for (const char* call : {"rename", "link", "unlink", "chmod"}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << b.name << ", killed at " << call << " #" << n);
        waiting(b.build);
        const QString syscall = QLatin1String(call);
        const QProcess::ExitStatus exit =
            replace({strace, QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                     QStringLiteral("trace=") + syscall, QStringLiteral("-e"),
                     QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(syscall).arg(n)});
        ASSERT_TRUE(settle());
        if (exit == QProcess::NormalExit) break;  // the replacer made no more such calls
        if (!cut.contains(syscall)) cut << syscall;
        EXPECT_TRUE(versionRuns()) << "after the cut";

        start();
        const QStringList said = boxes();
        const bool rolledBack = !said.isEmpty() && acceptable.contains(said.first());
        EXPECT_TRUE(signIns() >= 1 || rolledBack) << shown();
        EXPECT_TRUE(versionRuns()) << "after the next start";
      }
    }
  }
  // Each kind of step was reached (the fault injection worked).
  EXPECT_EQ(cut, (QStringList{QStringLiteral("rename"), QStringLiteral("link"), QStringLiteral("unlink"),
                              QStringLiteral("chmod")}));
}

}  // namespace

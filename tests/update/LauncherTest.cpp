#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "BuildInfo.h"
#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/AppFolder.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

#include <optional>

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

struct ProgramEnded {};

// A sibling program played by a shell script that records its arguments, one per line,
// then its working folder, and runs `then` (shell text) after a pause, so that a caller
// that did not wait would miss it.
QByteArray scriptedSibling(const QString& record, const QString& then = {}) {
  return QStringLiteral(
             "#!/bin/sh\n"
             "printf '%s\\n' \"$#\" \"$@\" \"$PWD\" > '%1'\n"
             "sleep 0.3\n"
             "%2\n"
             "echo finished >> '%1'\n")
      .arg(record, then)
      .toUtf8();
}

class Launcher : public testing::Test {
 protected:
  void SetUp() override {
    // Blanks in the folder: every argument must still arrive as one.
    folder = user.home() + QStringLiteral("/my app");
    ASSERT_TRUE(QDir().mkpath(folder));
    user.env().set("LOFTWING_APP_FOLDER", folder);
    user.env().set("LOFTWING_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1").arg(test::FreeLoopbackPort()));
    // The folder stores the program's name in its own letter case.
    program = platform::ApplicationFileName();
    program[0] = program[0].toUpper();
    ASSERT_TRUE(WriteFile(path(program), "the program", true));
    previousEnd = platform::SetEndProcessHook([] { throw ProgramEnded{}; });
    previousStart = platform::SetStartDetachedHook([this](const QString& file, const QStringList& arguments) {
      started << (QStringList{file} + arguments);
      return true;
    });
  }
  void TearDown() override {
    platform::SetEndProcessHook(previousEnd);
    platform::SetStartDetachedHook(previousStart);
  }
  QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }
  // A replacer that passes its trial start: it answers "--version" as the replacer.
  void replacer() {
    ASSERT_TRUE(WriteFile(path(QStringLiteral("swapper.exe")),
                          "#!/bin/sh\n[ \"$1\" = --version ] && echo 'swapper.exe 1.0.0'\nexit 0\n", true));
  }
  void checker(const QString& then = {}) {
    ASSERT_TRUE(WriteFile(path(QStringLiteral("UpdateAgentV1.exe")), scriptedSibling(record, then), true));
  }
  // Runs the launcher; true when it ended the program.
  bool run(short skipSelfUpdate) {
    try {
      RunAutoUpdate(skipSelfUpdate);
    } catch (const ProgramEnded&) {
      return true;
    }
    return false;
  }
  QStringList checkerRecord() const {
    return QString::fromUtf8(ReadFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The checker leaves a build one revision newer than the running one.
  QString newBuildLine() const {
    const QString newer = user.home() + QStringLiteral("/newer-build");
    WriteFile(newer, test::ProgramAtRevision(OwnRevision() + 1), true);
    return QStringLiteral("cp '%1' 'New_%2'").arg(newer, program);
  }

  test::TempUser user;
  QString folder;
  QString program;
  QString record = user.home() + QStringLiteral("/checker-record.txt");
  QList<QStringList> started;
  platform::MessageBoxRecorder boxes;
  platform::EndProcessHook previousEnd;
  platform::StartDetachedHook previousStart;
};

TEST_F(Launcher, RunsTheCheckerAndWaitsWhenNothingIsWaiting) {
  checker();
  EXPECT_FALSE(run(1));
  const QString argument = QString::number(OwnRevision()) + QLatin1Char(';') + program;
  EXPECT_EQ(checkerRecord(), (QStringList{QStringLiteral("1"), argument, folder, QStringLiteral("finished")}));
  // The test program's own version block, not the build's fallback number.
  EXPECT_EQ(OwnRevision(), LOFTWING_TEST_OWN_REVISION);
  EXPECT_TRUE(started.isEmpty());
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST_F(Launcher, HandsOverToTheReplacerWhenANewBuildWaits) {
  checker(newBuildLine());
  replacer();
  EXPECT_TRUE(run(-1));
  EXPECT_EQ(checkerRecord().value(3), QStringLiteral("finished"));
  ASSERT_EQ(started.size(), 1);
  EXPECT_EQ(started[0], (QStringList{path(QStringLiteral("swapper.exe")),
                                     program + QStringLiteral(";New_") + program}));
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// Without a replacer that runs, the new build cannot be put in place: said once, and the
// start goes on to the sign-in with the program in place (it used to end the program, and
// every later start the same way).
TEST_F(Launcher, MissingOrUnusableReplacerIsReportedAndTheStartGoesOn) {
  const QString replacerPath = path(QStringLiteral("swapper.exe"));
  const struct {
    const char* name;
    std::optional<QByteArray> replacer;
    bool executable;
    QString box;  // its beginning
  } cases[] = {
      {"missing", std::nullopt, true, QStringLiteral("파일교체 프로그램을 찾을 수 없습니다.\r\n\r\n") + replacerPath},
      {"not a program for this machine", test::ProgramAtRevision(1), true,
       QStringLiteral("파일교체 프로그램을 쓸 수 없습니다.\r\n\r\n") + replacerPath +
           QStringLiteral("\r\n시험 실행(--version)을 할 수 없습니다: ")},
      {"not executable", QByteArray("#!/bin/sh\n"), false,
       QStringLiteral("파일교체 프로그램을 쓸 수 없습니다.\r\n\r\n") + replacerPath +
           QStringLiteral("\r\n시험 실행(--version)을 할 수 없습니다: ")},
      {"exits 127", QByteArray("#!/bin/sh\nexit 127\n"), true,
       QStringLiteral("파일교체 프로그램을 쓸 수 없습니다.\r\n\r\n") + replacerPath +
           QStringLiteral("\r\n시험 실행(--version)이 실패했습니다 (종료 상태 127).")},
      {"answers as another program", QByteArray("#!/bin/sh\necho 'loftwing 1.0.0'\n"), true,
       QStringLiteral("파일교체 프로그램을 쓸 수 없습니다.\r\n\r\n") + replacerPath +
           QStringLiteral("\r\n시험 실행(--version)의 답이 \"swapper.exe <버전>\"이(가) 아닙니다: \"loftwing 1.0.0\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    QFile::remove(replacerPath);
    if (c.replacer) {
      ASSERT_TRUE(WriteFile(replacerPath, *c.replacer, c.executable));
    }
    checker(newBuildLine());
    EXPECT_FALSE(run(1));
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(boxes.calls()[0].text.startsWith(c.box)) << boxes.calls()[0].text.toStdString();
    EXPECT_TRUE(boxes.calls()[0].text.endsWith(QStringLiteral("새 버전은 설치하지 않고 계속합니다.")));
    EXPECT_EQ(boxes.calls()[0].icon, platform::MsgIcon::None);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("New_") + program)));
  }
}

TEST_F(Launcher, UnreachableServerRunsNoChecker) {
  checker(newBuildLine());
  EXPECT_FALSE(run(0));
  EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("UpdateAgentV1.exe의 최신버전 정보를 읽어올 수 없습니다!")});
  EXPECT_FALSE(QFile::exists(record));
  EXPECT_TRUE(started.isEmpty());
}

TEST_F(Launcher, CurrentCheckerRunsAfterTheSelfUpdate) {
  test::HttpServer server;
  if (!server.start()) GTEST_SKIP() << server.error().toStdString();
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  ASSERT_TRUE(server.put(QStringLiteral("download/자동업데이트_v1/UpdateAgentV1_lastver.txt"), "0\r\n"));
  checker();
  replacer();
  EXPECT_FALSE(run(0));
  EXPECT_EQ(checkerRecord().value(3), QStringLiteral("finished"));
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST_F(Launcher, NothingToRun) {
  // No update server configured: no update at all, and no message at every start.
  checker(newBuildLine());
  user.env().unset("LOFTWING_UPDATE_URL");
  EXPECT_FALSE(run(0));
  EXPECT_FALSE(QFile::exists(record));

  // The program's file is not in the application folder: no checker either.
  user.env().set("LOFTWING_UPDATE_URL", QStringLiteral("http://127.0.0.1:1"));
  QFile::remove(path(program));
  EXPECT_FALSE(run(1));
  EXPECT_FALSE(QFile::exists(record));
  EXPECT_TRUE(boxes.calls().isEmpty());
  EXPECT_TRUE(started.isEmpty());
}

TEST_F(Launcher, CheckerThatCannotStartIsReportedAndStartUpGoesOn) {
  EXPECT_FALSE(run(1));
  ASSERT_EQ(boxes.calls().size(), 1);
  EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("'") + path(QStringLiteral("UpdateAgentV1.exe")) +
                                               QStringLiteral("'을(를) 실행할 수 없습니다.")));
  EXPECT_TRUE(started.isEmpty());
}

// Only a newer build is handed over; anything else in its place is reported, removed, and
// the start goes on.
TEST_F(Launcher, NewBuildThatIsNotNewerIsReportedAndRemoved) {
  const QString newBuild = QStringLiteral("New_") + program;
  const struct {
    const char* name;
    QByteArray content;
    QString reason;
  } cases[] = {
      {"same revision", test::ProgramAtRevision(OwnRevision()),
       QStringLiteral("실행 중인 프로그램(버전 %1)보다 새 버전이 아닙니다(버전 %1).").arg(OwnRevision())},
      {"older", test::ProgramAtRevision(OwnRevision() - 1),
       QStringLiteral("실행 중인 프로그램(버전 %1)보다 새 버전이 아닙니다(버전 %2).").arg(OwnRevision()).arg(OwnRevision() - 1)},
      {"empty", QByteArray(), QStringLiteral("내려받은 파일이 비어 있습니다.")},
      {"no version", QByteArray("<html>404</html>"),
       QStringLiteral("내려받은 파일에서 버전 정보를 읽을 수 없습니다. 완전한 프로그램 파일이 아닙니다.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    const QString waiting = user.home() + QStringLiteral("/waiting");
    ASSERT_TRUE(WriteFile(waiting, c.content, true));
    checker(QStringLiteral("cp '%1' '%2'").arg(waiting, newBuild));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("swapper.exe")), "#!/bin/sh\n", true));
    EXPECT_FALSE(run(1));
    EXPECT_EQ(boxes.texts(), QStringList{NotInstalledMessage(newBuild, c.reason)});
    EXPECT_FALSE(QFile::exists(path(newBuild)));
    EXPECT_TRUE(started.isEmpty());
  }
}

// A replacer that passed its trial start but then cannot be started: the routine's error
// box, and the program ends as it would after a hand-over.
TEST_F(Launcher, ReplacerThatCannotStartGivesTheRoutineError) {
  checker(newBuildLine());
  replacer();
  platform::SetStartDetachedHook([](const QString&, const QStringList&) { return false; });
  EXPECT_TRUE(run(1));
  ASSERT_EQ(boxes.texts().size(), 1);
  EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("Error ")));
  EXPECT_TRUE(boxes.texts()[0].endsWith(QStringLiteral(") in procedure RunAutoUpdate of Module modAutoUpdateV1_Launcher")));
}

// A checker that does not end is stopped after its bound, and the start goes on.
TEST_F(Launcher, CheckerThatHangsIsStoppedAfterItsBound) {
  user.env().set("LOFTWING_UPDATE_CHECKER_TIMEOUT", QStringLiteral("1"));
  checker(QStringLiteral("exec sleep 60"));
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(run(1));
  EXPECT_LT(clock.elapsed(), 30000);  // the bound is 1 s; generous slack for a loaded machine
  EXPECT_EQ(boxes.texts(),
            QStringList{QStringLiteral("버전 확인 프로그램이 1초 안에 끝나지 않아 멈추었습니다. 업데이트 없이 계속합니다.\r\n\r\n") +
                        path(QStringLiteral("UpdateAgentV1.exe"))});
  EXPECT_EQ(checkerRecord().value(3), QString());  // it never finished
  EXPECT_TRUE(started.isEmpty());
}

// A start by the replacer never hands over again, and passes on what the replacer says.
TEST_F(Launcher, StartByTheReplacerGoesStraightToTheSignIn) {
  checker(newBuildLine());
  replacer();
  user.env().set(kStartedByReplacerVariable, QStringLiteral("1"));
  user.env().set(kRejectedRevisionVariable, QStringLiteral("7"));
  EXPECT_FALSE(run(0));
  EXPECT_FALSE(QFile::exists(record));
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(boxes.texts(), QStringList{RolledBackMessage(7)});
  // Said once: the variables are gone, so a program it starts does not inherit them.
  EXPECT_FALSE(qEnvironmentVariableIsSet(kStartedByReplacerVariable));
  EXPECT_FALSE(qEnvironmentVariableIsSet(kRejectedRevisionVariable));
}

}  // namespace

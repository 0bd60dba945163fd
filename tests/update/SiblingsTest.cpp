#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <optional>

#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "BuildInfo.h"
#include "update/SiblingTrial.h"

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

const QString& kFolder = test::kUpdateFolder;

class Siblings : public testing::Test {
 protected:
  void SetUp() override {
    user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
    user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  }
  // Runs a built sibling with one argument; its exit code.
  int run(const char* sibling, const QString& argument) {
    QFile::remove(boxLog);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(test::BuiltProgram(QLatin1String(sibling)), {argument});
    if (!process.waitForFinished(120000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  QStringList boxTexts() const { return test::LoggedBoxTexts(boxLog); }
  QStringList appFiles() const {
    QStringList files = QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    return files;
  }
  QString app(const char* name) const { return user.appFolder() + QLatin1Char('/') + QLatin1String(name); }

  test::TempUser user;
  QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
};

TEST_F(Siblings, ReplacerTouchesOnlyPlainFilesOfItsFolder) {
  ASSERT_TRUE(WriteFile(app("loftwing"), "old build", true));
  ASSERT_TRUE(WriteFile(app("New_loftwing"), "new build"));
  for (const char* argument : {"../loftwing;New_loftwing", "loftwing;../../New_loftwing", "loftwing",
                               "loftwing;loftwing", "/etc/passwd;New_loftwing", "a;b;c"}) {
    EXPECT_EQ(run("swapper.exe", QString::fromUtf8(argument)), 2) << argument;
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("잘못된 실행 인수입니다.\r\n\r\n") + QString::fromUtf8(argument)});
  }
  EXPECT_EQ(ReadFile(app("loftwing")), QByteArray("old build"));
  EXPECT_EQ(ReadFile(app("New_loftwing")), QByteArray("new build"));
}

// Without a usable new build the old program is started again, told that the replacer
// started it (so that it does not hand over once more).
TEST_F(Siblings, ReplacerWithoutNewBuildRestartsTheOldProgram) {
  const QString marker = user.home() + QStringLiteral("/restarted");
  const QByteArray oldProgram =
      QStringLiteral("#!/bin/sh\necho \"$LOFTWING_STARTED_BY_REPLACER\" > '%1'\n").arg(marker).toUtf8();
  const struct {
    const char* name;
    std::optional<QByteArray> newBuild;
    QString box;
  } cases[] = {
      {"missing", std::nullopt, QStringLiteral("새 버전 파일을 찾을 수 없습니다.\r\n\r\n") + app("New_loftwing")},
      {"no version", QByteArray("<html>502 Bad Gateway</html>"),
       QStringLiteral("New_loftwing 파일을 설치하지 않았습니다.\r\n\r\n"
                      "내려받은 파일에서 버전 정보를 읽을 수 없습니다. 완전한 프로그램 파일이 아닙니다.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(marker);
    ASSERT_TRUE(WriteFile(app("loftwing"), oldProgram, true));
    if (c.newBuild) {
      ASSERT_TRUE(WriteFile(app("New_loftwing"), *c.newBuild, true));
    }
    EXPECT_EQ(run("swapper.exe", QStringLiteral("loftwing;New_loftwing")), 1);
    EXPECT_EQ(boxTexts(), QStringList{c.box});
    EXPECT_TRUE(test::WaitUntil([&] { return ReadFile(marker) == "1\n"; }, 30000));
    EXPECT_EQ(ReadFile(app("loftwing")), oldProgram);
    EXPECT_EQ(appFiles(), QStringList{QStringLiteral("loftwing")});
  }
}

TEST_F(Siblings, CheckerFetchesOnlyANewerBuild) {
  test::HttpServer server;
  if (!server.start()) GTEST_SKIP() << server.error().toStdString();
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), "5\r\n"));
  const QByteArray build5 = test::ProgramAtRevision(5);
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing"), build5));

  // Not newer: nothing fetched, and a stale new build from an earlier run is gone.
  ASSERT_TRUE(WriteFile(app("New_loftwing"), "stale"));
  EXPECT_EQ(run("UpdateAgentV1.exe", QStringLiteral("5;loftwing")), 0);
  EXPECT_EQ(appFiles(), QStringList{});
  EXPECT_EQ(boxTexts(), QStringList{});

  EXPECT_EQ(run("UpdateAgentV1.exe", QStringLiteral("4;loftwing")), 0);
  EXPECT_EQ(ReadFile(app("New_loftwing")), build5);
  EXPECT_TRUE(QFileInfo(app("New_loftwing")).isExecutable());

  // Newer, but the build is missing on the server: said so, and no broken build left.
  QFile::remove(app("New_loftwing"));
  QFile::remove(server.root() + QLatin1Char('/') + kFolder + QStringLiteral("loftwing"));
  EXPECT_EQ(run("UpdateAgentV1.exe", QStringLiteral("4;loftwing")), 1);
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("새 버전을 내려받을 수 없습니다.\r\n\r\n") + server.baseUrl() +
                                    QLatin1Char('/') + kFolder + QStringLiteral("loftwing")});
  EXPECT_EQ(appFiles(), QStringList{});

  // A missing revision file is answered with the server's error page, which is not the
  // revision file (it used to read as revision 0). An empty one is reported the same way.
  EXPECT_EQ(run("UpdateAgentV1.exe", QStringLiteral("4;other")), 1);
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("other의 최신버전 정보를 읽어올 수 없습니다!")});
  QFile::remove(server.root() + QLatin1Char('/') + kFolder + QStringLiteral("loftwing_lastver.txt"));
  server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), "");
  EXPECT_EQ(run("UpdateAgentV1.exe", QStringLiteral("4;loftwing")), 1);
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("loftwing의 최신버전 정보를 읽어올 수 없습니다!")});

  // A revision no version block can carry is refused without a download.
  server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), "70000\r\n");
  const int before = server.gets("/download/%EC%9E%90%EB%8F%99%EC%97%85%EB%8D%B0%EC%9D%B4%ED%8A%B8_v1/loftwing ");
  EXPECT_EQ(run("UpdateAgentV1.exe", QStringLiteral("4;loftwing")), 1);
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("loftwing의 최신버전 정보를 읽어올 수 없습니다!\r\n\r\n"
                                                   "서버가 알린 최신버전 70000은(는) 프로그램 버전이 될 수 없습니다 (0~65535).")});
  EXPECT_EQ(server.gets("/download/%EC%9E%90%EB%8F%99%EC%97%85%EB%8D%B0%EC%9D%B4%ED%8A%B8_v1/loftwing "), before);
  EXPECT_EQ(appFiles(), QStringList{});
}

// Both siblings answer "--version" with their name and the version they carry, without a
// display and without the configuration an update needs: the trial start a fetched copy
// must pass.
TEST_F(Siblings, AnswerVersionWithoutADisplay) {
  user.env().unset("DISPLAY");
  user.env().unset("WAYLAND_DISPLAY");
  user.env().unset("QT_QPA_PLATFORM");
  user.env().unset("LOFTWING_UPDATE_URL");
  const QString version =
      QStringLiteral(" %1.%2.%3\n").arg(build::kVersionMajor).arg(build::kVersionMinor).arg(build::kVersionRevision);
  for (const char* name : {"UpdateAgentV1.exe", "swapper.exe"}) {
    SCOPED_TRACE(name);
    QProcess process;
    process.start(test::BuiltProgram(QLatin1String(name)), {QStringLiteral("--version")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QLatin1String(name) + version);
    EXPECT_EQ(TrialStartProblem(test::BuiltProgram(QLatin1String(name)), QLatin1String(name)), QString());
  }
  // Each answers as itself only.
  EXPECT_NE(TrialStartProblem(test::BuiltProgram(QStringLiteral("swapper.exe")), QStringLiteral("UpdateAgentV1.exe")),
            QString());
  EXPECT_TRUE(boxTexts().isEmpty());
}

}  // namespace

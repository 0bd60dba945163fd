#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <optional>

#include "BuildInfo.h"
#include "CompanyDb.h"
#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "login/modVeranDBConsts.h"
#include "platform/Settings.h"
#include "platform/VersionBlock.h"
#include "update/siblings/SiblingPrograms.h"

using namespace loftwing;

namespace {

const QString& kFolder = test::kUpdateFolder;

int revisionOf(const QString& path) {
  const auto fixed = platform::FixedFileVersion(platform::ReadVersionBlock(path.toStdString()));
  return fixed ? fixed->revision : -1;
}

// An installation of the built programs, with the same programs on the update server,
// and a company database where this PC's operator signs in with a remembered password.
class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    db.emplace();
    if (db->skipped()) GTEST_SKIP() << db->problem().toStdString();
    ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
    db->addUser("kim", "secret");
    db->addMac("kim", GetMyMacAddress().toLatin1());
    const QString login = QStringLiteral("VERAN 업무관리");
    platform::SaveSetting(login, QStringLiteral("Config"), QStringLiteral("issave_passwd"), QStringLiteral("1"));
    platform::SaveSetting(login, QStringLiteral("Config"), QStringLiteral("passwd"), QStringLiteral("secret"));
    user.env().set("LOFTWING_DB_HOST", db->host());
    ASSERT_NO_FATAL_FAILURE(test::InstallBuiltPrograms(app, server));
  }

  test::TempUser user;
  test::HttpServer server;
  std::optional<test::CompanyDb> db;  // started once the update server runs
  const QString app = user.appFolder();
  const QString program = app + QStringLiteral("/loftwing");
};

// A start of Loftwing finds a newer build on the update server: the real checker fetches
// it, the real replacer swaps it in once the old program has ended, and the new build
// starts and passes the update gate to its main window.
TEST_F(EndToEnd, NewerBuildIsFetchedSwappedInAndStarted) {
  const QString newer = QStringLiteral(LOFTWING_NEWER_BUILD);
  const int newRevision = revisionOf(newer);
  ASSERT_EQ(newRevision, build::kVersionRevision + 1);
  ASSERT_TRUE(server.copy(kFolder + QStringLiteral("loftwing"), newer));
  const QByteArray current = QByteArray::number(build::kVersionRevision) + "\r\n";
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1_lastver.txt"), current));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), QByteArray::number(newRevision)));

  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));

  QProcess old;
  old.setProcessChannelMode(QProcess::ForwardedChannels);
  old.start(program, {});
  ASSERT_TRUE(old.waitForStarted());
  ASSERT_TRUE(old.waitForFinished(120000));
  EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(old.exitCode(), 0);
  // The old build ended at the update gate, before its main window made the data root.
  EXPECT_FALSE(QFile::exists(user.dataRoot()));
  EXPECT_EQ(db->connections(), 0);  // the update gate comes before any sign-in

  // The new build runs from the program's own path and reaches its main window; only
  // then does the old build's backup go.
  const bool started = test::WaitUntil(
      [&] {
        return !test::ProcessesRunning(program).isEmpty() && QFile::exists(user.dataRoot()) &&
               !QFile::exists(program + QStringLiteral(".bak")) &&
               !QFile::exists(program + QStringLiteral(".started"));
      },
      120000);
  const QList<qint64> running = test::ProcessesRunning(program);
  for (const qint64 pid : running) ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(started) << QString::fromUtf8(test::ReadFile(boxLog)).toStdString();
  EXPECT_EQ(running.size(), 1);

  // The replacer ends once the new build has shown that it starts; the build itself
  // tidies up at its main window.
  EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessesRunning(app + QStringLiteral("/swapper.exe")).isEmpty(); }, 120000));
  EXPECT_EQ(revisionOf(program), newRevision);
  EXPECT_EQ(test::ReadFile(program), test::ReadFile(newer));
  EXPECT_TRUE(QFileInfo(program).isExecutable());
  QStringList left = QDir(app).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  // config.ini holds the sign-in's database thread record.
  EXPECT_EQ(left, (QStringList{QStringLiteral("UpdateAgentV1.exe"), QStringLiteral("config.ini"),
                               QStringLiteral("loftwing"), QStringLiteral("swapper.exe")}));
  EXPECT_TRUE(test::ReadFile(boxLog).isEmpty()) << test::ReadFile(boxLog).toStdString();
  EXPECT_EQ(db->connections(), 2);  // only the new build signed in: allow-list, login window
  test::WaitUntil([&] { return test::ProcessesRunning(program).isEmpty(); }, 10000);
}

// The same start of a program the package manager installed (its marker beside it): no
// request reaches the update server, nothing in the program folder changes, and the
// program signs in and opens its main window.
TEST_F(EndToEnd, PackageInstalledProgramDoesNotUpdateItself) {
  QFile marker(app + QStringLiteral("/installed-by-package"));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  const QString newer = QStringLiteral(LOFTWING_NEWER_BUILD);
  ASSERT_TRUE(server.copy(kFolder + QStringLiteral("loftwing"), newer));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1_lastver.txt"), "0\r\n"));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), QByteArray::number(revisionOf(newer))));
  const QByteArray before = test::ReadFile(program);

  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));

  QProcess loftwing;
  loftwing.setProcessChannelMode(QProcess::ForwardedChannels);
  loftwing.start(program, {});
  ASSERT_TRUE(loftwing.waitForStarted());
  // The main window makes the data root when it opens.
  const bool opened = test::WaitUntil([&] { return QFile::exists(user.dataRoot()); }, 120000);
  const bool stillRunning = loftwing.state() == QProcess::Running;
  loftwing.kill();
  loftwing.waitForFinished();
  // Should it have handed over after all, the build the replacer started must not outlive the test.
  for (const qint64 pid : test::ProcessesRunning(program)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(opened) << QString::fromUtf8(test::ReadFile(boxLog)).toStdString();
  EXPECT_TRUE(stillRunning) << "the program ended instead of handing over to nothing";
  EXPECT_EQ(server.requests(), QStringList());
  EXPECT_EQ(test::ReadFile(program), before);
  QStringList left = QDir(app).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{QStringLiteral("UpdateAgentV1.exe"), QStringLiteral("config.ini"),
                               QStringLiteral("installed-by-package"), QStringLiteral("loftwing"),
                               QStringLiteral("swapper.exe")}));
  EXPECT_TRUE(test::ReadFile(boxLog).isEmpty()) << test::ReadFile(boxLog).toStdString();
  EXPECT_EQ(db->connections(), 2);  // allow-list, login window
}

}  // namespace

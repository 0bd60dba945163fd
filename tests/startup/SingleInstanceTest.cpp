#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include "TestEnv.h"
#include "platform/SingleInstance.h"
#include "upload/RunJournal.h"

#include <sys/stat.h>
#include <unistd.h>

using loftwing::platform::SingleInstance;
using loftwing::test::BuiltProgram;
using loftwing::test::TempUser;

namespace {
QList<QJsonObject> readBoxes(const QString& path) {
  QList<QJsonObject> boxes;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return boxes;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.isEmpty()) boxes << QJsonDocument::fromJson(line).object();
  }
  return boxes;
}

bool waitForFile(const QString& path, QProcess& owner) {
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    if (QFile::exists(path)) return true;
    if (owner.state() == QProcess::NotRunning) return false;
    QThread::msleep(20);
  }
  return false;
}
}  // namespace

TEST(SingleInstance, SecondStartShowsOnlyTheRefusalAndEnds) {
  TempUser user;
  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  const QString lockFile = user.home() + QStringLiteral("/state/loftwing/loftwing.lock");
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  // No company database is configured: the first instance stops at its first message
  // box, which nobody answers, and holds the lock meanwhile.
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:1"));

  QProcess first;
  first.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(waitForFile(lockFile, first)) << first.readAllStandardError().toStdString();

  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  QProcess second;
  second.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  const QList<QJsonObject> boxes = readBoxes(boxLog);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]["text"].toString(), QStringLiteral("이미 프로그램이 실행중입니다."));
  EXPECT_EQ(boxes[0]["caption"].toString(), QStringLiteral("Loftwing"));
  EXPECT_EQ(boxes[0]["icon"].toString(), QStringLiteral("information"));
  EXPECT_EQ(first.state(), QProcess::Running);

  // Once the first instance has died, a new start runs its start-up as usual (and ends
  // there, for want of a database) instead of being refused.
  first.kill();
  first.waitForFinished();
  QFile::remove(boxLog);
  QProcess third;
  third.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(third.waitForFinished(120000));
  const QList<QJsonObject> later = readBoxes(boxLog);
  ASSERT_FALSE(later.isEmpty());
  for (const QJsonObject& box : later) {
    EXPECT_NE(box["text"].toString(), QStringLiteral("이미 프로그램이 실행중입니다."));
  }
}

namespace {
// The environment of a cron job or an ssh command: no runtime folder, no state folder
// variable, a temporary folder of the test's own (nothing may land there).
QString asCronJob(TempUser& user) {
  const QString tmp = user.home() + QStringLiteral("/tmp");
  QDir().mkpath(tmp);
  user.env().unset("XDG_RUNTIME_DIR");
  user.env().unset("XDG_STATE_HOME");
  user.env().set("TMPDIR", tmp);
  return tmp;
}

mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
}  // namespace

// The window of the desktop session (runtime folder set) and a cron job of the same user
// (none of the variables set) meet one lock in the user's state folder, made private.
TEST(SingleInstance, TheDesktopSessionAndACronJobOfOneUserMeetOneLock) {
  TempUser user;
  const QString state = user.home() + QStringLiteral("/.local/state/loftwing");
  user.env().unset("XDG_STATE_HOME");
  SingleInstance window(QStringLiteral("loftwing"));
  ASSERT_EQ(window.Acquire(), SingleInstance::Outcome::Acquired);
  EXPECT_EQ(window.LockFilePath(), state + QStringLiteral("/loftwing.lock"));
  EXPECT_EQ(modeOf(state), 0700u);
  EXPECT_EQ(modeOf(user.home() + QStringLiteral("/.local/state")), 0700u);

  const QString tmp = asCronJob(user);
  SingleInstance cronJob(QStringLiteral("loftwing"));
  EXPECT_EQ(cronJob.LockFolder(), state);
  EXPECT_EQ(cronJob.Acquire(), SingleInstance::Outcome::AlreadyRunning);
  // A state folder variable that is not an absolute path is ignored, as the rules say.
  user.env().set("XDG_STATE_HOME", QStringLiteral("relative/state"));
  SingleInstance relative(QStringLiteral("loftwing"));
  EXPECT_EQ(relative.Acquire(), SingleInstance::Outcome::AlreadyRunning);
  // The publish's journal lives beside the lock, whatever the variable says.
  EXPECT_EQ(loftwing::upload::RunJournal::Path(), state + QStringLiteral("/upload-journal.json"));
  EXPECT_TRUE(QDir(tmp).isEmpty());
  EXPECT_FALSE(QFile::exists(user.runtimeDir() + QStringLiteral("/loftwing.lock")));

  // With the variable set, the lock follows it; an existing folder others could write to
  // is closed to them before the lock goes in.
  const QString elsewhere = user.home() + QStringLiteral("/xdg-state");
  ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/loftwing")));
  ASSERT_EQ(::chmod(QFile::encodeName(elsewhere + QStringLiteral("/loftwing")).constData(), 0777), 0);
  user.env().set("XDG_STATE_HOME", elsewhere);
  SingleInstance other(QStringLiteral("loftwing"));
  EXPECT_EQ(other.Acquire(), SingleInstance::Outcome::Acquired);
  EXPECT_EQ(other.LockFilePath(), elsewhere + QStringLiteral("/loftwing/loftwing.lock"));
  EXPECT_EQ(modeOf(elsewhere + QStringLiteral("/loftwing")), 0700u);
}

// `loftwing publish` from cron meets the lock of the window of the desktop session, and
// stops before it asks for a password.
TEST(SingleInstance, PublishFromCronIsRefusedWhileTheWindowRuns) {
  TempUser user;
  user.env().unset("XDG_STATE_HOME");
  SingleInstance window(QStringLiteral("loftwing"));
  ASSERT_EQ(window.Acquire(), SingleInstance::Outcome::Acquired);
  asCronJob(user);
  QProcess publish;
  publish.start(BuiltProgram(QStringLiteral("loftwing")),
                {QStringLiteral("publish"), QStringLiteral("--password-stdin"), QStringLiteral("2016-09-20")});
  ASSERT_TRUE(publish.waitForStarted());
  publish.closeWriteChannel();
  ASSERT_TRUE(publish.waitForFinished(60000));
  EXPECT_EQ(publish.exitCode(), 4);
  const QString said = QString::fromUtf8(publish.readAllStandardError());
  EXPECT_EQ(said, QStringLiteral("이미 프로그램이 실행중입니다.\n"));
}

TEST(SingleInstance, AFolderThatIsNotTheUsersOwnIsNotUsed) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> make;
  } cases[] = {
      {"a file", [](const QString& path) { QFile f(path); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }},
      {"another user's folder",
       [](const QString& path) {
         ASSERT_TRUE(QDir().mkpath(path));
         ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 54321, 54321), 0);
       }},
      {"a link of another user's",
       [](const QString& path) {
         ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("-target")));
         ASSERT_TRUE(QFile::link(path + QStringLiteral("-target"), path));
         ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 54321, 54321), 0);
       }},
  };
  for (const Case& c : cases) {
    TempUser user;
    const QString own = user.home() + QStringLiteral("/state/loftwing");
    ASSERT_TRUE(QDir().mkpath(user.home() + QStringLiteral("/state")));
    c.make(own);
    SingleInstance instance(QStringLiteral("loftwing"));
    EXPECT_EQ(instance.Acquire(), SingleInstance::Outcome::Unusable) << c.what;
    EXPECT_EQ(instance.LockFolder(), own) << c.what;
  }
  // A link the user made to a folder of their own is theirs to make.
  TempUser user;
  const QString own = user.home() + QStringLiteral("/state/loftwing");
  ASSERT_TRUE(QDir().mkpath(user.home() + QStringLiteral("/elsewhere")));
  ASSERT_TRUE(QDir().mkpath(user.home() + QStringLiteral("/state")));
  ASSERT_TRUE(QFile::link(user.home() + QStringLiteral("/elsewhere"), own));
  SingleInstance instance(QStringLiteral("loftwing"));
  EXPECT_EQ(instance.Acquire(), SingleInstance::Outcome::Acquired);
}

TEST(SingleInstance, AnUnusableLockFolderIsReportedWithItsPathAndTheProgramEnds) {
  TempUser user;
  const QString own = user.home() + QStringLiteral("/state/loftwing");
  ASSERT_TRUE(QDir().mkpath(user.home() + QStringLiteral("/state")));
  QFile blocker(own);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:1"));
  QProcess loftwing;
  loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(loftwing.waitForFinished(60000));
  const QList<QJsonObject> boxes = readBoxes(boxLog);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]["text"].toString(),
            QStringLiteral("실행 잠금 파일을 만들 수 없습니다. 다음 폴더에 쓸 수 있는지 확인해 주세요.\r\n\r\n") + own);
}

TEST(StartUp, AConfigurationThatCannotWorkIsReportedAndNothingElseRuns) {
  struct Case {
    const char* dbHost;
    const char* dbTimeout;
    QString shown;
  } cases[] = {
      {"", "", QStringLiteral("회사 데이터베이스 서버의 주소가 설정되어 있지 않습니다.\r\n\r\n환경 변수: "
                              "LOFTWING_DB_HOST\r\n키: db_host\r\n값: ")},
      {"127.0.0.1:1", "0", QStringLiteral("시간 제한 값이 올바르지 않습니다. (1~3600초)\r\n\r\n환경 변수: "
                                          "LOFTWING_DB_TIMEOUT\r\n키: db_timeout\r\n값: 0")},
  };
  for (const Case& c : cases) {
    TempUser user;
    const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
    user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
    user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    user.env().set("LOFTWING_DB_HOST", QString::fromLatin1(c.dbHost));
    user.env().set("LOFTWING_DB_TIMEOUT", QString::fromLatin1(c.dbTimeout));
    if (!*c.dbTimeout) user.env().unset("LOFTWING_DB_TIMEOUT");
    // Started by the replacer as a new build on trial: the build itself starts fine, so
    // it gives its start proof before it reports the configuration.
    const QString proof = user.home() + QStringLiteral("/loftwing.started");
    user.env().set("LOFTWING_START_PROOF", proof);
    QProcess loftwing;
    loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {});
    ASSERT_TRUE(loftwing.waitForFinished(60000));
    const QList<QJsonObject> boxes = readBoxes(boxLog);
    ASSERT_EQ(boxes.size(), 1) << c.dbHost;
    EXPECT_EQ(boxes[0]["text"].toString(), c.shown);
    EXPECT_EQ(boxes[0]["caption"].toString(), QStringLiteral("Loftwing"));
    EXPECT_FALSE(QDir(user.dataRoot()).exists());  // no main window
    EXPECT_TRUE(QFile::exists(proof)) << "a good build stopped by its configuration would be rolled back";
  }
}

TEST(StartUp, WithoutADisplayTheProgramSaysSoInKoreanAndEndsWithoutAnAbort) {
  TempUser user;
  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:1"));
  user.env().unset("QT_QPA_PLATFORM");
  user.env().unset("DISPLAY");
  user.env().unset("WAYLAND_DISPLAY");
  QProcess loftwing;
  loftwing.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(loftwing.waitForFinished(60000));
  EXPECT_EQ(loftwing.exitStatus(), QProcess::NormalExit);  // no abort, no core dump
  EXPECT_EQ(loftwing.exitCode(), 1);
  const QString said = QString::fromUtf8(loftwing.readAllStandardError());
  EXPECT_TRUE(said.contains(QStringLiteral("화면이 없어 창을 열 수 없습니다."))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("loftwing publish"))) << said.toStdString();
  EXPECT_TRUE(readBoxes(boxLog).isEmpty());
  EXPECT_FALSE(QFile::exists(user.home() + QStringLiteral("/state/loftwing/loftwing.lock")));
}

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include "TestEnv.h"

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
  const QString lockFile = user.runtimeDir() + QStringLiteral("/loftwing.lock");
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

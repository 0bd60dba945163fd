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
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));

  QProcess first;
  first.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(first.waitForStarted());
  // The first instance is up once its data root exists (the main window has loaded).
  ASSERT_TRUE(waitForFile(user.dataRoot(), first)) << first.readAllStandardError().toStdString();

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

  // Once the first instance has died, a new start runs normally.
  first.kill();
  first.waitForFinished();
  QFile::remove(boxLog);
  QDir(user.dataRoot()).removeRecursively();
  QProcess third;
  third.start(BuiltProgram(QStringLiteral("loftwing")), {});
  ASSERT_TRUE(third.waitForStarted());
  EXPECT_TRUE(waitForFile(user.dataRoot(), third));
  EXPECT_TRUE(readBoxes(boxLog).isEmpty());
  third.kill();
  third.waitForFinished();
}

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/DurableFiles.h"

using namespace loftwing::platform;

namespace {

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool write(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

ino_t inode(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The kept copy is the same file under a second name, replacing whatever had that name;
// renaming another file over the first name then leaves the kept one untouched.
TEST(DurableFiles, KeepCopyAsIsASecondNameThatOutlivesTheFirst) {
  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("loftwing"));
  const QString backup = dir.filePath(QStringLiteral("loftwing.bak"));
  const QString fresh = dir.filePath(QStringLiteral("New_loftwing"));
  ASSERT_TRUE(write(program, "old build"));
  ASSERT_TRUE(write(backup, "a stale backup"));
  ASSERT_TRUE(write(fresh, "new build"));

  ASSERT_TRUE(KeepCopyAs(program, backup));
  EXPECT_EQ(inode(backup), inode(program));
  EXPECT_TRUE(KeepCopyAs(program, backup));  // again: nothing to do
  ASSERT_TRUE(RenameDurably(fresh, program));
  EXPECT_EQ(read(program), QByteArray("new build"));
  EXPECT_EQ(read(backup), QByteArray("old build"));
  EXPECT_FALSE(QFile::exists(fresh));

  EXPECT_FALSE(KeepCopyAs(dir.filePath(QStringLiteral("missing")), backup));
  EXPECT_EQ(read(backup), QByteArray("old build"));
}

TEST(DurableFiles, WriteReplacesInOneStepAndLeavesNothingBehind) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("loftwing.trial"));
  ASSERT_TRUE(write(path, "an older, longer content"));
  ASSERT_TRUE(WriteFileDurably(path, "revision=3\n"));
  EXPECT_EQ(read(path), QByteArray("revision=3\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("loftwing.trial")});

  // A folder in the way is not replaced, and the failure is reported.
  const QString folder = dir.filePath(QStringLiteral("loftwing.started"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/kept")));
  EXPECT_FALSE(WriteFileDurably(folder, "revision=3\n"));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/kept")));

  EXPECT_TRUE(RemoveDurably(path));
  EXPECT_TRUE(RemoveDurably(path));  // already gone
  EXPECT_FALSE(RemoveDurably(folder));
}

TEST(DurableFiles, MakeExecutableFollowsTheReadBits) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("New_loftwing"));
  ASSERT_TRUE(write(path, "new build"));
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  ASSERT_TRUE(MakeExecutable(path));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

}  // namespace

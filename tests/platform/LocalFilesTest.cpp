#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/LocalFiles.h"

using namespace loftwing::platform;

namespace {
void touch(const QString& path, const QByteArray& content = {}) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}
}  // namespace

TEST(LocalFiles, OnlyOrdinaryVisibleFilesExist) {
  QTemporaryDir dir;
  const QString d = dir.path();
  touch(d + "/plain.zip", "abc");
  touch(d + "/.hidden.zip");
  QDir().mkdir(d + "/folder.zip");
  ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/pipe.zip").constData(), 0600), 0);
  QFile::link(d + "/plain.zip", d + "/link.zip");

  EXPECT_TRUE(FileExists(d + "/plain.zip"));
  EXPECT_TRUE(FileExists(d + "/link.zip"));
  EXPECT_FALSE(FileExists(d + "/.hidden.zip"));
  EXPECT_FALSE(FileExists(d + "/folder.zip"));
  EXPECT_FALSE(FileExists(d + "/pipe.zip"));
  EXPECT_FALSE(FileExists(d + "/missing.zip"));
  EXPECT_FALSE(FileExists(QString()));

  // Anything of the name counts for PathExists.
  EXPECT_TRUE(PathExists(d + "/folder.zip"));
  EXPECT_TRUE(PathExists(d + "/.hidden.zip"));
  EXPECT_TRUE(PathExists(d + "/pipe.zip"));
  EXPECT_FALSE(PathExists(d + "/missing.zip"));

  EXPECT_EQ(FileLength(d + "/plain.zip"), 3);
  EXPECT_EQ(FileLength(d + "/missing.zip"), -1);
  EXPECT_EQ(FileLength(d + "/folder.zip"), -1);
}

TEST(LocalFiles, WildcardListingIgnoresCaseAndSkipsWhatIsNotAnOrdinaryFile) {
  QTemporaryDir dir;
  const QString d = dir.path();
  for (const char* name : {"dbPost_b.zip", "DBPOST_A.ZIP", "dbpost_c.zip", "dbPost_.zip", "xdbPost_a.zip",
                           "dbPost_a.zip.part", "dbPost_x.txt", ".dbPost_h.zip"}) {
    touch(d + "/" + QString::fromLatin1(name));
  }
  QDir().mkdir(d + "/dbPost_dir.zip");
  EXPECT_EQ(ListFiles(d, QStringLiteral("dbPost_*.zip")),
            (QStringList{"dbPost_.zip", "DBPOST_A.ZIP", "dbPost_b.zip", "dbpost_c.zip"}));
  EXPECT_EQ(ListFiles(d, QStringLiteral("dbPost_?.zip")),
            (QStringList{"DBPOST_A.ZIP", "dbPost_b.zip", "dbpost_c.zip"}));
  EXPECT_TRUE(ListFiles(d + "/missing", QStringLiteral("*")).isEmpty());
}

TEST(LocalFiles, MakeDirCreatesOneLevel) {
  QTemporaryDir dir;
  EXPECT_TRUE(MakeDir(dir.path() + "/우편번호업데이트"));
  EXPECT_TRUE(QDir(dir.path() + "/우편번호업데이트").exists());
  EXPECT_FALSE(MakeDir(dir.path() + "/a/b"));
}

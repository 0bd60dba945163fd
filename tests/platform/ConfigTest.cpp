#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TestEnv.h"
#include "platform/AppFolder.h"
#include "platform/Config.h"

using namespace loftwing::platform;
using loftwing::test::ScopedEnv;
using loftwing::test::TempUser;

namespace {
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}
}  // namespace

TEST(Config, EnvironmentOverridesFileWhichOverridesDefault) {
  TempUser user;
  user.env().unset("LOFTWING_DATA_ROOT");
  EXPECT_EQ(DataRoot(), QDir::homePath() + QStringLiteral("/우편번호업데이트"));

  writeFile(ConfigFilePath(), "[Loftwing]\ndata_root=/srv/우편/\nftp_host=ftp.example:2121\n");
  EXPECT_EQ(DataRoot(), QStringLiteral("/srv/우편"));
  EXPECT_EQ(ConfigValue(QStringLiteral("ftp_host")), QStringLiteral("ftp.example:2121"));
  EXPECT_EQ(ConfigValue(QStringLiteral("missing"), QStringLiteral("x")), QStringLiteral("x"));

  ScopedEnv env("LOFTWING_FTP_HOST", QStringLiteral("127.0.0.1:21"));
  EXPECT_EQ(ConfigValue(QStringLiteral("ftp_host")), QStringLiteral("127.0.0.1:21"));
}

TEST(Config, HomeIsExpandedOnlyAtTheStart) {
  TempUser user;
  EXPECT_EQ(ExpandHome(QStringLiteral("~/a")), QDir::homePath() + QStringLiteral("/a"));
  EXPECT_EQ(ExpandHome(QStringLiteral("~")), QDir::homePath());
  EXPECT_EQ(ExpandHome(QStringLiteral("/x/~/a")), QStringLiteral("/x/~/a"));
}

TEST(Config, ApplicationFolderIsTheExecutablesFolderUnlessOverridden) {
  ScopedEnv env;
  env.unset("LOFTWING_APP_FOLDER");
  EXPECT_EQ(ApplicationFolder(), QStringLiteral(LOFTWING_BIN_DIR));
  EXPECT_EQ(ApplicationFileName(), QStringLiteral("platform_tests"));
  env.set("LOFTWING_APP_FOLDER", QStringLiteral("/tmp/app/"));
  EXPECT_EQ(ApplicationFolder(), QStringLiteral("/tmp/app"));
}

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

using namespace loftwing::platform;
using loftwing::test::TempUser;

TEST(Settings, ValuesRoundTripPerApplicationAndSection) {
  TempUser user;
  const QString app = QStringLiteral("VERAN 업무관리");
  EXPECT_EQ(GetSetting(app, "Config", "passwd", "dflt"), QStringLiteral("dflt"));

  // Texts that an INI file could misread: commas, quotes, '=', leading blanks, Korean.
  const QStringList values{QStringLiteral("a,b"), QStringLiteral("x=y;z"), QStringLiteral(" \"q\" "),
                           QStringLiteral("암호\\1"), QString()};
  for (const QString& value : values) {
    ASSERT_TRUE(SaveSetting(app, "Config", "passwd", value));
    EXPECT_EQ(GetSetting(app, "Config", "passwd", "dflt"), value);
  }
  ASSERT_TRUE(SaveSetting(QStringLiteral("Loftwing"), "Config", "PassiveMode", "0"));
  EXPECT_EQ(GetSetting(QStringLiteral("Loftwing"), "Config", "PassiveMode", "1"), QStringLiteral("0"));
  EXPECT_EQ(GetSetting(QStringLiteral("Loftwing"), "Other", "PassiveMode", "1"), QStringLiteral("1"));
  EXPECT_EQ(GetSetting(app, "Config", "PassiveMode", "none"), QStringLiteral("none"));

  EXPECT_EQ(SettingsFilePath(app), user.configHome() + QStringLiteral("/VERAN 업무관리.ini"));
}

TEST(Settings, FileIsReadableByItsOwnerOnly) {
  TempUser user;
  const QString app = QStringLiteral("Loftwing");
  ASSERT_TRUE(SaveSetting(app, "Config", "DBVer", "2026-12-01"));
  ASSERT_TRUE(SaveSetting(app, "Config", "PassiveMode", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(SettingsFilePath(app)).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Settings, UnwritableStoreReportsFailure) {
  TempUser user;
  // A file where the config folder should be: no user, root included, can write below it.
  const QString blocked = user.home() + QStringLiteral("/not-a-folder");
  QFile file(blocked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  user.env().set("XDG_CONFIG_HOME", blocked);
  MessageBoxRecorder boxes;
  EXPECT_FALSE(SaveSetting(QStringLiteral("Loftwing"), "Config", "DBVer", "x"));
  EXPECT_EQ(GetSetting(QStringLiteral("Loftwing"), "Config", "DBVer", "d"), QStringLiteral("d"));

  // The operator hears of it once for each file, not at every change.
  EXPECT_FALSE(SaveSetting(QStringLiteral("Loftwing"), "Config", "PassiveMode", "0"));
  EXPECT_FALSE(SaveSetting(QStringLiteral("VERAN 업무관리"), "Config", "passwd", "pw"));
  EXPECT_EQ(boxes.texts(),
            QStringList({QStringLiteral("설정을 저장할 수 없습니다. 다음 파일에 쓸 수 있는지 확인해 주세요.\r\n\r\n") +
                             blocked + QStringLiteral("/Loftwing.ini"),
                         QStringLiteral("설정을 저장할 수 없습니다. 다음 파일에 쓸 수 있는지 확인해 주세요.\r\n\r\n") +
                             blocked + QStringLiteral("/VERAN 업무관리.ini")}));
}

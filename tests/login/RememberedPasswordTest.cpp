// Where the remembered password is kept: the desktop keyring when a Secret Service runs
// (a real gnome-keyring-daemon, see with-keyring.sh), the settings file otherwise.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "TestEnv.h"
#include "login/SignIn.h"
#include "platform/Keyring.h"
#include "platform/Settings.h"

namespace loftwing::test {
namespace {

QString settingsFile() { return platform::SettingsFilePath(kLoginSettingsApp); }

QString storedInFile(const QString& key) {
  return platform::GetSetting(kLoginSettingsApp, kLoginSettingsSection, key, QStringLiteral("<absent>"));
}

// True when some file below `folder` holds `text` as it was typed.
bool anyFileHolds(const QString& folder, const QByteArray& text) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
  }
  return false;
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("LOFTWING_TEST_BUS")) {
      GTEST_SKIP() << "no keyring: " << qPrintable(qEnvironmentVariable("LOFTWING_TEST_KEYRING_PROBLEM",
                                                                     QStringLiteral("run through with-keyring.sh")));
    }
    user_.env().set("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("LOFTWING_TEST_BUS"));
    ASSERT_EQ(platform::DeleteSecret(kLoginSettingsApp, kPasswordKey), platform::KeyringResult::Done);
  }
  void TearDown() override { platform::DeleteSecret(kLoginSettingsApp, kPasswordKey); }
  TempUser user_;
};

// A password an older version left in the settings file is used until the next save,
// which moves it into the keyring; the file then keeps only the flag.
TEST_F(Keyring, ASaveMovesThePasswordIntoTheKeyring) {
  platform::SaveSetting(kLoginSettingsApp, kLoginSettingsSection, kSavePasswordKey, QStringLiteral("1"));
  platform::SaveSetting(kLoginSettingsApp, kLoginSettingsSection, kPasswordKey, QStringLiteral("Old-File-Pw-1"));
  EXPECT_EQ(RememberedPassword(), QStringLiteral("Old-File-Pw-1"));

  RememberPassword(QStringLiteral("Old-File-Pw-1"));
  QString inKeyring;
  ASSERT_EQ(platform::ReadSecret(kLoginSettingsApp, kPasswordKey, &inKeyring), platform::KeyringResult::Done);
  EXPECT_EQ(inKeyring, QStringLiteral("Old-File-Pw-1"));
  EXPECT_EQ(storedInFile(kPasswordKey), QStringLiteral("<absent>"));
  EXPECT_EQ(storedInFile(kSavePasswordKey), QStringLiteral("1"));
  EXPECT_EQ(RememberedPassword(), QStringLiteral("Old-File-Pw-1"));

  // An edited password replaces it there; nothing of either is left in clear on disk, in
  // the user's files or in the keyring's own (encrypted) files.
  RememberPassword(QStringLiteral("New-Keyring-Pw-2"));
  EXPECT_EQ(RememberedPassword(), QStringLiteral("New-Keyring-Pw-2"));
  for (const QString& folder : {user_.home(), qEnvironmentVariable("LOFTWING_TEST_KEYRING_DIR")}) {
    EXPECT_FALSE(anyFileHolds(folder, "Old-File-Pw-1")) << qPrintable(folder);
    EXPECT_FALSE(anyFileHolds(folder, "New-Keyring-Pw-2")) << qPrintable(folder);
  }
  // It is the keyring's store that holds it.
  EXPECT_FALSE(QDir(qEnvironmentVariable("LOFTWING_TEST_KEYRING_DIR")).entryList(QDir::Files).isEmpty());
}

// Unticking "저장" forgets the password in both places.
TEST_F(Keyring, ForgettingRemovesItFromTheKeyringAndTheFile) {
  RememberPassword(QStringLiteral("Pw-To-Forget"));
  platform::SaveSetting(kLoginSettingsApp, kLoginSettingsSection, kPasswordKey, QStringLiteral("Stale-File-Pw"));
  RememberPassword(QString());
  QString inKeyring;
  EXPECT_EQ(platform::ReadSecret(kLoginSettingsApp, kPasswordKey, &inKeyring), platform::KeyringResult::NotFound);
  EXPECT_EQ(storedInFile(kPasswordKey), QStringLiteral("<absent>"));
  EXPECT_EQ(RememberedPassword(), QString());
}

// Without a Secret Service the settings file keeps the password as before, readable by
// its owner only.
TEST(Headless, TheSettingsFileKeepsThePassword) {
  TempUser user;
  QString unused;
  EXPECT_EQ(platform::ReadSecret(kLoginSettingsApp, kPasswordKey, &unused), platform::KeyringResult::Unavailable);
  RememberPassword(QStringLiteral("Headless-Pw-3"));
  EXPECT_EQ(storedInFile(kPasswordKey), QStringLiteral("Headless-Pw-3"));
  EXPECT_EQ(QFileInfo(settingsFile()).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(RememberedPassword(), QStringLiteral("Headless-Pw-3"));
  RememberPassword(QString());
  EXPECT_EQ(storedInFile(kPasswordKey), QString());
  EXPECT_EQ(RememberedPassword(), QString());
}

}  // namespace
}  // namespace loftwing::test

#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MessageBox.h"

namespace loftwing::platform {

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString configFolder() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

QString settingsKey(const QString& section, const QString& key) {
  return section + QLatin1Char('/') + key;
}

// Creates the file empty with mode 0600 before anything is written to it, so that a
// password never sits in a file that others can read, not even for a moment.
bool prepareOwnerOnlyFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}
// A setting that was not kept would surprise the operator at the next start (a password
// asked again, the FTP mode back to passive); say so, but only once for each file, since
// the same failure would otherwise come back at every change.
void reportUnwritable(const QString& path) {
  static QSet<QString> told;
  if (told.contains(path)) return;
  told.insert(path);
  MsgBox(QStringLiteral("설정을 저장할 수 없습니다. 다음 파일에 쓸 수 있는지 확인해 주세요.\r\n\r\n") + path);
}

// Writes the store's changes to its file and keeps the file its owner's alone; false, told
// to the operator, when it could not be written.
bool syncOwnerOnly(QSettings& store, const QString& path) {
  store.sync();
  // QSettings replaces the file through a temporary copy that keeps the old file's mode;
  // set it once more in case the copy did not.
  QFile::setPermissions(path, kOwnerOnly);
  if (store.status() != QSettings::NoError) {
    reportUnwritable(path);
    return false;
  }
  return true;
}
}  // namespace

QString SettingsFilePath(const QString& appName) {
  return configFolder() + QLatin1Char('/') + appName + QStringLiteral(".ini");
}

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue) {
  const QSettings store(SettingsFilePath(appName), QSettings::IniFormat);
  return store.value(settingsKey(section, key), defaultValue).toString();
}

bool SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value) {
  const QString path = SettingsFilePath(appName);
  if (!prepareOwnerOnlyFile(path)) {
    reportUnwritable(path);
    return false;
  }
  QSettings store(path, QSettings::IniFormat);
  store.setValue(settingsKey(section, key), value);
  return syncOwnerOnly(store, path);
}

bool RemoveSetting(const QString& appName, const QString& section, const QString& key) {
  const QString path = SettingsFilePath(appName);
  if (!QFile::exists(path)) return true;
  QSettings store(path, QSettings::IniFormat);
  if (!store.contains(settingsKey(section, key))) return true;
  store.remove(settingsKey(section, key));
  return syncOwnerOnly(store, path);
}

}  // namespace loftwing::platform

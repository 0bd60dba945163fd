/*
 * Environment helpers for tests. ScopedEnv records each variable's earlier state before changing
 * it and restores all of them in its destructor; TempUser builds a temporary home with its folders
 * and points the variables at it through its own ScopedEnv.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace loftwing::test {

ScopedEnv::~ScopedEnv() {
  // Restores in reverse order, so a variable set twice ends at the value it had before the first
  // change.
  for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
    if (it->second.first) {
      qputenv(it->first.constData(), it->second.second);
    } else {
      qunsetenv(it->first.constData());
    }
  }
}

void ScopedEnv::remember(const char* name) {
  // Keeps whether the variable was set as well as its value, so one that was set to an empty text
  // is put back instead of being unset.
  saved_.append({QByteArray(name), {qEnvironmentVariableIsSet(name), qgetenv(name)}});
}

void ScopedEnv::set(const char* name, const QString& value) {
  remember(name);
  qputenv(name, value.toUtf8());
}

void ScopedEnv::unset(const char* name) {
  remember(name);
  qunsetenv(name);
}

TempUser::TempUser() {
  for (const QString& folder : {appFolder(), configHome(), runtimeDir()}) QDir().mkpath(folder);
  // Owner-only (0700), as the XDG specification requires of XDG_RUNTIME_DIR.
  QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
  env_.set("HOME", home());
  env_.set("XDG_CONFIG_HOME", configHome());
  env_.set("XDG_RUNTIME_DIR", runtimeDir());
  env_.set("XDG_STATE_HOME", home() + QStringLiteral("/state"));
  env_.set("LOFTWING_DATA_ROOT", dataRoot());
  env_.set("LOFTWING_APP_FOLDER", appFolder());
  env_.set("LOFTWING_CONFIG", appFolder() + QStringLiteral("/loftwing.ini"));
  // No desktop session: a keyring of the developer's desktop is never written by a test
  // (the keyring tests give their own session back, see with-keyring.sh).
  env_.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + runtimeDir() + QStringLiteral("/no-bus"));
}

QString BuiltProgram(const QString& name) {
  // LOFTWING_BIN_DIR is a string literal supplied at compile time; the program's existence is not
  // checked.
  return QStringLiteral(LOFTWING_BIN_DIR) + QLatin1Char('/') + name;
}

}  // namespace loftwing::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace loftwing::test {

// Sets environment variables for the life of the object and restores the old values.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, const QString& value) { set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const char* name, const QString& value);
  void unset(const char* name);

 private:
  void remember(const char* name);
  QList<QPair<QByteArray, QPair<bool, QByteArray>>> saved_;
};

// A fresh user for one test: HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a temporary
// folder, the data root and the application folder inside it too; no desktop session bus
// (so no keyring).
class TempUser {
 public:
  TempUser();
  QString home() const { return dir_.path(); }
  QString dataRoot() const { return dir_.path() + QStringLiteral("/data-root"); }
  QString appFolder() const { return dir_.path() + QStringLiteral("/app"); }
  QString configHome() const { return dir_.path() + QStringLiteral("/config"); }
  QString runtimeDir() const { return dir_.path() + QStringLiteral("/run"); }
  ScopedEnv& env() { return env_; }

 private:
  QTemporaryDir dir_;
  ScopedEnv env_;
};

// Path of a program built by this project (in the build's bin folder).
QString BuiltProgram(const QString& name);

}  // namespace loftwing::test

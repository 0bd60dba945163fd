#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace loftwing::platform {

namespace {

// A folder that is the user's own: a real folder (not a link), owned by the user and
// closed to everyone else. Made when missing.
bool ownPrivateFolder(const QString& folder) {
  const QByteArray native = QFile::encodeName(folder);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

// The runtime folder the system keeps for the user while they are logged in, when it is
// there and the user's own: a real folder that nobody else may write to.
bool systemRuntimeFolder(const QString& folder) {
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}

}  // namespace

SingleInstance::SingleInstance(const QString& programName, const QString& systemRuntimeRoot) {
  folder_ = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder_.isEmpty() || !QDir(folder_).exists()) {
    // A start without the variable (a cron job, an ssh command) must still meet the lock of
    // the window running in the user's desktop session, whose runtime folder this is.
    const QString system = systemRuntimeRoot + QLatin1Char('/') + QString::number(::getuid());
    if (systemRuntimeFolder(system)) {
      folder_ = system;
    } else {
      folder_ = QDir::tempPath() + QLatin1Char('/') + programName + QLatin1Char('-') +
                QString::number(::getuid());
      inTempFolder_ = true;
    }
  }
  path_ = folder_ + QLatin1Char('/') + programName + QStringLiteral(".lock");
  lock_ = std::make_unique<QLockFile>(path_);
  // The lock is held for the whole life of the program: never treat it as stale by age.
  lock_->setStaleLockTime(0);
}

SingleInstance::Outcome SingleInstance::Acquire() {
  if (lock_->isLocked()) return Outcome::Acquired;
  if (inTempFolder_ && !ownPrivateFolder(folder_)) return Outcome::Unusable;
  if (lock_->tryLock(0)) return Outcome::Acquired;
  return lock_->error() == QLockFile::LockFailedError ? Outcome::AlreadyRunning : Outcome::Unusable;
}

}  // namespace loftwing::platform

#include "platform/SingleInstance.h"

#include <QDir>

namespace loftwing::platform {

SingleInstance::SingleInstance(const QString& programName) {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
  path_ = folder + QLatin1Char('/') + programName + QStringLiteral(".lock");
  lock_ = std::make_unique<QLockFile>(path_);
  // The lock is held for the whole life of the program: never treat it as stale by age.
  lock_->setStaleLockTime(0);
}

bool SingleInstance::TryAcquire() { return lock_->isLocked() || lock_->tryLock(0); }

}  // namespace loftwing::platform

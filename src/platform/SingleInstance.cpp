#include "platform/SingleInstance.h"

#include "platform/StateFolder.h"

namespace loftwing::platform {

SingleInstance::SingleInstance(const QString& programName)
    : folder_(UserStateFolder(programName)), path_(folder_ + QLatin1Char('/') + programName + QStringLiteral(".lock")) {
  lock_ = std::make_unique<QLockFile>(path_);
  // The lock is held for the whole life of the program: never treat it as stale by age.
  lock_->setStaleLockTime(0);
}

SingleInstance::Outcome SingleInstance::Acquire() {
  if (lock_->isLocked()) return Outcome::Acquired;
  if (!MakeOwnPrivateFolder(folder_)) return Outcome::Unusable;
  if (lock_->tryLock(0)) return Outcome::Acquired;
  return lock_->error() == QLockFile::LockFailedError ? Outcome::AlreadyRunning : Outcome::Unusable;
}

}  // namespace loftwing::platform

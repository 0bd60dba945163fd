#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace loftwing::platform {

// Holds a lock file named after the program in the user's runtime folder
// (XDG_RUNTIME_DIR, else the temporary folder) for as long as the object lives.
// A second start of the same program cannot take it; a lock left by a process that
// died is taken over.
class SingleInstance {
 public:
  explicit SingleInstance(const QString& programName);
  // True when this process now holds the lock, false when another instance holds it.
  bool TryAcquire();
  QString LockFilePath() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace loftwing::platform

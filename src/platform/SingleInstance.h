#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace loftwing::platform {

// Holds a lock file named after the program for as long as the object lives. A second
// start of the same program by the same user cannot take it; a lock left by a process
// that died is taken over.
//
// The lock lives in the user's runtime folder (XDG_RUNTIME_DIR); without the variable, in
// the one the system keeps for the user (<systemRuntimeRoot>/<uid>) when it is there, so
// that a start from a cron job or an ssh command meets the lock of the window of the
// user's desktop session; otherwise in a folder of the user's own in the temporary folder ("<program>-<uid>", mode 0700), so that a lock
// of one user never refuses another and nobody else can plant one. A folder of that name
// that is not the user's own, or is no folder, is not used.
class SingleInstance {
 public:
  enum class Outcome {
    Acquired,        // this process now holds the lock
    AlreadyRunning,  // another instance holds it
    Unusable,        // the lock folder cannot be made or written (see LockFolder())
  };

  explicit SingleInstance(const QString& programName,
                          const QString& systemRuntimeRoot = QStringLiteral("/run/user"));
  Outcome Acquire();
  QString LockFilePath() const { return path_; }
  QString LockFolder() const { return folder_; }

 private:
  QString folder_;
  QString path_;
  bool inTempFolder_ = false;  // the folder of the user's own in the temporary folder
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace loftwing::platform

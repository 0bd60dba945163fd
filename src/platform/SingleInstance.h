#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace loftwing::platform {

// Holds a lock file named after the program for as long as the object lives. A second
// start of the same program by the same user cannot take it; a lock left by a process
// that died is taken over.
//
// There is one lock per user, whatever the environment of the start: it lives in the
// user's state folder ("<state>/<program>/<program>.lock", see UserStateFolder), which does
// not depend on a runtime folder, so that the window of the desktop session, a cron job
// and an ssh command of the same user all meet it. The folder lies in the user's home:
// another local user can neither make the lock nor block it. A folder that is not the
// user's own is not used.
class SingleInstance {
 public:
  enum class Outcome {
    Acquired,        // this process now holds the lock
    AlreadyRunning,  // another instance holds it
    Unusable,        // the lock folder cannot be made or written (see LockFolder())
  };

  explicit SingleInstance(const QString& programName);
  Outcome Acquire();
  QString LockFilePath() const { return path_; }
  QString LockFolder() const { return folder_; }

 private:
  QString folder_;
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace loftwing::platform

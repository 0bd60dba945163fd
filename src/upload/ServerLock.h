#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace loftwing::upload {

// Who holds the lock on the FTP server: a folder "loftwing-lock" in the archive folder,
// made with one MKD (which every server grants to one client only), holding a small file
// that names the holder.
struct LockHolder {
  QString user;
  QString host;
  qint64 pid = 0;
  QDateTime started;  // invalid when unknown

  // "<user id>, <host>, <time>", as the operator reads it.
  QString Describe() const;
  QByteArray Serialize() const;
  static LockHolder Parse(const QByteArray& text);
};

inline const QString kLockFolderName = QStringLiteral("loftwing-lock");

// The lock of one run. Take() before the first change on the server, Release() at the
// end; the run answers the window's question about an abandoned lock of another holder.
class ServerLock {
 public:
  enum class Outcome {
    Taken,     // this run holds the lock
    Busy,      // another run holds it; `message` says who and since when
    Failed,    // the lock could not be made or read (connection, permissions); `message`
  };

  // `ask` puts a yes/no question to the operator (or answers it for them).
  Outcome Take(const std::function<bool(const QString&)>& ask, const std::function<void(const QString&)>& log);
  // Removes the lock when this run holds it; false (and the lock stays) when the server
  // did not let it go.
  bool Release();
  bool Held() const { return held_; }
  QString Message() const { return message_; }

  // The lock as it stands, without taking it: nothing when there is none.
  static std::optional<LockHolder> Inspect();

  static QString FolderPath();
  static QString HolderPath();

 private:
  bool writeHolder();
  bool held_ = false;
  QString message_;
};

}  // namespace loftwing::upload

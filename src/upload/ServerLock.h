#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace loftwing::upload {

// Who holds the lock on the FTP server: a folder "loftwing-lock" in the archive folder,
// made with one MKD (which every server grants to one client only), holding one empty
// folder whose name names the holder. A folder costs only control-connection commands,
// where a file would need a data connection to write and another to read. Locks left by
// earlier versions hold a file "holder.txt" instead; those are still read and removed.
struct LockHolder {
  QString user;
  QString host;
  qint64 pid = 0;
  QDateTime started;  // invalid when unknown

  // "<user id>, <host>, <time>", as the operator reads it.
  QString Describe() const;
  // The text of the holder file of earlier versions.
  QByteArray Serialize() const;
  static LockHolder Parse(const QByteArray& text);
  // The name of the folder inside the lock folder that names the holder: only letters,
  // digits, '-', '.' and '_' (every other byte escaped as "_XX"), so any server takes it.
  QString FolderName() const;
  // The holder that a folder name names; nothing for a name that is not a holder's.
  static std::optional<LockHolder> FromFolderName(const QString& name);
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
  // The folder naming `holder` inside the lock folder.
  static QString HolderFolderPath(const LockHolder& holder);
  // The holder file of locks left by earlier versions.
  static QString HolderPath();

 private:
  // Removes what names the holder (a folder, or the file of earlier versions).
  static void clearHolders(const QStringList& names);
  // The lock folder's entries and the holder they name; nothing when there is no lock.
  static std::optional<LockHolder> inspect(QStringList* names);
  bool writeHolder();
  bool held_ = false;
  QString holderFolder_;  // the folder naming this run, while it holds the lock
  QString message_;
};

}  // namespace loftwing::upload

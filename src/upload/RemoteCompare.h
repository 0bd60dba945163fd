#pragma once

#include <QByteArray>
#include <QString>

namespace loftwing::upload {

// Whether a file on the server holds the same bytes as a local file, asked over the open
// connection as cheaply as the server allows: its size first (a different size settles
// it), then, for equal sizes, a hash the server computes when it offers one (HASH,
// XSHA256, XSHA1, XMD5; the strongest), else a download compared as it arrives that stops
// at the first difference.
enum class Sameness {
  Same,
  Different,
  Missing,     // no such file on the server
  Unreadable,  // equal size, but the server lets the account neither hash nor read it
  Failed,      // the connection failed or the server stopped answering
};

class RemoteCompare {
 public:
  // `remoteSize` is the size the caller already asked the server for (RemoteSize()), or
  // kAskSize.
  static constexpr qint64 kAskSize = -4;
  Sameness Compare(const QString& remotePath, const QString& localPath, qint64 remoteSize = kAskSize);

  // Whether the `held` bytes of a remote file are the beginning of the local file: a
  // server hash of that part when the server can hash a part, otherwise the last 64 KiB
  // before `held` read back and compared. Different for 0 bytes or more than the file.
  Sameness StartsLike(const QString& remotePath, const QString& localPath, qint64 held);

  // The size of a remote file, -1 when it has none (missing), -2 when the server does
  // not tell sizes, -3 when the connection failed.
  static qint64 RemoteSize(const QString& remotePath);

  // The server's hash command in use ("HASH SHA-256", "XSHA1", ...), empty when none;
  // asks the server once.
  QString HashCommand();

  static constexpr qint64 kTailProof = 64 * 1024;

 private:
  Sameness compareContent(const QString& remotePath, const QString& localPath, qint64 from, qint64 to);
  Sameness compareHash(const QString& remotePath, const QString& localPath, bool* answered);

  bool featuresRead_ = false;
  QByteArray verb_;       // "HASH", "XSHA256", ... or empty
  QByteArray algorithm_;  // for HASH: the algorithm's name; else the hash kind's name
  bool selectAlgorithm_ = false;  // OPTS HASH needed before the first HASH
};

}  // namespace loftwing::upload

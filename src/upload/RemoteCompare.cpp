/*
 * Decides whether a file on the server holds the same bytes as a local one, trying the cheapest
 * evidence first. Compare asks the size, then a server-computed digest through HashCommand and
 * compareHash, and only then streams the remote file through compareContent, stopping at the first
 * differing chunk. HashCommand reads FEAT once per object and keeps the chosen verb and algorithm
 * in members that compareHash later reads and may clear. StartsLike uses the streaming comparison
 * alone, over a window that ends at `held`.
 */
#include "upload/RemoteCompare.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>

#include "ftp/modFTP.h"

namespace loftwing::upload {

namespace {

// The position of each entry in kHashKinds is its rank: HashCommand keeps the lowest index the
// server offers.
struct HashKind {
  const char* xVerb;     // the single-purpose command
  const char* hashName;  // its name for HASH
  QCryptographicHash::Algorithm algorithm;
};
// Strongest first.
const HashKind kHashKinds[] = {
    {"XSHA512", "SHA-512", QCryptographicHash::Sha512},
    {"XSHA256", "SHA-256", QCryptographicHash::Sha256},
    {"XSHA1", "SHA-1", QCryptographicHash::Sha1},
    {"XMD5", "MD5", QCryptographicHash::Md5},
};

// For HASH the match is on the algorithm name stored in algorithm_; for any other verb it is on
// the X-verb itself. An unknown pair gives nothing, and compareHash then reports Unreadable.
std::optional<QCryptographicHash::Algorithm> algorithmOf(const QByteArray& verb, const QByteArray& name) {
  for (const HashKind& kind : kHashKinds) {
    if (verb == "HASH" ? name == kind.hashName : verb == kind.xVerb) return kind.algorithm;
  }
  return std::nullopt;
}

// The local file's digest over [0, length).
QByteArray localDigest(const QString& path, QCryptographicHash::Algorithm algorithm) {
  // Returns lowercase hex, because toHex writes lowercase. Returns empty when the file cannot be
  // opened or read, which compareHash treats as Unreadable.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(algorithm);
  if (!hash.addData(&file)) return {};
  return hash.result().toHex();
}

// Serves twice: it picks the hex word of an X-verb reply, and it rejects a reply whose digest is
// not hex.
bool isHex(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (const char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

}  // namespace

// A failure that is not a connection error maps to -1, so Compare treats it as a missing file. A
// connection error maps to -3, so the comparison fails.
qint64 RemoteCompare::RemoteSize(const QString& remotePath) {
  qint64 size = -1;
  switch (ftp::FTP_FileSize(remotePath, &size)) {
    case ftp::inet::SizeResult::Known: return size;
    case ftp::inet::SizeResult::Unsupported: return -2;
    case ftp::inet::SizeResult::Failed: return ftp::inet::IsConnectionError(ftp::inet::GetLastError()) ? -3 : -1;
  }
  return -1;
}

QString RemoteCompare::HashCommand() {
  // Set before FEAT is sent, so a failed or refused FEAT is not asked again. verb_ then stays
  // empty and hashing is skipped for good.
  if (!featuresRead_) {
    featuresRead_ = true;
    QByteArray reply;
    QList<QByteArray> lines;
    if (ftp::FTP_Command("FEAT", QString(), &reply, &lines) && reply.startsWith("211")) {
      // `best` starts past the table, and each line is tested only against kinds ranked above the
      // current best. The result does not depend on line order: with "XMD5" listed before
      // "XSHA256", XMD5 first sets best to 3, then XSHA256 at index 1 replaces it.
      int best = static_cast<int>(std::size(kHashKinds));
      for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        // Skips the "211-" opening and "211 End" closing lines, leaving only the feature lines.
        if (line.startsWith("211")) continue;
        const QByteArray verb = line.split(' ').first().toUpper();
        for (int i = 0; i < best; ++i) {
          if (verb == kHashKinds[i].xVerb) {
            best = i;
            verb_ = verb;
            algorithm_ = kHashKinds[i].hashName;
            selectAlgorithm_ = false;
          } else if (verb == "HASH") {
            // " HASH SHA-256*;SHA-1;MD5": the star marks the one in use.
            for (const QByteArray& offered : line.mid(5).trimmed().split(';')) {
              // When the chosen algorithm is not the starred one, selectAlgorithm_ makes
              // compareHash send OPTS HASH before the first HASH.
              const bool current = offered.endsWith('*');
              const QByteArray name = current ? offered.chopped(1).toUpper() : offered.toUpper();
              if (name == kHashKinds[i].hashName) {
                best = i;
                verb_ = "HASH";
                algorithm_ = name;
                selectAlgorithm_ = !current;
              }
            }
          }
        }
      }
    }
  }
  // Empty when FEAT failed or offered no kind in the table.
  if (verb_.isEmpty()) return {};
  return QString::fromLatin1(verb_ == "HASH" ? "HASH " + algorithm_ : verb_);
}

// `answered` becomes true only when both digests were obtained. Compare relies on it: Failed ends
// the comparison, while any other unanswered result falls back to reading the file.
Sameness RemoteCompare::compareHash(const QString& remotePath, const QString& localPath, bool* answered) {
  *answered = false;
  if (HashCommand().isEmpty()) return Sameness::Unreadable;
  QByteArray reply;
  if (selectAlgorithm_) {
    // A false return here is a failed connection, not a refusal. Refusals are judged by the reply
    // code below.
    if (!ftp::FTP_Command("OPTS", QStringLiteral("HASH ") + QString::fromLatin1(algorithm_), &reply)) {
      return Sameness::Failed;
    }
    if (!reply.startsWith('2')) {
      verb_.clear();  // the server would not switch: compare by reading instead
      return Sameness::Unreadable;
    }
    selectAlgorithm_ = false;
  }
  if (!ftp::FTP_Command(verb_, remotePath, &reply)) return Sameness::Failed;
  if (!reply.startsWith('2')) return Sameness::Unreadable;
  // "213 SHA-256 0-1234 <hex> <name>" for HASH; "213 <hex>" (perhaps with the name) else.
  const QList<QByteArray> words = reply.mid(4).trimmed().split(' ');
  QByteArray remoteHex;
  if (verb_ == "HASH") {
    // In "SHA-256 0-1234 <hex> <name>" the digest is the third word.
    if (words.size() >= 3) remoteHex = words[2];
  } else if (!words.isEmpty()) {
    remoteHex = isHex(words.first()) ? words.first() : words.last();
  }
  const std::optional<QCryptographicHash::Algorithm> algorithm = algorithmOf(verb_, algorithm_);
  if (!algorithm || !isHex(remoteHex)) return Sameness::Unreadable;
  const QByteArray local = localDigest(localPath, *algorithm);
  if (local.isEmpty()) return Sameness::Unreadable;
  *answered = true;
  // The server's hex is lowered to match localDigest's lowercase output.
  return remoteHex.toLower() == local ? Sameness::Same : Sameness::Different;
}

// Streams the remote file from `from` and compares each chunk with the local bytes at the same
// offset; the callback returns false to stop the transfer. `differs` tells a stop caused by a
// mismatch apart from one the server caused.
Sameness RemoteCompare::compareContent(const QString& remotePath, const QString& localPath, qint64 from, qint64 to) {
  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return Sameness::Unreadable;
  qint64 position = from;
  bool differs = false;
  QByteArray local;
  const ftp::inet::GetResult result =
      ftp::FTP_ReadStream(remotePath, from, [&](const char* data, qint64 size) {
        if (position + size > to) {
          differs = true;  // longer than the local part
          return false;
        }
        local.resize(size);
        if (file.read(local.data(), size) != size || std::memcmp(local.constData(), data, size) != 0) {
          differs = true;
          return false;
        }
        position += size;
        return true;
      });
  switch (result) {
    // A stop without a mismatch cannot be judged, so it counts as Unreadable rather than
    // Different.
    case ftp::inet::GetResult::Stopped: return differs ? Sameness::Different : Sameness::Unreadable;
    // A transfer that ends before `to` means the remote part is shorter: with to = 1000 and 900
    // bytes received, the result is Different.
    case ftp::inet::GetResult::Completed: return position == to ? Sameness::Same : Sameness::Different;
    case ftp::inet::GetResult::Refused: return Sameness::Unreadable;
    case ftp::inet::GetResult::Failed: return Sameness::Failed;
  }
  return Sameness::Failed;
}

Sameness RemoteCompare::Compare(const QString& remotePath, const QString& localPath, qint64 remoteSize) {
  const qint64 length = QFile(localPath).size();
  const qint64 size = remoteSize == kAskSize ? RemoteSize(remotePath) : remoteSize;
  // -2, a size the server does not tell, falls through to hashing or reading.
  if (size == -1) return Sameness::Missing;
  if (size == -3) return Sameness::Failed;
  // Example: a remote size of 1000 against a local size of 1200 is settled here as Different, with
  // nothing downloaded.
  if (size >= 0 && size != length) return Sameness::Different;
  bool answered = false;
  const Sameness hashed = compareHash(remotePath, localPath, &answered);
  if (answered || hashed == Sameness::Failed) return hashed;
  return compareContent(remotePath, localPath, 0, length);
}

// Reads back at most kTailProof bytes that end at `held`. With held = 10000 the window starts at
// 0; with held = 200000 it starts at 134464.
Sameness RemoteCompare::StartsLike(const QString& remotePath, const QString& localPath, qint64 held) {
  const qint64 length = QFile(localPath).size();
  if (held <= 0 || held > length) return Sameness::Different;
  return compareContent(remotePath, localPath, std::max<qint64>(0, held - kTailProof), held);
}

}  // namespace loftwing::upload

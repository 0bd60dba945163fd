/*
 * Answers questions about local paths through Qt; FileExists and ListFiles treat names that start
 * with a dot as absent.
 */
#include "platform/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace loftwing::platform {

namespace {
bool isOrdinary(const QFileInfo& info) {
  // Devices, sockets, pipes, folders and names starting with a dot are not counted as ordinary
  // files.
  return info.exists() && info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}
}  // namespace

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  // QFileInfo::isFile() is false for devices, sockets and pipes on Unix.
  return isOrdinary(QFileInfo(path));
}

bool PathExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // exists() follows a link, so a dangling symbolic link is counted only through isSymLink.
  return info.exists() || info.isSymLink();
}

QStringList ListFiles(const QString& folder, const QString& pattern) {
  // The wildcard becomes an anchored expression, so "*.txt" must match the whole name, in any
  // case.
  const QRegularExpression anchored(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
  QStringList names;
  const QDir dir(folder);
  const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& info : entries) {
    if (isOrdinary(info) && anchored.match(info.fileName()).hasMatch()) {
      names << info.fileName();
    }
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Names are compared without case first and then by code point, so "A.txt" and "a.txt" always
    // come out in that order.
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

qint64 FileLength(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return -1;
  return info.size();
}

bool MakeDir(const QString& path) { return QDir().mkdir(path); }

}  // namespace loftwing::platform

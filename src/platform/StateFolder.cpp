#include "platform/StateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace loftwing::platform {

QString UserStateFolder(const QString& programName) {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (!base.startsWith(QLatin1Char('/'))) base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QLatin1Char('/') + programName;
}

bool MakeOwnPrivateFolder(const QString& folder) {
  if (!folder.startsWith(QLatin1Char('/'))) return false;
  // Parents first, each made private when this call makes it.
  const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path;
  for (const QString& part : parts) {
    path += QLatin1Char('/') + part;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  const QByteArray native = QFile::encodeName(folder);
  struct stat link {};
  struct stat st {};
  if (::lstat(native.constData(), &link) != 0 || ::stat(native.constData(), &st) != 0) return false;
  // A link somebody else made could point the lock anywhere.
  if (S_ISLNK(link.st_mode) && link.st_uid != ::getuid()) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

}  // namespace loftwing::platform

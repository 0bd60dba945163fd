/*
 * Locates the running program by resolving /proc/self/exe to its canonical path; an environment
 * variable can override the folder, and the package-marker check joins that folder with PathJoin.
 */
#include "platform/AppFolder.h"

#include <QFileInfo>

namespace loftwing::platform {

namespace {
QString executablePath() {
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
}  // namespace

QString ApplicationFolder() {
  const QString overridden = qEnvironmentVariable("LOFTWING_APP_FOLDER");
  if (!overridden.isEmpty()) {
    QString folder = overridden;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
  }
  return QFileInfo(executablePath()).absolutePath();
}

QString ApplicationFileName() { return QFileInfo(executablePath()).fileName(); }

bool InstalledByPackageManager() {
  return QFileInfo(PathJoin(ApplicationFolder(), QString::fromLatin1(kPackageMarker))).isFile();
}

QString PathJoin(const QString& folder, const QString& name) {
  // A root folder "/" gives "/name", not "//name".
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

}  // namespace loftwing::platform

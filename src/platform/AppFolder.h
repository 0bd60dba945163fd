#pragma once

#include <QString>

namespace loftwing::platform {

// The folder that holds the running executable, without a trailing separator.
// LOFTWING_APP_FOLDER overrides it, so that tests can give each case a folder of its own.
QString ApplicationFolder();

// The executable's own file name as stored in the application folder.
QString ApplicationFileName();

// True when the system's package manager installed this program: the package puts the
// file named by kPackageMarker beside it. Such a program is updated by the package manager,
// never by itself, and reads its configuration from kPackageConfigFile.
bool InstalledByPackageManager();
inline constexpr char kPackageMarker[] = "installed-by-package";
inline constexpr char kPackageConfigFile[] = "/etc/loftwing/loftwing.ini";

// Joins a folder and a file name with the platform's separator.
QString PathJoin(const QString& folder, const QString& name);

}  // namespace loftwing::platform

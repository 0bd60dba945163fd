#pragma once

#include <QString>

namespace loftwing::platform {

// The folder that holds the running executable, without a trailing separator.
// LOFTWING_APP_FOLDER overrides it, so that tests can give each case a folder of its own.
QString ApplicationFolder();

// The executable's own file name as stored in the application folder.
QString ApplicationFileName();

// Joins a folder and a file name with the platform's separator.
QString PathJoin(const QString& folder, const QString& name);

}  // namespace loftwing::platform

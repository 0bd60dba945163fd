#pragma once

#include <QString>

namespace loftwing::upload {

// The main window's settings: application AppTitle(), section "Config".
inline const QString kMainSettingsSection = QStringLiteral("Config");
inline const QString kPassiveModeKey = QStringLiteral("PassiveMode");
inline const QString kDBVerKey = QStringLiteral("DBVer");

// The stored passive mode as the check box takes it: 0 unchecked, 1 checked (also when
// nothing is stored), 2 grayed; anything else reads as unchecked.
int StoredPassiveValue();

}  // namespace loftwing::upload

#pragma once

#include <QString>

namespace loftwing::platform {

// The per-user settings store: text values addressed by application name, section and
// key. Each application name has one INI file, "<config folder>/<application>.ini"
// (XDG_CONFIG_HOME, by default ~/.config), in UTF-8 and readable by its owner only,
// since it may hold a password.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = {});

// Stores a value; false when the file could not be written, which the operator is told in
// a message box the first time for each file.
bool SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value);

// Takes a key out of the file (a value that must no longer be kept there); false when
// the file could not be written, told as for SaveSetting.
bool RemoveSetting(const QString& appName, const QString& section, const QString& key);

QString SettingsFilePath(const QString& appName);

}  // namespace loftwing::platform

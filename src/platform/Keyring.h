#pragma once

#include <QString>

namespace loftwing::platform {

// The desktop's keyring, where one runs (on Linux a Secret Service provider such as
// gnome-keyring or KWallet): secrets addressed by service and key. A headless machine has
// none; callers then keep the secret elsewhere.
enum class KeyringResult {
  Done,
  NotFound,     // (reading) the keyring holds nothing under that key
  Unavailable,  // no keyring, or it refused (locked and not unlocked, access denied)
};

KeyringResult ReadSecret(const QString& service, const QString& key, QString* secret);
KeyringResult WriteSecret(const QString& service, const QString& key, const QString& secret);
// Removing a secret that is not there is Done.
KeyringResult DeleteSecret(const QString& service, const QString& key);

}  // namespace loftwing::platform

/*
 * Reads the stored passive-mode setting, which defaults to 1 when nothing is stored.
 */
#include "upload/MainSettings.h"

#include <optional>

#include "platform/Settings.h"
#include "platform/VbConv.h"
#include "startup/modMain.h"

namespace loftwing::upload {

int StoredPassiveValue() {
  const QString stored = platform::GetSetting(AppTitle(), kMainSettingsSection, kPassiveModeKey, QStringLiteral("1"));
  const std::optional<short> value = platform::ToInt16(platform::Val(stored));
  // A value outside 0..2, such as 7, or one ToInt16 rejects, reads as 0.
  return value && *value >= 0 && *value <= 2 ? *value : 0;
}

}  // namespace loftwing::upload

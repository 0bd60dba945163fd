#pragma once

#include <QString>
#include <optional>

namespace loftwing::platform {

// The numeric reading of a text that the settings and revision files are read with:
// leading white space is skipped, then an optional sign, digits, an optional fraction
// and exponent are taken; whatever follows is ignored. A text without a leading number
// reads as 0.
double Val(const QString& text);

// Rounds to a 16-bit integer the way the original conversion did (halves to even);
// empty when the number does not fit.
std::optional<short> ToInt16(double value);

// The same for a 32-bit integer.
std::optional<int> ToInt32(double value);

}  // namespace loftwing::platform

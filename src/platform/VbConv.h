#pragma once

#include <QString>
#include <optional>

namespace loftwing::platform {

// The numeric reading of a text that the settings and revision files are read with:
// blanks, tabs and line feeds are ignored wherever they stand ("1 2" reads 12); an
// optional sign, digits, an optional fraction and an exponent ("e" or "d") are taken, and
// reading stops at the first other character, a carriage return included ("\r\n12"
// reads 0). A text without a leading number reads as 0. A number past the range of a
// double reads as an infinity, which the integer conversions below refuse (overflow).
double Val(const QString& text);

// Rounds to a 16-bit integer the way the original conversion did (halves to even);
// empty when the number does not fit.
std::optional<short> ToInt16(double value);

// The same for a 32-bit integer.
std::optional<int> ToInt32(double value);

}  // namespace loftwing::platform

#include "platform/VbConv.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace loftwing::platform {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Blanks, tabs and line feeds are skipped wherever they stand; a carriage return is not
// one of them and ends the number like any other character.
bool isSkipped(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// Parses in the "C" locale whatever locale the process runs in: the decimal point is
// always ".", never the operator's decimal comma.
double parseC(const std::string& number) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  errno = 0;
  const double value = strtod_l(number.c_str(), nullptr, c);
  // A value past the range of a double overflows (HUGE_VAL); one too small is 0.
  if (errno == ERANGE && std::fabs(value) < 1.0) return 0.0;
  return value;
}

}  // namespace

double Val(const QString& text) {
  // The characters that take part, with the skipped ones left out.
  std::string number;
  qsizetype i = 0;
  const qsizetype n = text.size();
  const auto next = [&]() -> QChar {
    while (i < n && isSkipped(text[i])) ++i;
    return i < n ? text[i] : QChar();
  };

  if (next() == u'+' || next() == u'-') number += static_cast<char>(text[i++].unicode());
  bool digits = false;
  while (isAsciiDigit(next())) {
    number += static_cast<char>(text[i++].unicode());
    digits = true;
  }
  if (next() == u'.') {
    number += '.';
    ++i;
    while (isAsciiDigit(next())) {
      number += static_cast<char>(text[i++].unicode());
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (next() == u'e' || next() == u'E' || next() == u'd' || next() == u'D') {
    ++i;
    std::string exponent = "e";
    if (next() == u'+' || next() == u'-') exponent += static_cast<char>(text[i++].unicode());
    bool exponentDigits = false;
    while (isAsciiDigit(next())) {
      exponent += static_cast<char>(text[i++].unicode());
      exponentDigits = true;
    }
    if (exponentDigits) number += exponent;
  }
  return parseC(number);
}

namespace {
template <typename T>
std::optional<T> roundHalfEven(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
  if (rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<T>::max())) {
    return std::nullopt;
  }
  return static_cast<T>(rounded);
}
}  // namespace

std::optional<short> ToInt16(double value) { return roundHalfEven<short>(value); }
std::optional<int> ToInt32(double value) { return roundHalfEven<int>(value); }

}  // namespace loftwing::platform

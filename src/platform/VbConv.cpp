#include "platform/VbConv.h"

#include <cmath>
#include <limits>

namespace loftwing::platform {

double Val(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (i < n && isBlank(text[i])) ++i;
  QString number;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) number += text[i++];
  bool digits = false;
  while (i < n && text[i].isDigit() && text[i].unicode() < 128) { number += text[i++]; digits = true; }
  if (i < n && text[i] == u'.') {
    number += text[i++];
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) { number += text[i++]; digits = true; }
  }
  if (!digits) return 0.0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    QString exponent = QStringLiteral("e");
    if (j < n && (text[j] == u'+' || text[j] == u'-')) exponent += text[j++];
    bool expDigits = false;
    while (j < n && text[j].isDigit() && text[j].unicode() < 128) { exponent += text[j++]; expDigits = true; }
    if (expDigits) number += exponent;
  }
  bool ok = false;
  const double value = number.toDouble(&ok);
  return ok ? value : 0.0;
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

/*
 * Checks a revision file's text in three steps before trusting its number: stray control
 * characters, a missing leading number and a value that no version can hold each give a problem
 * message and no revision.
 */
#include "update/AnnouncedRevision.h"

#include <cmath>

#include "platform/VbConv.h"

namespace loftwing {

namespace {

// What the numeric reading skips wherever it stands.
bool skipped(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

bool startsWithNumber(const QString& text) {
  qsizetype i = 0;
  const auto next = [&]() -> QChar {
    while (i < text.size() && skipped(text[i])) ++i;
    return i < text.size() ? text[i] : QChar();
  };
  // A sign, then a decimal point, may come before the first digit, with blanks anywhere between
  // them: " - .5" counts as starting with a number.
  if (next() == u'+' || next() == u'-') ++i;
  if (next() == u'.') ++i;
  const QChar c = next();
  return c >= u'0' && c <= u'9';
}

}  // namespace

AnnouncedRevision ReadAnnouncedRevision(const QString& text) {
  AnnouncedRevision result;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 && c != u'\r' && c != u'\n' && c != u'\t') {
      result.problem = QStringLiteral("서버의 최신버전 파일이 숫자 하나가 적힌 텍스트가 아닙니다 (UTF-16 같은 다른 인코딩이거나 제어 문자가 있습니다).");
      return result;
    }
  }
  if (!startsWithNumber(text)) {
    result.problem = QStringLiteral("서버의 최신버전 파일이 숫자로 시작하지 않습니다: ") + text.trimmed();
    return result;
  }
  const double value = platform::Val(text);
  // The half-open bounds keep only values that round into 0 to 65535: -0.5 is kept, while 65535.5,
  // NaN and infinity are refused.
  if (!std::isfinite(value) || value < -0.5 || value >= 65535.5) {
    result.problem = QStringLiteral("서버가 알린 최신버전 %1은(는) 프로그램 버전이 될 수 없습니다 (0~65535).")
                         .arg(text.trimmed());
    return result;
  }
  result.revision = platform::ToInt32(value);
  return result;
}

QString UnreadableRevisionMessage(const QString& fileName, const QString& problem) {
  QString message = fileName + QStringLiteral("의 최신버전 정보를 읽어올 수 없습니다!");
  if (!problem.isEmpty()) message += QStringLiteral("\r\n\r\n") + problem;
  return message;
}

}  // namespace loftwing

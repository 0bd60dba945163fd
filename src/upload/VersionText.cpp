#include "upload/VersionText.h"

#include <QStringList>

#include "platform/CodePage.h"

namespace loftwing::upload {

namespace {

bool isControl(char32_t ch) { return ch < 0x20 || ch == 0x7F; }

QString unusable(const QString& what, const QString& version) {
  return QStringLiteral("버전정보에 쓸 수 없는 문자(") + what + QStringLiteral(")가 있습니다.\r\n버전: \"") +
         VisibleText(version) + QStringLiteral("\"\r\n날짜(예: 2016-09-20)만 입력해 주십시오.");
}

}  // namespace

QString VisibleText(const QString& text) {
  QString shown;
  for (const QChar ch : text) {
    if (isControl(ch.unicode())) {
      shown += QStringLiteral("<%1>").arg(ch.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      shown += ch;
    }
  }
  return shown;
}

QString VersionTextProblem(const QString& version) {
  if (version.trimmed().isEmpty()) {
    return QStringLiteral("버전정보가 비어 있습니다.\r\n날짜(예: 2016-09-20)를 입력해 주십시오.");
  }
  // A line break would end the FTP command early, and "/" or "\" would move the marker
  // out of its folder.
  for (const QChar ch : version) {
    if (isControl(ch.unicode())) {
      return unusable(QStringLiteral("제어 문자 %1").arg(VisibleText(QString(ch))), version);
    }
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\')) return unusable(QLatin1Char('"') + ch + QLatin1Char('"'), version);
  }
  // The server's names and version.txt are in the ANSI code page, where a character it
  // cannot hold becomes "?": "2016–09–20" would be published as ver_2016?09?20.txt.
  QStringList lost;
  for (const char32_t ch : version.toUcs4()) {
    const QString one = QString::fromUcs4(&ch, 1);
    if (platform::FromAnsi(platform::ToAnsi(one)) != one) {
      const QString code = QStringLiteral("%1").arg(static_cast<uint>(ch), 4, 16, QLatin1Char('0')).toUpper();
      const QString named = QLatin1Char('"') + one + QStringLiteral("\" U+") + code;
      if (!lost.contains(named)) lost << named;
    }
  }
  if (!lost.isEmpty()) {
    return QStringLiteral("버전정보의 문자를 FTP서버의 문자 코드(CP949)로 바꿀 수 없습니다: ") + lost.join(QStringLiteral(", ")) +
           QStringLiteral("\r\n버전: \"") + version + QStringLiteral("\"\r\n날짜(예: 2016-09-20)만 입력해 주십시오.");
  }
  return {};
}

}  // namespace loftwing::upload

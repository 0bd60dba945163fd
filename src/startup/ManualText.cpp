#include "startup/ManualText.h"

#include <QStringList>

#include <algorithm>

namespace loftwing {

namespace {

const QString kDefinition = QStringLiteral(":   ");
const QString kContinuation = QStringLiteral("    ");

// Columns a terminal gives the text: Hangul and the other East Asian wide characters take two.
qsizetype displayWidth(const QString& text) {
  qsizetype width = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                      (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
    width += wide ? 2 : 1;
  }
  return width;
}

// The line without its Markdown: emphasis and code marks go, an escaped character stays
// without its backslash, and a trailing backslash (a line break in Markdown) goes.
QString plain(const QString& line) {
  QString text;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == QLatin1Char('\\')) {
      if (i + 1 < line.size() && (line[i + 1].isPunct() || line[i + 1].isSymbol())) text += line[++i];
      continue;
    }
    if (c == QLatin1Char('*') || c == QLatin1Char('`')) continue;
    text += c;
  }
  return text;
}

bool isTerm(const QStringList& lines, qsizetype i) {
  return !lines[i].trimmed().isEmpty() && !lines[i].startsWith(kDefinition) && i + 1 < lines.size() &&
         lines[i + 1].startsWith(kDefinition);
}

}  // namespace

QString HelpPart(const QString& markdown, const QString& name) {
  const QString open = QStringLiteral("<!-- help:%1 -->").arg(name);
  const QString close = QStringLiteral("<!-- /help -->");
  QStringList all = markdown.split(QLatin1Char('\n'));
  for (QString& line : all) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  const auto begin = std::find(all.cbegin(), all.cend(), open);
  if (begin == all.cend()) return {};
  const auto end = std::find(begin + 1, all.cend(), close);
  const QStringList lines(begin + 1, end);

  // Definitions start in one column, two blanks after the widest term.
  qsizetype termWidth = 0;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (isTerm(lines, i)) termWidth = std::max(termWidth, displayWidth(plain(lines[i])));
  }
  const QString indent(2 + termWidth + 2, QLatin1Char(' '));

  QStringList out;
  bool inDefinition = false;
  bool blankPending = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.trimmed().isEmpty()) {
      blankPending = !out.isEmpty();
      continue;
    }
    const bool term = isTerm(lines, i);
    // A definition list reads as one block in a terminal: no blank lines between its items.
    if (blankPending && !(term && inDefinition)) out << QString();
    blankPending = false;
    if (term) {
      const QString text = plain(line);
      const QString& definition = lines[++i];
      out << QStringLiteral("  ") + text + QString(termWidth - displayWidth(text) + 2, QLatin1Char(' ')) +
                 plain(definition.mid(kDefinition.size()));
      inDefinition = true;
    } else if (inDefinition && line.startsWith(kContinuation)) {
      out << indent + plain(line.trimmed());
    } else {
      out << plain(line);
      inDefinition = false;
    }
  }
  return out.join(QLatin1Char('\n'));
}

}  // namespace loftwing

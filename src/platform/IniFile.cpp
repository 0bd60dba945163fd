#include "platform/IniFile.h"

#include <QByteArrayList>
#include <QFile>
#include <QSaveFile>

#include <optional>

#include "platform/CodePage.h"

namespace loftwing::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimBlanks(QByteArray bytes) {
  qsizetype begin = 0;
  qsizetype end = bytes.size();
  while (begin < end && isBlank(bytes[begin])) ++begin;
  while (end > begin && isBlank(bytes[end - 1])) --end;
  return bytes.mid(begin, end - begin);
}

// One physical line of the file: its text without the line ending, and the ending
// itself ("\r\n", "\n" or nothing on a last line), so that untouched lines are written
// back exactly.
struct Line {
  QByteArray text;
  QByteArray ending;
};

QList<Line> splitLines(const QByteArray& content) {
  QList<Line> lines;
  qsizetype start = 0;
  while (start < content.size()) {
    qsizetype newline = content.indexOf('\n', start);
    if (newline < 0) {
      lines.append({content.mid(start), {}});
      break;
    }
    qsizetype textEnd = newline;
    if (textEnd > start && content[textEnd - 1] == '\r') --textEnd;
    lines.append({content.mid(start, textEnd - start), content.mid(textEnd, newline + 1 - textEnd)});
    start = newline + 1;
  }
  return lines;
}

bool sameName(const QByteArray& ansi, const QString& name) {
  return FromAnsi(ansi).compare(name, Qt::CaseInsensitive) == 0;
}

// A key as it stands in the file. Characters that would end the key, start a section or
// a comment, or split the line ("=", "[", "]", ";", control characters such as a line
// break, blanks at either end) and "%" itself are written as "%" and two hexadecimal
// digits, so that any name (a database user name, say) reads back as itself and never
// adds a key or a section of its own.
QString encodeKey(const QString& key) {
  QString encoded;
  encoded.reserve(key.size());
  for (qsizetype i = 0; i < key.size(); ++i) {
    const QChar c = key[i];
    const bool edgeBlank = (c == QLatin1Char(' ') || c == QLatin1Char('\t')) &&
                           (i == 0 || i == key.size() - 1);
    if (c == QLatin1Char('%') || c == QLatin1Char('=') || c == QLatin1Char('[') ||
        c == QLatin1Char(']') || c == QLatin1Char(';') || c.unicode() < 0x20 ||
        c.unicode() == 0x7F || edgeBlank) {
      encoded += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QByteArray> sectionName(const QByteArray& text) {
  const QByteArray trimmed = trimBlanks(text);
  if (!trimmed.startsWith('[')) return std::nullopt;
  const qsizetype close = trimmed.indexOf(']');
  if (close < 0) return std::nullopt;
  return trimBlanks(trimmed.mid(1, close - 1));
}

bool isComment(const QByteArray& text) {
  const QByteArray trimmed = trimBlanks(text);
  return trimmed.startsWith(';');
}

// Key and raw value of a "key=value" line, or nothing.
std::optional<std::pair<QByteArray, QByteArray>> keyValue(const QByteArray& text) {
  if (isComment(text)) return std::nullopt;
  const qsizetype equals = text.indexOf('=');
  if (equals < 0) return std::nullopt;
  return std::make_pair(trimBlanks(text.left(equals)), text.mid(equals + 1));
}

// Where a key lives in the file: the index of its line, or the index after which a new
// key of that section goes.
struct Position {
  std::optional<qsizetype> sectionLine;
  std::optional<qsizetype> keyLine;
  qsizetype lastContentLine = -1;  // last non-blank line of the section
};

Position locate(const QList<Line>& lines, const QString& section, const QString& key) {
  Position found;
  bool inSection = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray& text = lines[i].text;
    if (const auto name = sectionName(text)) {
      if (inSection) break;  // the section ended; a later duplicate section is ignored
      if (sameName(*name, section)) {
        inSection = true;
        found.sectionLine = i;
        found.lastContentLine = i;
      }
      continue;
    }
    if (!inSection) continue;
    if (!trimBlanks(text).isEmpty()) found.lastContentLine = i;
    if (const auto kv = keyValue(text); kv && !found.keyLine && sameName(kv->first, key)) {
      found.keyLine = i;
    }
  }
  return found;
}

std::optional<QByteArray> readFile(const QString& file) {
  QFile in(file);
  if (!in.exists()) return QByteArray();
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  return in.readAll();
}

}  // namespace

QString ReadIniString(const QString& section, const QString& key, const QString& fallback,
                      const QString& file) {
  const std::optional<QByteArray> content = readFile(file);
  if (!content) return fallback;
  const QList<Line> lines = splitLines(*content);
  const Position at = locate(lines, section, encodeKey(key));
  if (!at.keyLine) return fallback;
  QByteArray value = trimBlanks(keyValue(lines[*at.keyLine].text)->second);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.mid(1, value.size() - 2);
  }
  return FromAnsi(value);
}

bool WriteIniString(const QString& section, const QString& key, const QString& value,
                    const QString& file) {
  const std::optional<QByteArray> content = readFile(file);
  if (!content) return false;
  QList<Line> lines = splitLines(*content);
  const QString fileKey = encodeKey(key);
  const QByteArray newLine = ToAnsi(fileKey) + '=' + ToAnsi(value);
  const QByteArray crlf("\r\n");

  const Position at = locate(lines, section, fileKey);
  if (at.keyLine) {
    lines[*at.keyLine].text = newLine;
  } else if (at.sectionLine) {
    Line& previous = lines[at.lastContentLine];
    if (previous.ending.isEmpty()) previous.ending = crlf;
    lines.insert(at.lastContentLine + 1, {newLine, crlf});
  } else {
    if (!lines.isEmpty() && lines.back().ending.isEmpty()) lines.back().ending = crlf;
    lines.append({'[' + ToAnsi(section) + ']', crlf});
    lines.append({newLine, crlf});
  }

  QByteArray out;
  out.reserve(content->size() + newLine.size() + 16);
  for (const Line& line : lines) out += line.text + line.ending;

  QSaveFile save(file);
  // A file in a folder that only allows writing to existing files is still written.
  save.setDirectWriteFallback(true);
  if (!save.open(QIODevice::WriteOnly)) return false;
  if (save.write(out) != out.size()) {
    save.cancelWriting();
    return false;
  }
  return save.commit();
}

}  // namespace loftwing::platform

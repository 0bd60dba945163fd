/*
 * Tests the INI reader and writer on a file in a fresh temporary folder. Each case seeds raw bytes
 * with writeAll, calls WriteIniString or ReadIniString on config.ini, and compares the result or
 * the file's bytes from readAll. The expectations cover several rules: edits change only the lines
 * they touch, and sections and keys match without regard to case. Values are trimmed and unquoted,
 * a missing file is created but a missing folder is not, and any key text reads back as itself.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/CodePage.h"
#include "platform/IniFile.h"

using loftwing::platform::ReadIniString;
using loftwing::platform::ToAnsi;
using loftwing::platform::WriteIniString;

namespace {

// An unopenable file yields an empty array, so a missing file surfaces as a failed comparison in
// the caller rather than as an error here.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from the helper, so a failed open lets the test go on
// and fail at its later comparison.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Each test gets its own QTemporaryDir, so config.ini never carries over from one test to the
// next.
class IniFileTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.path() + QStringLiteral("/config.ini"); }
};

TEST_F(IniFileTest, ChangesOnlyTheTouchedLinesAndKeepsEverythingElseByteForByte) {
  // LF-only lines, a comment, a line without "=", code-page bytes and no final newline.
  const QByteArray head = "; written by hand\n[Other]\nname=" + ToAnsi(QStringLiteral("값")) +
                          "\nnot a key line\r\n\r\n";
  writeAll(path(), head + "[LPID]\r\nKim=17\r\n\r\n[Tail]\r\nx=1");

  // Section and key differ from "[LPID]" and "Kim" only in case, so the existing line is expected
  // to be rewritten in place, taking the key's new spelling "KIM".
  ASSERT_TRUE(WriteIniString(QStringLiteral("lpid"), QStringLiteral("KIM"), QStringLiteral("18"), path()));
  // A new key in an existing section is expected after that section's last key line, ahead of the
  // blank line that ends it.
  ASSERT_TRUE(WriteIniString(QStringLiteral("LPID"), QStringLiteral("lee"), QStringLiteral("5"), path()));
  // An empty value still writes "Kim=", in a new section appended at the end of the file with CRLF
  // endings.
  ASSERT_TRUE(WriteIniString(QStringLiteral("LPID2"), QStringLiteral("Kim"), QString(), path()));
  // [Tail] has no final newline, so the expected bytes add CRLF after "x=1"; "y=2" lands inside
  // [Tail], ahead of the [LPID2] section the previous call appended.
  ASSERT_TRUE(WriteIniString(QStringLiteral("Tail"), QStringLiteral("y"), QStringLiteral("2"), path()));

  EXPECT_EQ(readAll(path()), head +
                                 "[LPID]\r\nKIM=18\r\nlee=5\r\n\r\n[Tail]\r\nx=1\r\ny=2\r\n"
                                 "[LPID2]\r\nKim=\r\n");
  // The value stored as code-page bytes must decode back to the original text, found with section
  // and key in other case.
  EXPECT_EQ(ReadIniString(QStringLiteral("other"), QStringLiteral("NAME"), {}, path()), QStringLiteral("값"));
}

TEST_F(IniFileTest, ReadsValuesTheWayWindowsDoes) {
  writeAll(path(), "[S]\r\n  a  =  spaced value  \r\nq=\"quoted \"\r\n;c=comment\r\nempty=\r\n[T]\r\nb=other\r\n");
  // The cases expect several things: blanks around key and value trimmed, and surrounding quotes
  // dropped with the inner blank kept. A present but empty value reads as empty, not as the
  // fallback. Lines starting with ";" are not keys, and a lookup never crosses into another
  // section.
  struct Case {
    const char* section;
    const char* key;
    QString expected;
  } cases[] = {
      {"S", "a", QStringLiteral("spaced value")},
      {"s", "Q", QStringLiteral("quoted ")},
      {"S", "empty", QString()},
      {"S", ";c", QStringLiteral("fallback")},     // comments are not keys
      {"S", "b", QStringLiteral("fallback")},      // key of another section
      {"Missing", "a", QStringLiteral("fallback")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadIniString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                            QStringLiteral("fallback"), path()),
              c.expected)
        << c.section << "/" << c.key;
  }
}

TEST_F(IniFileTest, CreatesAMissingFileButNotAMissingFolder) {
  // Reading from a file that does not exist yet gives the default instead of failing.
  EXPECT_EQ(ReadIniString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d"), path()), QStringLiteral("d"));
  ASSERT_TRUE(WriteIniString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"), path()));
  // The new file holds only the section and key, each line ended by CRLF.
  EXPECT_EQ(readAll(path()), QByteArray("[S]\r\nk=v\r\n"));

  // A folder that cannot exist, whoever runs the test: a file stands where it would be.
  const QString blocker = dir.path() + QStringLiteral("/file");
  // A regular file named like the folder makes the folder impossible to create, whatever the
  // permissions.
  writeAll(blocker, "x");
  EXPECT_FALSE(WriteIniString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"),
                              blocker + QStringLiteral("/config.ini")));
  // The failed write leaves the blocking file's byte intact.
  EXPECT_EQ(readAll(blocker), QByteArray("x"));
}

}  // namespace

TEST_F(IniFileTest, AnyKeyReadsBackAsItselfWithoutAddingKeysOrSections) {
  writeAll(path(), "[LPID]\r\nplain=1\r\n");
  const QStringList keys{QStringLiteral("a=b"),       QStringLiteral("[LPID2]"),
                         QStringLiteral("x]\r\n[y"),  QStringLiteral("line\nbreak=9"),
                         QStringLiteral(";comment"),  QStringLiteral(" blanks "),
                         QStringLiteral("50%3D"),     QStringLiteral("tab\tkey"),
                         QStringLiteral("한글=키")};
  // The pre-increment gives the keys 101 to 109 in order; resetting to 100 lets the read loop
  // expect the same sequence.
  int value = 100;
  for (const QString& key : keys) {
    ASSERT_TRUE(WriteIniString(QStringLiteral("LPID"), key, QString::number(++value), path()));
  }
  value = 100;
  for (const QString& key : keys) {
    EXPECT_EQ(ReadIniString(QStringLiteral("LPID"), key, QStringLiteral("<none>"), path()),
              QString::number(++value))
        << key.toStdString();
  }
  EXPECT_EQ(ReadIniString(QStringLiteral("LPID"), QStringLiteral("plain"), {}, path()), QStringLiteral("1"));
  // Nothing the names held turned into a key, a section or a comment of its own.
  for (const char* stray : {"a", "x", "y", "line", "break", "50"}) {
    // Fragments of the odd keys must not have become keys of their own.
    EXPECT_EQ(ReadIniString(QStringLiteral("LPID"), QLatin1String(stray), QStringLiteral("<none>"), path()),
              QStringLiteral("<none>"))
        << stray;
  }
  // A file ending in a newline splits into one extra empty element, so 12 elements for 9 keys
  // proves each key took exactly one line, with its line breaks encoded.
  const QList<QByteArray> lines = readAll(path()).split('\n');
  EXPECT_EQ(lines.size(), 1 + 1 + keys.size() + 1);  // section, "plain", one per key, end
  int sections = 0;
  // Only "[LPID]" may start a line with '[', so "[LPID2]" and "x]\r\n[y" produced no section
  // header.
  for (const QByteArray& line : lines) sections += line.startsWith('[') ? 1 : 0;
  EXPECT_EQ(sections, 1);
}

/*
 * Tests reading version information from executables: language names, the version string
 * `GetFileVer` returns in full or short form, and the 13-line list that `VersionInfoFromBlock` and
 * `GetFileVerInfo` build. Synthetic ELF images carry a version block made by the fixtures, and
 * real Windows executables are built from resource scripts by windres when it is installed.
 * `MessageBoxRecorder` captures the error boxes the reader raises, so each test clears it and then
 * checks exactly which texts were shown. Cut and randomly altered images check that block
 * extraction stays within its input.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BuildInfo.h"
#include "Fixtures.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "platform/VersionBlock.h"
#include "update/modFile.h"

using namespace loftwing;
using loftwing::test::Block;
using loftwing::test::ElfWithVersionBlock;
using loftwing::test::LayoutWithVersion;
using loftwing::test::WriteFile;

namespace {

// The box text expected when `GetFileVer` is called with a last argument of 0 on a file that has
// no version; with -1 the same call stays silent.
const QString kNoIndexFailure =
    QStringLiteral("Error 9 (Subscript out of range) in procedure GetFileVer of Module mdlFile");
// The box text expected when the short form is asked for with a last argument of 0 and the version
// has no second part, or when a truncated block's last value has no end.
const QString kArgumentFailure =
    QStringLiteral("Error 5 (Invalid procedure call or argument) in procedure GetFileVer of Module mdlFile");

// Runs the block extractor over raw image bytes; an empty vector means no version block was found.
std::vector<unsigned char> extract(const QByteArray& image) {
  return platform::ExtractVersionBlock(reinterpret_cast<const unsigned char*>(image.constData()),
                                       static_cast<std::size_t>(image.size()));
}

class ModFile : public testing::Test {
 protected:
  // Uses `EXPECT` rather than `ASSERT`, so a failed write is recorded but the path is still
  // returned.
  QString file(const QString& name, const QByteArray& content) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteFile(path, content));
    return path;
  }
  // Always writes "v.elf", so each call replaces the image the previous case used.
  QString elfWithVersion(const std::u16string& version) {
    return file(QStringLiteral("v.elf"), ElfWithVersionBlock(Block(LayoutWithVersion(version))));
  }
  QTemporaryDir dir;
  platform::MessageBoxRecorder boxes;
};

// Codes are read without regard to case, and an eight-digit code is named by its language part
// ("041204B0" gives Korean). Codes that are too short, empty or all zero give the empty name.
TEST_F(ModFile, LanguageNames) {
  const struct {
    const char* code;
    const char* name;
  } cases[] = {
      {"041204B0", "Korean"},          {"040904b0", "English - United States"},
      {"0c0c", "French - Canada"},     {"0414", "Norwegian - Bokmål"},
      {"0435", "Zulu"},                {"0000", ""},
      {"041", ""},                     {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetLanguageName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.code;
  }
}

// The full form drops leading zeros from the third part ("0012" gives "12", "0000" gives "0"). A
// first argument of 0 keeps two parts. A version with one part ("7") returns itself as the short
// form, but with a last argument of 0 it also shows `kArgumentFailure`.
TEST_F(ModFile, VersionForms) {
  const struct {
    std::u16string version;
    const char* full;
    const char* shortForm;
    bool shortFails;
  } cases[] = {
      {u"1.00.0012", "1.00.12", "1.00", false},
      {u"1.00.0000", "1.00.0", "1.00", false},
      {u"7", "7", "7", true},
      {u"1.2.beta", "1.2.beta", "1.2", false},
      {u"1.00.", "1.00.", "1.00", false},
  };
  for (const auto& c : cases) {
    const QString path = elfWithVersion(c.version);
    const QString label = QString::fromStdU16String(c.version);
    boxes.clear();
    EXPECT_EQ(GetFileVer(path, -1, -1), QString::fromUtf8(c.full)) << label.toStdString();
    EXPECT_EQ(GetFileVer(path, 0, -1), QString::fromUtf8(c.shortForm)) << label.toStdString();
    EXPECT_TRUE(boxes.calls().isEmpty()) << label.toStdString();
    EXPECT_EQ(GetFileVer(path, 0, 0), QString::fromUtf8(c.shortForm)) << label.toStdString();
    EXPECT_EQ(boxes.texts(), c.shortFails ? QStringList{kArgumentFailure} : QStringList{})
        << label.toStdString();
  }
}

TEST_F(ModFile, FullListOfAnEntryFromItsAnchor) {
  // "FileVersion" inside another entry's value, and a ProductVersion before the real one:
  // only the key right after a text entry's type word counts.
  platform::VersionBlockLayout layout = LayoutWithVersion(u"1.00.0012");
  layout.strings = {{u"LegalCopyright", u"see FileVersion 9.9"},
                  {u"ProductVersion", u"2.00.0099"},
                  {u"FileVersion", u"1.00.0012"},
                  {u"CompanyName", u"Loftwing"}};
  const QStringList info = VersionInfoFromBlock(Block(layout));
  ASSERT_EQ(info.size(), 13);
  EXPECT_EQ(info[0], QStringLiteral("CompanyName: Loftwing"));
  EXPECT_EQ(info[1], QStringLiteral("FileDescription: Not specified"));
  EXPECT_EQ(info[2], QStringLiteral("FileVersion: 1.00.0012"));
  EXPECT_EQ(info[4], QStringLiteral("LegalCopyright: see FileVersion 9.9"));
  EXPECT_EQ(info[7], QStringLiteral("ProductVersion: 2.00.0099"));
  EXPECT_EQ(info[8], QStringLiteral("Comments: Not specified"));
  EXPECT_EQ(info[12], QStringLiteral("Language: Korean"));

  // Without a string table the language line is the bare word. A table keyed "00000000" gives
  // "Language: " with an empty name, matching the all-zero code above.
  layout.withStringFileInfo = false;
  EXPECT_EQ(VersionInfoFromBlock(Block(layout)).value(12), QStringLiteral("Language"));
  layout.withStringFileInfo = true;
  layout.stringTableKey = u"00000000";
  EXPECT_EQ(VersionInfoFromBlock(Block(layout)).value(12), QStringLiteral("Language: "));
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// A text file, an ELF header followed by zeros with no block, a missing path and a folder all give
// an empty list and an empty version string.
TEST_F(ModFile, NoVersionInformation) {
  const QString text = file(QStringLiteral("notes.txt"), "just text\n");
  const QString elfWithout = file(QStringLiteral("plain.elf"), QByteArray("\x7F" "ELF\x02\x01\x01", 7) +
                                                                     QByteArray(200, '\0'));
  for (const QString& path : {text, elfWithout, dir.path() + QStringLiteral("/missing.exe"), dir.path()}) {
    boxes.clear();
    EXPECT_TRUE(GetFileVerInfo(path).isEmpty()) << path.toStdString();
    EXPECT_EQ(GetFileVer(path, -1, -1), QString()) << path.toStdString();
    EXPECT_TRUE(boxes.calls().isEmpty());
    EXPECT_EQ(GetFileVer(path, -1, 0), QString());
    EXPECT_EQ(boxes.texts(), QStringList{kNoIndexFailure});
  }
}

// Without VarFileInfo and with FileVersion moved to the end, the block ends inside that value.
// Every prefix, from 0 bytes up to the whole block, must still give 13 lines.
TEST_F(ModFile, TruncatedBlocksNeverReadPastTheirEnd) {
  platform::VersionBlockLayout layout = LayoutWithVersion(u"1.00.0012");
  layout.withVarFileInfo = false;
  std::rotate(layout.strings.begin(), layout.strings.begin() + 3, layout.strings.end());  // FileVersion last
  const QByteArray block = Block(layout);
  for (qsizetype length = 0; length <= block.size(); ++length) {
    const QStringList info = VersionInfoFromBlock(block.left(length));
    ASSERT_EQ(info.size(), 13);
  }
  // Cut inside the last value: it has no terminating zero, which is reported, and the
  // entry keeps its bare key.
  boxes.clear();
  // Dropping the last 4 bytes cuts into FileVersion's value, so that line keeps only its key while
  // earlier entries stay complete.
  const QStringList cut = VersionInfoFromBlock(block.left(block.size() - 4));
  EXPECT_EQ(cut[2], QStringLiteral("FileVersion"));
  EXPECT_EQ(cut[0], QStringLiteral("CompanyName: Loftwing"));
  EXPECT_EQ(boxes.texts(), QStringList{kArgumentFailure});
}

TEST_F(ModFile, LoftwingsOwnBuildsCarryTheirVersion) {
  // The string entry pads the minor part to 2 digits and the revision to 4. `GetFileVer` below
  // returns the revision unpadded, so revision 12 shows as "0012" in the list and "12" in
  // `GetFileVer`.
  const QString version = QStringLiteral("%1.%2.%3")
                              .arg(build::kVersionMajor)
                              .arg(build::kVersionMinor, 2, 10, QLatin1Char('0'))
                              .arg(build::kVersionRevision, 4, 10, QLatin1Char('0'));
  const struct {
    const char* program;
    const char* original;
  } programs[] = {{"loftwing", "loftwing"}, {"UpdateAgentV1.exe", "UpdateAgentV1.exe"},
                  {"swapper.exe", "swapper.exe"}};
  for (const auto& p : programs) {
    const QString path = test::BuiltProgram(QString::fromUtf8(p.program));
    const QStringList info = GetFileVerInfo(path);
    ASSERT_EQ(info.size(), 13) << p.program;
    EXPECT_EQ(info[2], QStringLiteral("FileVersion: ") + version);
    EXPECT_EQ(info[5], QStringLiteral("OriginalFilename: ") + QString::fromUtf8(p.original));
    EXPECT_EQ(info[8], QStringLiteral("Comments: Not specified"));
    EXPECT_EQ(info[12], QStringLiteral("Language: Korean"));
    EXPECT_EQ(GetFileVer(path, -1, -1),
              QStringLiteral("%1.%2.%3")
                  .arg(build::kVersionMajor)
                  .arg(build::kVersionMinor, 2, 10, QLatin1Char('0'))
                  .arg(build::kVersionRevision));
    // The numeric fixed-version part of the block must carry the same revision as the string
    // entry.
    const auto fixed = platform::FixedFileVersion(platform::ReadVersionBlock(path.toStdString()));
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->revision, build::kVersionRevision);
  }
}

// `pe` records a failure and returns an empty path when building fails, which is why callers
// assert the path is not empty. The whole suite is skipped when windres is missing.
class PeFiles : public ModFile {
 protected:
  QString pe(const QString& name, const QString& script) {
    QString error;
    const QString path = test::MakePeFile(dir.path(), name, script, &error);
    if (path.isEmpty()) ADD_FAILURE() << error.toStdString();
    return path;
  }
  void SetUp() override {
    if (test::FindProgram(QStringLiteral("x86_64-w64-mingw32-windres")).isEmpty()) {
      GTEST_SKIP() << "binutils-mingw-w64-x86-64 (windres) is not installed";
    }
  }
};

// A Korean string table ("041204B0") whose FileVersion text "1.00.0012" agrees with the fixed
// FILEVERSION 1,0,0,12. Comments is left out, so it should read "Not specified".
const char kKoreanResource[] = R"(1 VERSIONINFO
FILEVERSION 1,0,0,12
PRODUCTVERSION 2,0,0,99
FILEOS 0x4
FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041204B0"
    BEGIN
      VALUE "CompanyName", "Veran"
      VALUE "ProductVersion", "2.00.0099"
      VALUE "FileVersion", "1.00.0012"
      VALUE "InternalName", "UpdateAgentV1"
      VALUE "OriginalFilename", "UpdateAgentV1.exe"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x412, 1200
  END
END
)";

TEST_F(PeFiles, VersionResourceOfAWindowsExecutable) {
  const QString path = pe(QStringLiteral("korean.exe"), QString::fromUtf8(kKoreanResource));
  ASSERT_FALSE(path.isEmpty());
  const QStringList info = GetFileVerInfo(path);
  ASSERT_EQ(info.size(), 13);
  EXPECT_EQ(info[0], QStringLiteral("CompanyName: Veran"));
  EXPECT_EQ(info[2], QStringLiteral("FileVersion: 1.00.0012"));
  EXPECT_EQ(info[7], QStringLiteral("ProductVersion: 2.00.0099"));
  EXPECT_EQ(info[8], QStringLiteral("Comments: Not specified"));
  EXPECT_EQ(info[12], QStringLiteral("Language: Korean"));
  EXPECT_EQ(GetFileVer(path, -1, -1), QStringLiteral("1.00.12"));
  EXPECT_EQ(GetFileVer(path, 0, -1), QStringLiteral("1.00"));
  const auto fixed = platform::FixedFileVersion(platform::ReadVersionBlock(path.toStdString()));
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->revision, 12);

  QString lower = QString::fromUtf8(kKoreanResource);
  // The same script with a lower-case English table key, to check that the key's case does not
  // matter for the language name.
  lower.replace(QStringLiteral("041204B0"), QStringLiteral("040904b0"));
  const QString english = pe(QStringLiteral("english.exe"), lower);
  EXPECT_EQ(GetFileVerInfo(english).value(12), QStringLiteral("Language: English - United States"));

  // A resource file with no version resource must give an empty list without raising a box.
  const QString without = pe(QStringLiteral("plain.exe"), QStringLiteral("1 RCDATA\nBEGIN\n  \"hello\"\nEND\n"));
  EXPECT_TRUE(GetFileVerInfo(without).isEmpty());
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// Cut and scrambled executables: the reader gives the empty result or a block that lies
// within the file, and never crashes or hangs (the sanitizer build checks every read).
TEST_F(PeFiles, TruncatedAndScrambledExecutables) {
  const QString path = pe(QStringLiteral("korean.exe"), QString::fromUtf8(kKoreanResource));
  ASSERT_FALSE(path.isEmpty());
  const QByteArray peImage = test::ReadFile(path);
  const QByteArray elfImage = ElfWithVersionBlock(Block(LayoutWithVersion(u"1.00.0012")));
  for (const QByteArray& image : {peImage, elfImage}) {
    const std::vector<unsigned char> whole = extract(image);
    ASSERT_FALSE(whole.empty());
    // Any prefix shorter than the image gives either no block or the whole block unchanged, never
    // a partial one.
    for (qsizetype length = 0; length < image.size(); ++length) {
      const std::vector<unsigned char> block = extract(image.left(length));
      if (!block.empty()) {
        EXPECT_EQ(block, whole) << "length " << length;
      }
    }
    // A fixed seed makes every run alter the same bytes.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 3000; ++round) {
      QByteArray scrambled = image;
      // `bounded(4)` gives 0 to 3, so each round overwrites 1 to 4 randomly chosen bytes.
      for (int flips = 1 + random.bounded(4); flips > 0; --flips) {
        scrambled[random.bounded(static_cast<int>(scrambled.size()))] = static_cast<char>(random.bounded(256));
      }
      const std::vector<unsigned char> block = extract(scrambled);
      EXPECT_LE(block.size(), static_cast<std::size_t>(scrambled.size()));
      // The result is ignored; the call only has to finish on whatever block came out.
      VersionInfoFromBlock(QByteArray(reinterpret_cast<const char*>(block.data()),
                                      static_cast<qsizetype>(block.size())));
    }
  }
}

}  // namespace

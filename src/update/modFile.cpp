/*
 * Reads the text entries of a file's version information and derives version texts from them.
 * GetFileVerInfo fetches the raw block. VersionInfoFromBlock reads its bytes as little-endian
 * 16-bit units, finds each standard key in the fixed order of kKeys and cuts out the
 * zero-terminated value after it. It takes the language from the first string table's key through
 * GetLanguageName. GetFileVer then reads the FileVersion entry and either drops or normalizes its
 * last component; the launcher takes the last component of the full form as the checker's local
 * revision.
 */
#include "update/modFile.h"

#include <QFile>

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/VersionBlock.h"
#include "platform/RoutineError.h"

namespace loftwing {

namespace {

// Every failure message of this file, from VersionInfoFromBlock as well as GetFileVer, is reported
// under these two names.
constexpr char kModule[] = "mdlFile";
constexpr char kProcedure[] = "GetFileVer";

// The split order fixes each entry's position in the returned list: GetFileVer reads index 2
// (FileVersion), and the thirteenth key, Language, is never searched for as a key but filled from
// the string table's key.
const char16_t kKeys[] =
    u"CompanyName;FileDescription;FileVersion;InternalName;LegalCopyright;OriginalFilename;"
    u"ProductName;ProductVersion;Comments;LegalTrademarks;PrivateBuild;SpecialBuild;Language";

struct Language {
  const char* code;
  const char* name;
};

// Windows language identifiers in hexadecimal, in the order the table was always kept.
constexpr std::array<Language, 116> kLanguages{{
    {"0436", "Afrikaans"}, {"041C", "Albanian"}, {"3801", "Arabic - U.A.E."},
    {"3C01", "Arabic - Bahrain"}, {"1401", "Arabic - Algeria"}, {"0C01", "Arabic - Egypt"},
    {"0801", "Arabic - Iraq"}, {"2C01", "Arabic - Jordan"}, {"3401", "Arabic - Kuwait"},
    {"3001", "Arabic - Lebanon"}, {"1001", "Arabic - Libya"}, {"1801", "Arabic - Morocco"},
    {"2001", "Arabic - Oman"}, {"4001", "Arabic - Qatar"}, {"0401", "Arabic - Saudia Arabia"},
    {"2801", "Arabic - Syria"}, {"1C01", "Arabic - Tunisia"}, {"2401", "Arabic - Yemen"},
    {"042D", "Basque"}, {"0423", "Belarusian"}, {"0402", "Bulgarian"}, {"0403", "Catalan"},
    {"0804", "Chinese - PRC"}, {"0C04", "Chinese - Hong Kong S.A.R."},
    {"1004", "Chinese - Singapore"}, {"0404", "Chinese - Taiwan"}, {"041A", "Croatian"},
    {"0405", "Czech"}, {"0406", "Danish"}, {"0413", "Dutch"}, {"0813", "Dutch - Belgium"},
    {"0C09", "English - Australia"}, {"2809", "English - Belize"}, {"1009", "English - Canada"},
    {"1809", "English - Ireland"}, {"2009", "English - Jamaica"},
    {"1409", "English - New Zealand"}, {"1C09", "English - South Africa"},
    {"2C09", "English - Trinidad"}, {"0809", "English - United Kingdom"},
    {"0409", "English - United States"}, {"0425", "Estonian"}, {"0429", "Farsi"},
    {"040B", "Finnish"}, {"0438", "Faeroese"}, {"040C", "French - Standard"},
    {"080C", "French - Belgium"}, {"0C0C", "French - Canada"}, {"140C", "French - Luxembourg"},
    {"100C", "French - Switzerland"}, {"043C", "Gaelic - Scotland"},
    {"0407", "German - Standard"}, {"0C07", "German - Austrian"},
    {"1407", "German - Lichtenstein"}, {"1007", "German - Luxembourg"},
    {"0807", "German - Switzerland"}, {"0408", "Greek"}, {"040D", "Hebrew"}, {"0439", "Hindi"},
    {"040E", "Hungarian"}, {"040F", "Icelandic"}, {"0421", "Indonesian"},
    {"0410", "Italian - Standard"}, {"0810", "Italian - Switzerland"}, {"0411", "Japanese"},
    {"0412", "Korean"}, {"0426", "Latvian"}, {"0427", "Lithuanian"}, {"042F", "Macedonian"},
    {"043E", "Malay - Malaysia"}, {"043A", "Maltese"}, {"0414", "Norwegian - Bokmål"},
    {"0415", "Polish"}, {"0816", "Portuguese - Standard"}, {"0416", "Portuguese - Brazil"},
    {"0417", "Raeto-Romance"}, {"0418", "Romanian"}, {"0818", "Romanian - Moldova"},
    {"0419", "Russian"}, {"0819", "Russian - Moldova"}, {"0C1A", "Serbian - Cyrillic"},
    {"0432", "Setsuana"}, {"0424", "Slovenian"}, {"041B", "Slovak"}, {"042E", "Sorbian"},
    {"040A", "Spanish - Standard"}, {"2C0A", "Spanish - Argentina"},
    {"400A", "Spanish - Bolivia"}, {"340A", "Spanish - Chile"}, {"240A", "Spanish - Columbia"},
    {"140A", "Spanish - Costa Rica"}, {"1C0A", "Spanish - Dominican Republic"},
    {"300A", "Spanish - Ecuador"}, {"100A", "Spanish - Guatemala"},
    {"480A", "Spanish - Honduras"}, {"080A", "Spanish - Mexico"},
    {"4C0A", "Spanish - Nicaragua"}, {"180A", "Spanish - Panama"}, {"280A", "Spanish - Peru"},
    {"500A", "Spanish - Puerto Rico"}, {"3C0A", "Spanish - Paraguay"},
    {"440A", "Spanish - El Salvador"}, {"380A", "Spanish - Uruguay"},
    {"200A", "Spanish - Venezuela"}, {"0430", "Sutu"}, {"041D", "Swedish"},
    {"081D", "Swedish - Finland"}, {"041E", "Thai"}, {"041F", "Turkish"}, {"0431", "Tsonga"},
    {"0422", "Ukranian"}, {"0420", "Urdu - Pakistan"}, {"042A", "Vietnamese"},
    {"0434", "Xhosa"}, {"043D", "Yiddish"}, {"0435", "Zulu"},
}};

// The block is looked at as 16-bit code units, in a buffer twice as long as the block
// whose second half stays blank: a value that runs off the end of the block therefore
// finds no terminating zero, instead of reading whatever lies behind the block.
std::u16string unitsOf(QByteArrayView block) {
  // Units start as blanks, whose high byte is zero: with an odd byte count the last byte becomes a
  // unit of its own value, e.g. a trailing 0x41 gives 0x0041.
  std::u16string units(static_cast<std::size_t>(block.size()), u' ');
  for (qsizetype i = 0; i < block.size(); ++i) {
    const auto byte = static_cast<char16_t>(static_cast<unsigned char>(block[i]));
    char16_t& unit = units[static_cast<std::size_t>(i / 2)];
    // Little-endian pairing: an even byte fills the low half and the following odd byte the high
    // half, so the bytes 0x46 0x00 give the unit 'F'.
    unit = (i % 2 == 0) ? static_cast<char16_t>((unit & 0xFF00) | byte)
                        : static_cast<char16_t>((unit & 0x00FF) | (byte << 8));
  }
  return units;
}

QString textOf(std::u16string_view units) {
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// A version component in the form "0": leading zeros dropped. A remainder that is not a
// number stays as it is, an empty one stays empty.
QString wholeNumber(const QString& text) {
  if (text.isEmpty()) return text;
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return text;
  // Halves go away from zero, as the number format always did.
  const double rounded = std::round(value);
  // A value that rounds to zero, negative ones such as -0.4 included, prints as "0" rather than
  // "-0"; "0012" gives "12".
  return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

}  // namespace

QString GetLanguageName(const QString& code) {
  // Only the first four characters decide, case-insensitively through toUpper, so "041204b0" and
  // "0412" both find Korean; an unknown or shorter code finds nothing.
  const QString key = code.left(4).toUpper();
  for (const Language& language : kLanguages) {
    if (key == QLatin1String(language.code)) return QString::fromUtf8(language.name);
  }
  return {};
}

QStringList VersionInfoFromBlock(QByteArrayView block) {
  const std::u16string units = unitsOf(block);
  const std::u16string_view all(units);

  QStringList entries;
  std::vector<std::u16string_view> keys;
  // Splits kKeys at each semicolon; the last piece has none, so npos both ends the loop and makes
  // substr take the rest, giving 13 keys.
  for (std::u16string_view rest(kKeys);;) {
    const std::size_t semicolon = rest.find(u';');
    keys.push_back(rest.substr(0, semicolon));
    if (semicolon == std::u16string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  // Each entry starts as its bare key. The Language entry keeps it when no string table is found,
  // and any other entry keeps it when its value has no terminator.
  for (const std::u16string_view key : keys) entries << textOf(key);

  for (std::size_t index = 0; index < 12; ++index) {
    const std::u16string_view key = keys[index];
    // A key counts only where a unit of value 1 directly precedes it, and find takes the first
    // such place in the block.
    std::u16string anchor(1, u'\x01');
    anchor.append(key);
    const std::size_t found = all.find(anchor);
    if (found == std::u16string_view::npos) {
      entries[static_cast<qsizetype>(index)] = textOf(key) + QStringLiteral(": Not specified");
      continue;
    }
    // The key's terminating zero, then at most one unit of padding.
    const std::size_t terminator = found + key.size() + 1;
    // Example: FileVersion (11 units) anchored at 100 has its zero at 112; when 113 is also zero
    // the value starts at 114, otherwise at 113, and without a zero at 112 it starts right there.
    std::size_t start = terminator;
    if (terminator + 1 < all.size() && all[terminator + 1] == 0) {
      start = terminator + 2;
    } else if (terminator < all.size() && all[terminator] == 0) {
      start = terminator + 1;
    }
    // A start past the block, or a value running into the blank half, finds no zero and is
    // reported as an invalid argument instead of being read.
    const std::size_t end = start < all.size() ? all.find(u'\0', start) : std::u16string_view::npos;
    if (end == std::u16string_view::npos) {
      platform::ShowRoutineError(platform::kInvalidArgument, kProcedure, kModule);
      continue;
    }
    entries[static_cast<qsizetype>(index)] =
        textOf(key) + QStringLiteral(": ") + textOf(all.substr(start, end - start));
  }

  const std::u16string_view fileInfo = u"\x01StringFileInfo";
  const std::size_t header = all.find(fileInfo);
  if (header != std::u16string_view::npos) {
    // The first string table's header ends in its type word; its key follows.
    const std::size_t type = all.find(u'\x01', header + fileInfo.size() - 1);
    if (type != std::u16string_view::npos) {
      const std::size_t end = all.find(u'\0', type + 1);
      if (end == std::u16string_view::npos) {
        platform::ShowRoutineError(platform::kInvalidArgument, kProcedure, kModule);
      } else {
        // An unknown language code leaves "Language: " with nothing after it.
        entries[12] = QStringLiteral("Language: ") +
                      GetLanguageName(textOf(all.substr(type + 1, end - type - 1)));
      }
    }
  }
  return entries;
}

QStringList GetFileVerInfo(const QString& path) {
  const std::vector<unsigned char> block =
      platform::ReadVersionBlock(QFile::encodeName(path).toStdString());
  // A file without a version block gives an empty list; every other path returns 13 entries.
  if (block.empty()) return {};
  return VersionInfoFromBlock(
      QByteArrayView(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
}

QString GetFileVer(const QString& path, short fullVersion, short silent) {
  const QStringList info = GetFileVerInfo(path);
  // As VersionInfoFromBlock always returns 13 entries, this is reached only for a file with no
  // version block.
  if (info.size() < 3) {
    if (silent == 0) platform::ShowRoutineError(platform::kSubscriptOutOfRange, kProcedure, kModule);
    return {};
  }
  const QString& entry = info[2];
  // Drops the key up to the first blank: "FileVersion: 1.00.0012" leaves "1.00.0012".
  const qsizetype blank = entry.indexOf(QLatin1Char(' '));
  const QString version = blank < 0 ? entry : entry.mid(blank + 1);
  const qsizetype lastDot = version.lastIndexOf(QLatin1Char('.'));

  if (fullVersion != 0) {
    // With lastDot 4 in "1.00.0012" this gives "1.00." plus "12"; without a dot, left(0) is empty
    // and the whole text is normalized.
    return version.left(lastDot + 1) + wholeNumber(version.mid(lastDot + 1));
  }
  if (lastDot < 0) {
    if (silent == 0) platform::ShowRoutineError(platform::kInvalidArgument, kProcedure, kModule);
    // A version without a dot has no last component to drop, so it is returned whole after the
    // message.
    return version;
  }
  return version.left(lastDot);
}

}  // namespace loftwing

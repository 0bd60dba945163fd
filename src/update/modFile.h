#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace loftwing {

// The thirteen standard entries of a file's version information, each "Key: value"
// ("Key: Not specified" when the block lacks it), in this order: CompanyName,
// FileDescription, FileVersion, InternalName, LegalCopyright, OriginalFilename,
// ProductName, ProductVersion, Comments, LegalTrademarks, PrivateBuild, SpecialBuild,
// Language ("Language: <name>"; the bare key when the block has no string table).
// An empty list when the file has no version information.
QStringList GetFileVerInfo(const QString& path);

// The same from a raw version block.
QStringList VersionInfoFromBlock(QByteArrayView block);

// The file version of a file. `fullVersion`: the whole version with its last component
// as a plain number (1.00.0012 gives 1.00.12); otherwise the version without its last
// component (1.00). `silent` suppresses the failure message. Truth values: 0 false,
// anything else true.
QString GetFileVer(const QString& path, short fullVersion, short silent);

// The English name of the language whose identifier is the first four characters of
// `code` in hexadecimal ("0412" or "041204B0" give Korean), or an empty text.
QString GetLanguageName(const QString& code);

}  // namespace loftwing

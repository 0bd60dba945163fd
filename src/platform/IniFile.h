#pragma once

#include <QString>

namespace loftwing::platform {

// Reading and writing single values of a Windows INI file ("[section]" lines followed by
// "key=value" lines), the format other Windows tools expect to find beside the program.
//
// Section and key names match without regard to case. The file is kept in the ANSI code
// page; every line the call does not change stays byte for byte as it was, including its
// line ending, comments and lines this reader does not understand. New lines end in CR LF.
// A key holding "%", "=", "[", "]", ";", a control character or blanks at either end is
// stored with those characters as "%XX", so that every key reads back as itself.

// The value of `key` in `section`, with the blanks around it and a pair of enclosing
// quotes removed; `fallback` when the file, the section or the key is missing.
QString ReadIniString(const QString& section, const QString& key, const QString& fallback,
                      const QString& file);

// Sets `key` in `section` to `value`, creating the key, the section or the file as needed.
// The file is replaced as a whole, so a failed write leaves the old content. False when
// the file cannot be read or written (missing or read-only folder, for example).
bool WriteIniString(const QString& section, const QString& key, const QString& value,
                    const QString& file);

}  // namespace loftwing::platform

#pragma once

#include <QString>
#include <QStringList>

namespace loftwing::platform {

// The file-system questions the program asks, with the meaning a Windows directory
// lookup gives them.

// True for an ordinary file only: folders, hidden files (names starting with ".") and
// special files (devices, sockets, pipes) do not count. A symbolic link counts when it
// leads to an ordinary file.
bool FileExists(const QString& path);

// True when anything of that name exists: a folder, a file of any kind.
bool PathExists(const QString& path);

// Names (without folder) of the ordinary files in `folder` whose names match the
// wildcard `pattern` ("*" and "?"), compared without regard to case. Sorted by name
// without regard to case, so the order does not depend on the file system.
QStringList ListFiles(const QString& folder, const QString& pattern);

// Length in bytes, or -1 when the file cannot be examined.
qint64 FileLength(const QString& path);

// Creates one folder (its parent must exist). True on success.
bool MakeDir(const QString& path);

}  // namespace loftwing::platform

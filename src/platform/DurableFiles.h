#pragma once

#include <QByteArray>
#include <QString>

namespace loftwing::platform {

// File changes that survive a power cut in the state they were left in: each replaces a
// name in one step and then flushes the folder, so that after a crash the name holds
// either the old or the new file, never a part of one or nothing.

// Flushes a folder's entries (the names created, renamed or removed in it) to the disk.
bool SyncFolder(const QString& folder);

// Writes `content` into a hidden file beside `path`, flushes it, and renames it over
// `path` in one step.
bool WriteFileDurably(const QString& path, const QByteArray& content);

// Renames `from` over `to` in one step (whatever `to` held is replaced).
bool RenameDurably(const QString& from, const QString& to);

// Makes `to` a second name of the file at `from` (a hard link); where the file system
// cannot link, a complete copy with the same permissions, put in place in one step. An
// older `to` is replaced.
bool KeepCopyAs(const QString& from, const QString& to);

// Removes a file; true when it is gone (also when it was not there).
bool RemoveDurably(const QString& path);

// Adds the execute bits that go with the read bits to the file's permissions.
bool MakeExecutable(const QString& path);

}  // namespace loftwing::platform

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

#include "platform/VersionBlockWriter.h"

namespace loftwing::test {

// A version block as bytes.
QByteArray Block(const platform::VersionBlockLayout& layout);

// The block of a checker or program at a given version text, e.g. "1.00.0012", with the
// usual entries and the Korean string table.
platform::VersionBlockLayout LayoutWithVersion(const std::u16string& version);

// The smallest ELF file that carries `block` in the version section, the way Loftwing's
// own programs carry theirs.
QByteArray ElfWithVersionBlock(const QByteArray& block);

// A file that reads as a program at `revision` (file version 1.0.0.<revision>), as the
// update checks read it; not something that runs.
QByteArray ProgramAtRevision(int revision);

// A real sibling program as built ("UpdateAgentV1.exe" or "swapper.exe") whose version
// block names `revision` instead: it runs, and answers "--version" with that revision.
QByteArray SiblingAtRevision(const QString& name, int revision);

// The processes that run the executable at `path`.
QList<qint64> ProcessesRunning(const QString& path);

bool WriteFile(const QString& path, const QByteArray& content, bool executable = false);
QByteArray ReadFile(const QString& path);

// A PE file made by the Windows toolchain (windres and ld from binutils-mingw-w64) from
// resource-script text. Empty (with `error`) when the toolchain is missing or fails.
QString MakePeFile(const QString& folder, const QString& name, const QString& resourceScript,
                   QString* error);

}  // namespace loftwing::test

QT_BEGIN_NAMESPACE
// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '"' << texts.join(QStringLiteral("\", \"")).toStdString() << '"';
}
QT_END_NAMESPACE

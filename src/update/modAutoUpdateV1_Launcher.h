#pragma once

#include <QString>

namespace loftwing {

// The sibling programs in the application folder.
inline constexpr char kCheckerFileName[] = "UpdateAgentV1.exe";  // the version checker
inline constexpr char kReplacerFileName[] = "swapper.exe";       // the file replacer
// A new build of the program waits in the application folder under this prefix and the
// program's file name.
inline constexpr char kNewBuildPrefix[] = "New_";

// The update gate of start-up. Unless `skipSelfUpdate` is set (non-zero), first brings the
// version checker and the file replacer up to date and stops when that fails. Then runs
// the checker with "<revision>;<program file name>" and waits for it without a time
// limit. When the checker left "New_<program file name>" in the application folder, starts
// the replacer with "<program file name>;New_<program file name>" and ends the program;
// without a replacer it says so, opens the application folder and ends the program.
// Returns when start-up may go on. Without a configured update server it returns at once.
void RunAutoUpdate(short skipSelfUpdate);

// Brings the version checker and the file replacer up to date from the update server when
// the server announces a newer checker revision than the local one. -1 when the checker is
// current or both programs were downloaded; 0 otherwise (already reported where a message
// applies).
short AutoUpdaterSelfUpdate();

// The name of the file on the update server that holds the latest revision of `fileName`:
// the name up to its last "." (all of it without one) and "_lastver.txt".
QString RevisionFileName(const QString& fileName);

// The program's file name as the application folder stores it, or an empty text when the
// folder holds no such ordinary file.
QString ProgramFileName();

// The program's own revision: the last component of the version its executable carries.
int OwnRevision();

}  // namespace loftwing

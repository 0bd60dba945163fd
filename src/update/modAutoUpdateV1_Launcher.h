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
// the checker with "<revision>;<program file name>" and waits for it (at most
// CheckerTimeoutSeconds()). When the checker left "New_<program file name>" in the
// application folder, starts the replacer with "<program file name>;New_<program file
// name>" and ends the program; without a replacer that passes its trial start it says so
// once, removes the new build and returns.
// Returns when start-up may go on. Without a configured update server it returns at once.
void RunAutoUpdate(short skipSelfUpdate);

// Brings the version checker and the file replacer up to date from the update server when
// the server announces a newer checker revision than the local one (and not one refused
// before), and fetches the replacer alone when the one in place is missing or fails its
// trial start. -1 when the checker is current or both programs were fetched (a replacer
// that could not be made good does not keep a current checker from running); 0 otherwise
// (already reported where a message applies).
short AutoUpdaterSelfUpdate();

// The name of the file on the update server that holds the latest revision of `fileName`:
// the name up to its last "." (all of it without one) and "_lastver.txt".
QString RevisionFileName(const QString& fileName);

// The program's file name as the application folder stores it, or an empty text when the
// folder holds no such ordinary file.
QString ProgramFileName();

// How long the update gate waits for the version checker before it stops it (seconds;
// configuration key `update_checker_timeout`, 1 to 3600, default 600).
int CheckerTimeoutSeconds();

// The program's own revision: the last component of the version its executable carries.
int OwnRevision();

}  // namespace loftwing

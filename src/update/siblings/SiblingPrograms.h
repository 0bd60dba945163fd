#pragma once

#include <QString>

namespace loftwing::siblings {

// The version checker ("UpdateAgentV1.exe"). `argument` is "<revision>;<program file
// name>". Reads the program's latest revision from "<name without extension>_lastver.txt"
// in the update server's folder and, when it is newer than the given revision, downloads
// "<program file name>" from that folder as "New_<program file name>" into the
// application folder (its own folder). A "New_" file left from an earlier run is removed
// first, so that only a build fetched now is handed over. Returns the exit status.
int RunVersionChecker(const QString& argument);

// The file replacer ("swapper.exe"). `argument` is "<program file name>;<new build file
// name>", both in the application folder (its own folder). Waits until no process runs
// the program any more, moves the program aside as "<name>.bak", moves the new build into
// its place, removes the backup and starts the program again. When the new build cannot
// be put in place, the old program is put back and started. Returns the exit status.
int RunFileReplacer(const QString& argument);

// True while some process runs the executable at `path`.
bool ProgramRunning(const QString& path);

}  // namespace loftwing::siblings

#pragma once

#include <QString>

namespace loftwing::siblings {

// The version checker ("UpdateAgentV1.exe"). `argument` is "<revision>;<program file
// name>". Reads the program's latest revision from "<name without extension>_lastver.txt"
// in the update server's folder and, when it is newer than the given revision and not a
// revision that was rolled back before (see RejectedRevision), downloads "<program file
// name>" from that folder as "New_<program file name>" into the application folder (its
// own folder). The download is kept only when it is a complete program of exactly the
// announced revision; otherwise it is removed and the operator told why. A "New_" file
// left from an earlier run is removed first, so that only a build fetched now is handed
// over. Returns the exit status.
int RunVersionChecker(const QString& argument);

// The file replacer ("swapper.exe"). `argument` is "<program file name>;<new build file
// name>", both in the application folder (its own folder). Waits until no process runs
// the program any more, records the trial (see UpdateTrial.h), keeps the old program as
// "<name>.bak" (a hard link, or a copy) and renames the new build over the program in one
// step. Then it starts the new build on trial: the build must reach its sign-in gate, or
// end in order, within StartProofTimeoutSeconds(); the rest of the trial is the build's
// own. When the new build cannot be executed, ends or crashes first, or does not get
// there in time, it is stopped, the backup is renamed back over the program, its revision
// is recorded as rejected, the replacer says so and starts the old program. Every program
// it starts is told that the replacer started it, so that it does not hand over again.
// Returns the exit status (0 when the new build is in place and running).
int RunFileReplacer(const QString& argument);

// The two programs' argument "<first>;<second>": both parts present, blanks around them cut.
bool SplitArgument(const QString& argument, QString& first, QString& second);

// A file name of the application folder: no folder part, nothing that leads elsewhere.
bool PlainFileName(const QString& name);

// True while some process runs the executable at `path`.
bool ProgramRunning(const QString& path);

}  // namespace loftwing::siblings

#pragma once

namespace loftwing {

struct CommandLine;

// `loftwing publish`: one upload run without a window. The single-instance check, the PC
// allow-list and the sign-in gate it as they gate the window; the update gate does not
// run (a hand-over to the file replacer would end the command half-way). Answers the
// exit status (see ExitStatus).
int RunPublish(const CommandLine& command);

}  // namespace loftwing

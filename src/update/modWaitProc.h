#pragma once

#include <QString>
#include <QtGlobal>

namespace loftwing {

// Starts `file` with `parameters` as its one argument (no shell: the text stays one
// argument whatever blanks or quotes it holds; an empty text gives no argument) in the
// working folder `directory`, and returns when the started process has ended, without
// any time limit. A program that cannot be started gets an error box, and the routine
// returns at once. `ownerWindow`, `hidden` and `minimized` are how the caller would
// like the program shown; another program's windows are its own business here, so they
// only document intent.
void ExecuteAndWait(const QString& file, quintptr ownerWindow, const QString& parameters,
                    const QString& directory, short hidden, short minimized);

// The same, but waits at most `seconds` (no limit when negative): a program still running
// then is stopped, and the result is false. True when it ended by itself (or could not
// be started, which has been reported).
bool ExecuteAndWaitAtMost(const QString& file, quintptr ownerWindow, const QString& parameters,
                          const QString& directory, short hidden, short minimized, int seconds);

}  // namespace loftwing

#pragma once

#include <QString>

namespace loftwing {

// A program fetched for the application folder must show that it runs here before it
// replaces the one in place: started with "--version", without a display, it prints its
// name and version on one line and ends with status 0 within a few seconds.

// What a sibling program prints for "--version": its file name as the update server
// names it and the version its own executable carries ("swapper.exe 1.0.5").
QString SiblingVersionText(const QString& fileName);

// Answers "--version" for the sibling program `fileName`: prints SiblingVersionText on
// standard output; the exit status, 0 when it was written out.
int PrintSiblingVersion(const char* fileName);

// How long a trial start may take.
inline constexpr int kTrialStartSeconds = 10;

// Why the program at `path` fails its trial start as `fileName`, in the operator's words;
// empty when it passes. Its answer must be "<fileName> <version>", and when the file
// carries a version block, that version must be the block's.
QString TrialStartProblem(const QString& path, const QString& fileName);

}  // namespace loftwing

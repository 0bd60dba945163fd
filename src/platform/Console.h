#pragma once

#include <QString>
#include <cstdio>
#include <optional>

namespace loftwing::platform {

// Opens /dev/null in place of a standard stream (input, output, error) that the program
// was started without. Call first thing: otherwise the next file or socket opened takes
// that number, and log lines and messages meant for the stream are written into it (the
// single-instance lock file, or the FTP connection as commands).
void KeepStandardStreamsOpen();

// True when the stream is attached to a terminal (not a file, pipe or /dev/null).
bool IsTerminal(std::FILE* stream);

// Columns of the terminal the stream is attached to; 80 when it cannot be told.
int TerminalColumns(std::FILE* stream);

// Writes UTF-8 text and flushes, so that lines of two streams on one terminal keep their
// order.
void WriteText(std::FILE* stream, const QString& text);

// One line from standard input, without its line end ("\n" or "\r\n"), as UTF-8; nothing
// when the input ended before any character. On a terminal the typed characters are not
// echoed and `prompt` is shown on standard error first.
std::optional<QString> ReadStandardInputLine(const QString& prompt);

}  // namespace loftwing::platform

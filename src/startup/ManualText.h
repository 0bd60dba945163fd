#pragma once

#include <QString>

namespace loftwing {

// The command line's manual (docs/command-line.md, built into the program): the one source
// of `--help` and of the man page.
QString ManualSource();

// The part of `markdown` between "<!-- help:NAME -->" and "<!-- /help -->", as text for a
// terminal: line breaks as written, definition lists in two aligned columns, Markdown marks
// removed. Empty when there is no such part.
QString HelpPart(const QString& markdown, const QString& name);

}  // namespace loftwing

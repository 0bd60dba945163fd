#pragma once

#include <QString>

namespace loftwing::upload {

// Why a version text cannot be published, in words for the operator (lines joined by CR
// LF); empty when it can. The text becomes part of a remote file name and the content of
// version.txt, both in the ANSI code page: it must say something (not empty or blanks
// only), hold no control character and no "/" or "\", and come back unchanged from the
// code page. Anything else is published as typed.
QString VersionTextProblem(const QString& version);

// Shows control characters of a text as <0A>, so that a message can show them.
QString VisibleText(const QString& text);

}  // namespace loftwing::upload

#pragma once

#include <QString>

#include <optional>

namespace loftwing {

// The revision that a revision file on the update server announces.
struct AnnouncedRevision {
  std::optional<int> revision;  // set when the text is usable
  QString problem;              // otherwise why not, in the operator's words
};

// Reads a revision file's text (as ReadUrlText gives it, a byte order mark already
// dropped) the way revisions have always been read: its leading number, blanks ignored,
// rounded to a whole number ("12\r\n" is 12, "2.5" is 2). A text that does not start with
// a number, or that holds control characters (a UTF-16 file), is refused rather than read
// as 0, and so is a number that no version block can hold (outside 0 to 65535).
AnnouncedRevision ReadAnnouncedRevision(const QString& text);

// "<file>의 최신버전 정보를 읽어올 수 없습니다!", with the reason below it when there is one.
QString UnreadableRevisionMessage(const QString& fileName, const QString& problem = {});

}  // namespace loftwing

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "upload/RemoteCheck.h"

namespace loftwing::upload {

class RemoteCompare;

// What is left to do for one archive, decided from what the server holds, whatever an
// earlier press did or recorded.
struct ArchivePlan {
  enum class Send {
    None,    // "<name>_2" is proven equal to the local archive, or not needed
    Whole,   // store "<name>_2" from the first byte
    Resume,  // append to "<name>_2" from `resumeAt` (its bytes are this archive's beginning)
  };
  QString name;
  Send send = Send::Whole;
  qint64 resumeAt = 0;
  bool backup = false;    // the published copy differs: move it into "old"
  bool rename = false;    // give "<name>_2" the final name
  bool dropTemp = false;  // already published; a leftover "<name>_2" is removed
  bool Done() const { return send == Send::None && !backup && !rename; }
};

struct PublishPlan {
  QList<ArchivePlan> archives;
  bool markerDone = false;  // the marker already carries the new version

  ArchivePlan* Find(const QString& name);

  // Decides, archive by archive: a published copy byte-equal to the local archive is
  // done (a leftover "_2" beside it is dropped); one that differs is backed up and
  // replaced; a missing published copy with a backup in "old" (a run cut between the
  // backup move and the final rename) needs only the final rename. A "_2" is used only
  // when proven equal, continued only when its bytes are proven to be the archive's
  // beginning, and otherwise sent whole. Archives without a published copy and without
  // a backup must have been refused before (CheckRemote). A stop tells why the run cannot
  // go on (the server cannot be compared); nothing has been changed then.
  static PublishPlan Make(const RemoteListing& listing, const QStringList& archives, const QString& localFolder,
                          const QString& newMarker, RemoteCompare& compare, std::optional<RemoteStop>* stop);
};

}  // namespace loftwing::upload

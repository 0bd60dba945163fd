#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/MessageBox.h"

namespace loftwing::upload {

// What the server holds where a run works, read with one listing per folder over the
// open connection before anything is sent.
struct RemoteListing {
  bool archiveFolderListed = false;  // false: the server refused the folder (missing)
  bool oldListed = false;
  bool downloadListed = false;
  QStringList archiveFolder;  // names in the server's order
  QStringList old;
  QStringList download;
  // A listing that failed (not a refused folder): the folder, the FTP layer's error number
  // and the server's last reply. Nothing more was asked of the server after it.
  QString failedFolder;
  quint32 failedError = 0;
  QString failedReply;
  QList<qint64> archiveSizes;  // beside `archiveFolder`: each entry's size, -1 when not told

  // The size of a file in the archive folder as the listing told it; -1 when it did not.
  qint64 SizeOf(const QString& name) const {
    const qsizetype at = archiveFolder.indexOf(name);
    return at >= 0 && at < archiveSizes.size() ? archiveSizes[at] : -1;
  }

  // With `archives`, "old" is listed only when one of them has no published copy (the
  // only case in which a backup decides anything); otherwise the archive folder's listing
  // vouches for "old" and its content is left unread (`old` stays empty).
  static RemoteListing Read(const QStringList* archives = nullptr);

  bool HasPublished(const QString& archive) const { return archiveFolder.contains(archive); }
  bool HasTemp(const QString& archive) const { return archiveFolder.contains(archive + QStringLiteral("_2")); }
  bool HasBackup(const QString& archive) const { return old.contains(archive); }
  // The first version marker in the server's order, or an empty text.
  QString Marker() const;
};

// True for a name that the marker pattern "ver_*.txt" matches (letter case as the server
// keeps it).
bool IsVersionMarker(const QString& name);

// Why a run would fail later on this server: the log lines and the message (empty: no
// box) of the step that would fail, plus lines that name what is missing.
struct RemoteStop {
  QStringList logLines;
  QString message;
  platform::MsgIcon icon = platform::MsgIcon::None;
};

// Checks that every listing could be read, that the backup folder exists, that every archive in `mustBePublished` has a
// published copy to back up, and that a version marker exists.
std::optional<RemoteStop> CheckRemote(const RemoteListing& listing, const QStringList& mustBePublished);

}  // namespace loftwing::upload

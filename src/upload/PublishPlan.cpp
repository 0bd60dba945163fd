/*
 * Builds the publish plan archive by archive from the server listing and byte comparisons, and
 * makes the stop messages for when a comparison cannot be made. Make walks the names in order and
 * decides for each whether to skip it, back up the published copy, rename, or resume or resend its
 * "_2". It returns early, with the plan built so far and a filled stop, when a comparison cannot
 * be made.
 */
#include "upload/PublishPlan.h"

#include <QFile>

#include "ftp/modFTP.h"
#include "platform/AppFolder.h"
#include "upload/RemoteCompare.h"
#include "upload/UploadRun.h"

namespace loftwing::upload {

namespace {

RemoteStop connectionStop(const QString& path) {
  const QString message = QStringLiteral("FTP서버와 통신할 수 없어 FTP서버의 파일을 확인하지 못했습니다.\r\n") + path +
                          QStringLiteral("\r\n\r\n오류번호: %1").arg(ftp::inet::GetLastError());
  return RemoteStop{{QStringLiteral("  [ERR] FTP서버의 파일을 확인하지 못했습니다: ") + path}, message};
}

RemoteStop unreadableStop(const QString& path) {
  const QString message = QStringLiteral("FTP서버의 ") + path +
                          QStringLiteral(" 파일이 올릴 파일과 같은지 확인할 수 없습니다.\r\n"
                                         "크기는 같지만 FTP서버가 이 계정에 파일을 읽거나 해시를 구하게 해 주지 않습니다.\r\n"
                                         "FTP서버의 읽기 권한을 확인해 주십시오.");
  return RemoteStop{{QStringLiteral("  [ERR] 게시된 파일과 비교할 수 없습니다: ") + path}, message};
}

}  // namespace

// Linear search by name; null when no archive has that name.
ArchivePlan* PublishPlan::Find(const QString& name) {
  for (ArchivePlan& archive : archives) {
    if (archive.name == name) return &archive;
  }
  return nullptr;
}

PublishPlan PublishPlan::Make(const RemoteListing& listing, const QStringList& names, const QString& localFolder,
                              const QString& newMarker, RemoteCompare& compare, std::optional<RemoteStop>* stop) {
  PublishPlan plan;
  // The marker is done when the download listing already holds the new marker's name.
  plan.markerDone = listing.download.contains(newMarker);
  for (const QString& name : names) {
    const QString local = platform::PathJoin(localFolder, name);
    const QString published = kArchiveFolder + QLatin1Char('/') + name;
    const QString temp = published + QStringLiteral("_2");
    ArchivePlan archive;
    archive.name = name;
    bool hasPublished = listing.HasPublished(name);
    if (hasPublished) {
      const qint64 listed = listing.SizeOf(name);
      // A negative listed size means the listing gave none, so the comparison is told to ask the
      // server.
      switch (compare.Compare(published, local, listed >= 0 ? listed : RemoteCompare::kAskSize)) {
        case Sameness::Same:
          archive.send = ArchivePlan::Send::None;
          archive.dropTemp = listing.HasTemp(name);
          plan.archives.append(archive);
          continue;
        case Sameness::Different: archive.backup = true; break;
        // Listed but not found by the comparison: handled as unpublished, so only the rename path
        // below applies.
        case Sameness::Missing: hasPublished = false; break;
        case Sameness::Unreadable: *stop = unreadableStop(published); return plan;
        case Sameness::Failed: *stop = connectionStop(published); return plan;
      }
    }
    // Not published (the previous release waits in "old"), or published but different.
    archive.rename = true;
    if (listing.HasTemp(name)) {
      const qint64 length = QFile(local).size();
      const qint64 listed = listing.SizeOf(name + QStringLiteral("_2"));
      const qint64 held = listed >= 0 ? listed : RemoteCompare::RemoteSize(temp);
      if (held == -3) {
        *stop = connectionStop(temp);
        return plan;
      }
      Sameness same = Sameness::Different;
      // An equal-size temp is compared whole; a shorter non-empty one is checked as a prefix. For
      // example, held 400 of a 1000-byte archive resumes at byte 400. A longer or empty temp keeps
      // Send::Whole.
      if (held == length || held == -2) {
        same = compare.Compare(temp, local, held);
        if (same == Sameness::Same) archive.send = ArchivePlan::Send::None;
      } else if (held > 0 && held < length) {
        same = compare.StartsLike(temp, local, held);
        if (same == Sameness::Same) {
          archive.send = ArchivePlan::Send::Resume;
          archive.resumeAt = held;
        }
      }
      // Different or Unreadable leaves Send::Whole, so the temp is sent again; only Failed stops
      // the plan.
      if (same == Sameness::Failed) {
        *stop = connectionStop(temp);
        return plan;
      }
    }
    plan.archives.append(archive);
  }
  return plan;
}

}  // namespace loftwing::upload

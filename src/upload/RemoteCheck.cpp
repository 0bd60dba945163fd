#include "upload/RemoteCheck.h"

#include <algorithm>

#include "ftp/modFTP.h"
#include "platform/CodePage.h"
#include "upload/UploadRun.h"

namespace loftwing::upload {

RemoteListing RemoteListing::Read(const QStringList* archives) {
  RemoteListing listing;
  // Each folder is listed by its path, without changing into it first, when the folder
  // above lists it (some servers list a missing folder as an empty one); otherwise by
  // changing into it, which tells a missing folder on every server. A listing that fails
  // (not a refusal) ends the reading: the connection is gone or unusable, and asking more
  // would only log in again and wait again. The archive folder is listed with sizes: a
  // published copy or a "_2" of another size than the archive is told apart without
  // asking the server about each file.
  const auto read = [&listing](const QString& folder, bool known, QStringList* names, bool* listed,
                               QList<qint64>* sizes = nullptr) {
    const ftp::inet::ListResult result = sizes ? ftp::FTP_ListFolderSizes(folder, names, sizes, !known)
                                               : ftp::FTP_ReadFolder(folder, names, !known);
    if (result == ftp::inet::ListResult::Failed) {
      listing.failedFolder = folder;
      listing.failedError = ftp::inet::GetLastError();
      listing.failedReply = platform::FromAnsi(ftp::inet::LastResponse());
      return false;
    }
    *listed = result == ftp::inet::ListResult::Listed;
    return true;
  };
  // A backup in "old" matters only for an archive without a published copy (a run cut
  // between its backup move and its final rename, or a first-time archive). When every
  // archive is published and the archive folder lists "old" as a folder, that listing is
  // proof enough that the backup moves have somewhere to go.
  const auto readOld = [&] {
    const QString old = QStringLiteral("old");
    const bool oldShown = listing.archiveFolder.contains(old);
    if (archives && oldShown && listing.SizeOf(old) < 0 &&
        std::all_of(archives->cbegin(), archives->cend(), [&](const QString& name) { return listing.HasPublished(name); })) {
      listing.oldListed = true;
      return true;
    }
    return read(kArchiveFolder + QLatin1Char('/') + old, oldShown, &listing.old, &listing.oldListed);
  };
  const QString archiveFolderName = kArchiveFolder.mid(kArchiveFolder.lastIndexOf(QLatin1Char('/')) + 1);
  // The download folder has no folder above to vouch for it: missing, it lists as empty,
  // and then its archive folder is not in it.
  read(kDownloadFolder, true, &listing.download, &listing.downloadListed) &&
      read(kArchiveFolder, listing.download.contains(archiveFolderName), &listing.archiveFolder,
           &listing.archiveFolderListed, &listing.archiveSizes) &&
      listing.archiveFolderListed && readOld();
  return listing;
}

QString RemoteListing::Marker() const {
  for (const QString& name : download) {
    if (IsVersionMarker(name)) return name;
  }
  return {};
}

bool IsVersionMarker(const QString& name) {
  // The same bytes the server's name has, so "*" spans exactly what the pattern would.
  const QByteArray bytes = platform::ToAnsi(name);
  return bytes.size() >= 8 && bytes.startsWith("ver_") && bytes.endsWith(".txt");
}

std::optional<RemoteStop> CheckRemote(const RemoteListing& listing, const QStringList& mustBePublished) {
  const QString backupFailed = QStringLiteral("  [ERR] old 이동 실패");
  const QString oldFolder = kArchiveFolder + QStringLiteral("/old");
  if (!listing.failedFolder.isEmpty()) {
    // The listing broke (a data connection, a server that stopped answering): what the
    // server holds is unknown, and the operator hears why.
    QString message = QStringLiteral("FTP서버의 폴더 목록을 읽을 수 없습니다.\r\n") + listing.failedFolder +
                      QStringLiteral("\r\n\r\n오류번호: %1").arg(listing.failedError);
    if (listing.failedError == ftp::inet::kErrExtendedError && !listing.failedReply.isEmpty()) {
      message += QStringLiteral("\r\n서버의 응답: ") + listing.failedReply;
    }
    return RemoteStop{{QStringLiteral("  [ERR] FTP서버의 폴더 목록을 읽을 수 없습니다: ") + listing.failedFolder +
                       QStringLiteral(" (오류번호: %1)").arg(listing.failedError)},
                      message, platform::MsgIcon::Warning};
  }
  if (!listing.archiveFolderListed || !listing.oldListed) {
    return RemoteStop{{backupFailed, QStringLiteral("  [ERR] FTP서버에 폴더가 없습니다: ") +
                                         (listing.archiveFolderListed ? oldFolder : kArchiveFolder)},
                      {}};
  }
  RemoteStop unpublished{{backupFailed}, {}};
  for (const QString& name : mustBePublished) {
    if (!listing.HasPublished(name)) {
      unpublished.logLines << QStringLiteral("  [ERR] FTP서버에 게시된 파일이 없어 백업할 수 없습니다: ") + kArchiveFolder +
                                  QLatin1Char('/') + name;
    }
  }
  if (unpublished.logLines.size() > 1) return unpublished;
  if (!listing.downloadListed || listing.Marker().isEmpty()) {
    const QString error = QStringLiteral("FTP에서 버전정보를 구할수 없습니다. ") + kDownloadFolder + QStringLiteral("/ver_*.txt");
    return RemoteStop{{QStringLiteral("  [ERR] ") + error,
                       (listing.downloadListed ? QStringLiteral("  [ERR] FTP서버 폴더에 버전파일(ver_*.txt)이 없습니다: ")
                                               : QStringLiteral("  [ERR] FTP서버에 폴더가 없습니다: ")) +
                           kDownloadFolder},
                      error};
  }
  return std::nullopt;
}

}  // namespace loftwing::upload

#include "upload/RemoteCheck.h"

#include "ftp/modFTP.h"
#include "platform/CodePage.h"
#include "upload/UploadRun.h"

namespace loftwing::upload {

RemoteListing RemoteListing::Read() {
  RemoteListing listing;
  // With sizes: a published copy or a "_2" of another size than the archive is told
  // apart without asking the server about each file.
  listing.archiveFolderListed = ftp::FTP_ListFolderSizes(kArchiveFolder, &listing.archiveFolder, &listing.archiveSizes);
  listing.oldListed = ftp::FTP_ListFolder(kArchiveFolder + QStringLiteral("/old"), &listing.old);
  listing.downloadListed = ftp::FTP_ListFolder(kDownloadFolder, &listing.download);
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

#include "upload/UploadRun.h"

#include <QDir>
#include <QFile>

#include <utility>

#include "ftp/modFTP.h"
#include "platform/AppFolder.h"
#include "platform/CodePage.h"
#include "platform/Config.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/RoutineError.h"
#include "platform/ProgressBar.h"

namespace loftwing::upload {

namespace {

const QString kVersionFile = QStringLiteral("version.txt");

// Keeps the window painting while FTP calls wait for the network, for one run.
class WaitHookScope {
 public:
  explicit WaitHookScope(UploadWindow& window)
      : previous_(ftp::FTP_SetWaitHook([&window] { window.KeepPainting(); })) {}
  ~WaitHookScope() { ftp::FTP_SetWaitHook(std::move(previous_)); }
  WaitHookScope(const WaitHookScope&) = delete;
  WaitHookScope& operator=(const WaitHookScope&) = delete;

 private:
  ftp::inet::WaitHook previous_;
};

}  // namespace

ConnectionSettings ConnectionSettings::FromConfiguration() {
  ConnectionSettings settings;
  platform::SplitHostAndPort(platform::ConfigValue(QStringLiteral("ftp_host"), QStringLiteral("localhost")), 21,
                   &settings.server, &settings.port);
  return settings;
}

UploadRun::UploadRun(UploadWindow& window, ConnectionSettings settings)
    : window_(window), settings_(std::move(settings)) {}

void UploadRun::log(const QString& message) {
  window_.AddLog(message);
  window_.KeepPainting();
}

void UploadRun::btnStart_Click() {
  const WaitHookScope painting(window_);
  FindZipFiles();
  if (window_.ZipFiles().isEmpty()) {
    platform::MsgBox(window_.UploadFolder() + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다."));
    return;
  }
  window_.ClearLog();
  log(QStringLiteral("작업시작"));
  if (ZipUpload()) {
    log(QStringLiteral("작업완료"));
    platform::MsgBox(QStringLiteral("작업이 완료되었습니다."));
  }
}

void UploadRun::FindZipFiles() {
  window_.ZipFiles() = platform::ListFiles(window_.UploadFolder(), QStringLiteral("dbPost_*.zip"));
}

bool UploadRun::ZipUpload() {
  const QStringList archives = window_.ZipFiles();
  const QString folder = window_.UploadFolder();
  log(QStringLiteral("▣ 회사 FTP에 업로드 시작"));
  log(QStringLiteral("  zip file size checking..."));
  for (const QString& name : archives) {
    const qint64 length = platform::FileLength(platform::PathJoin(folder, name));
    if (length < 0) {
      // Gone (or unreadable) since the listing: nothing has been sent yet.
      platform::MsgBox(name + QStringLiteral(" 파일을 읽을 수 없습니다."));
      return false;
    }
    if (length == 0) {
      platform::MsgBox(name + QStringLiteral(" 파일 용량이 0 입니다."));
      return false;
    }
  }

  if (!ftp::FTP_Open(settings_.server, settings_.userName, settings_.password, settings_.port,
                     window_.PassiveValue())) {
    return false;
  }

  platform::ProgressBar& wholeRun = window_.ProgressBar1(0);
  wholeRun.SetValue(0.0F);
  wholeRun.SetMax(static_cast<float>(archives.size()));
  window_.KeepPainting();

  for (const QString& name : archives) {
    log(QStringLiteral("  Uploading...") + name);
    if (!UploadTempZip(folder, name, kArchiveFolder)) {
      ftp::FTP_Close();
      return false;
    }
    wholeRun.SetValue(wholeRun.Value() + 1.0F);
    window_.KeepPainting();
  }

  log(QStringLiteral("  Old Backup & Renaming..."));
  for (const QString& name : archives) {
    if (!BackupOldZip(name, kArchiveFolder) || !RenameTempZip(name, kArchiveFolder)) {
      ftp::FTP_Close();
      return false;
    }
  }

  const bool published = VerUpload();
  ftp::FTP_Close();
  return published;
}

bool UploadRun::UploadTempZip(const QString& localFolder, const QString& archiveName,
                              const QString& archiveFolder) {
  window_.TransferProgress(archiveName, 0, platform::FileLength(platform::PathJoin(localFolder, archiveName)));
  if (!ftp::FTP_UPLoad(platform::PathJoin(localFolder, archiveName), archiveFolder,
                       archiveName + QStringLiteral("_2"), &window_.ProgressBar1(1))) {
    platform::MsgBox(QStringLiteral("업로드 실패! ") + archiveName);
    return false;
  }
  return true;
}

bool UploadRun::BackupOldZip(const QString& archiveName, const QString& archiveFolder) {
  if (!ftp::FTP_Rename(archiveFolder + QLatin1Char('/') + archiveName,
                       archiveFolder + QStringLiteral("/old/") + archiveName)) {
    log(QStringLiteral("  [ERR] old 이동 실패"));
    return false;
  }
  return true;
}

bool UploadRun::RenameTempZip(const QString& archiveName, const QString& archiveFolder) {
  if (!ftp::FTP_Rename(archiveFolder + QLatin1Char('/') + archiveName + QStringLiteral("_2"),
                       archiveFolder + QLatin1Char('/') + archiveName)) {
    log(QStringLiteral("  [ERR] _2제거실패"));
    return false;
  }
  return true;
}

QString UploadRun::CacheFolder() {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.cache");
  return base + QStringLiteral("/loftwing");
}

QString UploadRun::writeLocalVersionFile(const QByteArray& content) {
  const QString candidates[] = {platform::ApplicationFolder(), CacheFolder()};
  for (const QString& folder : candidates) {
    if (folder == candidates[1]) QDir().mkpath(folder);
    QFile file(platform::PathJoin(folder, kVersionFile));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size() &&
        file.flush()) {
      return file.fileName();
    }
    if (file.isOpen()) {
      file.close();
      file.remove();
    }
  }
  return {};
}

bool UploadRun::VerUpload() {
  log(QStringLiteral("  버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)"));
  const QString version = window_.VersionText();
  const QString newMarker = QStringLiteral("ver_") + QString(version).replace(QLatin1Char('-'), QLatin1Char('_')) +
                            QStringLiteral(".txt");
  const QString pattern = kDownloadFolder + QStringLiteral("/ver_*.txt");

  QString error;
  const QString marker = ftp::FTP_FindFile(pattern);
  if (marker.isEmpty()) {
    error = QStringLiteral("FTP에서 버전정보를 구할수 없습니다. ") + pattern;
  } else if (!ftp::FTP_Rename(kDownloadFolder + QLatin1Char('/') + marker,
                              kDownloadFolder + QLatin1Char('/') + newMarker)) {
    error = QStringLiteral("버전파일명 이름변경 실패!");
  } else {
    const QString local = writeLocalVersionFile(platform::ToAnsi(version) + "\r\n");
    if (local.isEmpty()) {
      platform::ShowRoutineError(platform::kPathFileAccessError, QStringLiteral("VerUpload"),
                                 QStringLiteral("Form1"), QStringLiteral("Form"));
      return false;
    }
    if (!ftp::FTP_UPLoad(local, kDownloadFolder, QString(), nullptr)) {
      error = QStringLiteral("버전파일 업로드 실패!") + kVersionFile;
    } else {
      QFile::remove(local);
      return true;
    }
  }
  log(QStringLiteral("  [ERR] ") + error);
  platform::MsgBox(error);
  return false;
}

}  // namespace loftwing::upload

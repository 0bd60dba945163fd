#include "upload/UploadRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

#include "ftp/modFTP.h"
#include "platform/AppFolder.h"
#include "platform/CodePage.h"
#include "platform/Config.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/RoutineError.h"
#include "platform/ProgressBar.h"
#include "platform/SecretMask.h"
#include "upload/VersionText.h"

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

// Shows control characters of a text as <0A>, so that a message can show them.
QString visibleText(const QString& text) {
  QString shown;
  for (const QChar ch : text) {
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
      shown += QStringLiteral("<%1>").arg(ch.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      shown += ch;
    }
  }
  return shown;
}

bool hasControlCharacter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
}

QString serverKey(const ConnectionSettings& settings) {
  return settings.server + QLatin1Char(':') + QString::number(settings.port) + QLatin1Char(' ') + settings.userName;
}

qint64 modifiedTime(const QString& path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

// A connection that broke or went silent says nothing about what the server holds: the
// operator has to hear that the check could not be made, not that the file is wrong.
bool connectionFailed(quint32 error) {
  using namespace ftp::inet;
  return error == kErrTimeout || error == kErrConnectionAborted || error == kErrConnectionReset ||
         error == kErrCannotConnect;
}

}  // namespace

ConnectionSettings ConnectionSettings::FromConfiguration() {
  ConnectionSettings settings;
  platform::SplitHostAndPort(platform::ConfigValue(QStringLiteral("ftp_host"), QStringLiteral("localhost")), 21,
                   &settings.server, &settings.port);
  // A site's own account; the built-in one when none is configured, as before.
  settings.userName = platform::ConfigValueOr(QStringLiteral("ftp_user"), settings.userName);
  settings.password = platform::ConfigValueOr(QStringLiteral("ftp_password"), settings.password);
  return settings;
}

UploadRun::UploadRun(UploadWindow& window, ConnectionSettings settings)
    : window_(window), settings_(std::move(settings)) {}

void UploadRun::log(const QString& message) {
  // The one way into the log, on screen and on standard output alike.
  window_.AddLog(platform::MaskSecrets(message));
  window_.KeepPainting();
}

bool UploadRun::btnStart_Click() {
  const WaitHookScope painting(window_);
  FindZipFiles();
  if (window_.ZipFiles().isEmpty()) {
    platform::MsgBox(window_.UploadFolder() + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다."));
    return false;
  }
  window_.ClearLog();
  log(QStringLiteral("작업시작"));
  if (!ZipUpload()) return false;
  log(QStringLiteral("작업완료"));
  platform::MsgBox(QStringLiteral("작업이 완료되었습니다."));
  return true;
}

void UploadRun::FindZipFiles() {
  window_.ZipFiles() = platform::ListFiles(window_.UploadFolder(), QStringLiteral("dbPost_*.zip"));
}

bool UploadRun::checkLocalArchives(const QStringList& archives, const QString& folder) {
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
  // The server names files in the ANSI code page: two archives whose names become the same
  // there would overwrite each other, and a name that changes there cannot be swapped.
  for (qsizetype i = 0; i < archives.size(); ++i) {
    for (qsizetype j = i + 1; j < archives.size(); ++j) {
      const QByteArray remote = platform::ToAnsi(archives[i]);
      if (remote == platform::ToAnsi(archives[j])) {
        platform::MsgBox(archives[i] + QStringLiteral(", ") + archives[j] +
                         QStringLiteral(" 파일이 FTP서버에서 같은 이름(") + platform::FromAnsi(remote) +
                         QStringLiteral(")이 됩니다.\r\n파일 이름을 바꾼 뒤 다시 올려 주십시오."));
        return false;
      }
    }
  }
  for (const QString& name : archives) {
    if (hasControlCharacter(name)) {
      platform::MsgBox(visibleText(name) + QStringLiteral(" 파일 이름에 쓸 수 없는 문자가 있습니다."));
      return false;
    }
    const QString remote = platform::FromAnsi(platform::ToAnsi(name));
    if (remote != name) {
      platform::MsgBox(name + QStringLiteral(" 파일 이름은 FTP서버에서 ") + remote +
                       QStringLiteral(" (으)로 바뀝니다.\r\n파일 이름을 바꾼 뒤 다시 올려 주십시오."));
      return false;
    }
  }
  return true;
}

bool UploadRun::checkVersionText() {
  const QString problem = VersionTextProblem(window_.VersionText());
  if (problem.isEmpty()) return true;
  platform::MsgBox(problem);
  return false;
}

std::optional<RunJournal> UploadRun::unfinishedRun(const QStringList& archives) {
  bool unreadable = false;
  std::optional<RunJournal> journal = RunJournal::Load(&unreadable);
  if (unreadable) {
    log(QStringLiteral("  이전 작업 기록을 읽을 수 없어 처음부터 올립니다. (") + RunJournal::Path() + QLatin1Char(')'));
    return std::nullopt;
  }
  if (!journal) return std::nullopt;
  QString why;
  QStringList recorded;
  for (const JournalArchive& archive : journal->archives) recorded << archive.name;
  QStringList current = archives;
  recorded.sort();
  current.sort();
  if (journal->server != serverKey(settings_)) {
    why = QStringLiteral("FTP서버가 달라");
  } else if (journal->version != window_.VersionText()) {
    why = QStringLiteral("버전이 달라(") + journal->version + QStringLiteral(")");
  } else if (recorded != current) {
    why = QStringLiteral("올릴 파일 목록이 달라");
  } else {
    for (const JournalArchive& archive : journal->archives) {
      const QString path = platform::PathJoin(window_.UploadFolder(), archive.name);
      if (platform::FileLength(path) != archive.size || modifiedTime(path) != archive.modified) {
        why = archive.name + QStringLiteral(" 파일이 바뀌어");
        break;
      }
    }
  }
  if (!why.isEmpty()) {
    log(QStringLiteral("  끊긴 작업 기록이 있지만 ") + why + QStringLiteral(" 처음부터 다시 올립니다."));
    return std::nullopt;
  }
  log(QStringLiteral("  이전에 끊긴 작업을 이어서 합니다."));
  return journal;
}

void UploadRun::planArchives(const QStringList& archives) {
  plan_.clear();
  resumeAt_.clear();
  for (const QString& name : archives) {
    const JournalArchive* recorded = resuming_ ? journal_->Find(name) : nullptr;
    if (!recorded) {
      plan_[name] = Step::Upload;
      continue;
    }
    // The server may be one step ahead of the journal: the run can be cut off after the
    // server did something and before its answer arrived.
    const bool published = listing_.HasPublished(name);
    const bool temp = listing_.HasTemp(name);
    Step step = Step::Upload;
    if (recorded->swapped) {
      step = Step::Done;
    } else if (recorded->backedUp) {
      step = temp || !published ? Step::FinalRename : Step::Done;
    } else if (recorded->uploaded) {
      if (!published && temp && listing_.HasBackup(name)) {
        step = Step::FinalRename;
      } else {
        step = temp ? Step::Backup : Step::Upload;
      }
    } else if (temp && !recorded->staleTemp) {
      qint64 held = -1;
      if (ftp::FTP_FileSize(kArchiveFolder + QLatin1Char('/') + name + QStringLiteral("_2"), &held) ==
          ftp::inet::SizeResult::Known) {
        if (held == recorded->size) {
          step = Step::Backup;  // every byte arrived; only the confirmation was lost
        } else if (held > 0 && held < recorded->size) {
          resumeAt_[name] = held;
        }
      }
    }
    plan_[name] = step;
  }
}

void UploadRun::saveJournal() {
  if (!journal_ || journal_->Save() || journalWarned_) return;
  // The run itself does not depend on it; only a cut-off run could not be continued.
  log(QStringLiteral("  작업 기록을 저장할 수 없습니다: ") + RunJournal::Path());
  journalWarned_ = true;
}

bool UploadRun::prepareRun() {
  const QStringList archives = window_.ZipFiles();
  log(QStringLiteral("▣ 회사 FTP에 업로드 시작"));
  log(QStringLiteral("  zip file size checking..."));
  if (!checkLocalArchives(archives, window_.UploadFolder()) || !checkVersionText()) return false;
  journal_ = unfinishedRun(archives);
  resuming_ = journal_.has_value();

  if (!ftp::FTP_Open(settings_.server, settings_.userName, settings_.password, settings_.port,
                     window_.PassiveValue())) {
    return false;
  }
  listing_ = RemoteListing::Read();
  planArchives(archives);
  // A run that would stop half-way (no backup folder, a first-time archive, no marker)
  // stops here instead, before the published set is touched. An archive that a cut-off
  // run already moved into "old" has no published copy now, and needs none.
  QStringList mustBePublished;
  for (const QString& name : archives) {
    if (plan_.value(name) == Step::Upload || plan_.value(name) == Step::Backup) mustBePublished << name;
  }
  if (const std::optional<RemoteStop> stop = CheckRemote(listing_, mustBePublished)) {
    for (const QString& line : stop->logLines) log(line);
    if (!stop->message.isEmpty()) platform::MsgBox(stop->message, stop->icon);
    ftp::FTP_Close();
    return false;
  }
  if (!journal_) {
    journal_.emplace();
    journal_->server = serverKey(settings_);
    journal_->version = window_.VersionText();
    for (const QString& name : archives) {
      const QString path = platform::PathJoin(window_.UploadFolder(), name);
      journal_->archives.append({name, platform::FileLength(path), modifiedTime(path)});
      // A "<name>_2" already there is not this run's: never continue it or take it as
      // complete, even after this run's own upload of it was cut off, since that may
      // have ended before the server started on the new copy.
      journal_->archives.last().staleTemp = listing_.HasTemp(name);
    }
  }
  return true;
}

bool UploadRun::ZipUpload() {
  const QStringList archives = window_.ZipFiles();
  const QString folder = window_.UploadFolder();
  if (!prepareRun()) return false;
  // What the server shows to be done already counts as done in the journal too.
  for (JournalArchive& archive : journal_->archives) {
    const Step step = plan_.value(archive.name);
    archive.uploaded = archive.uploaded || step != Step::Upload;
    archive.backedUp = archive.backedUp || step == Step::FinalRename || step == Step::Done;
    archive.swapped = archive.swapped || step == Step::Done;
  }
  saveJournal();

  platform::ProgressBar& wholeRun = window_.ProgressBar1(0);
  wholeRun.SetValue(0.0F);
  wholeRun.SetMax(static_cast<float>(archives.size()));
  window_.KeepPainting();

  for (const QString& name : archives) {
    if (plan_.value(name) == Step::Upload) {
      log(QStringLiteral("  Uploading...") + name);
      if (resumeAt_.value(name) > 0) {
        log(QStringLiteral("  이어 올리기: %1 바이트부터").arg(resumeAt_.value(name)));
      }
      if (!UploadTempZip(folder, name, kArchiveFolder)) {
        ftp::FTP_Close();
        return false;
      }
      journal_->Find(name)->uploaded = true;
      saveJournal();
    }
    wholeRun.SetValue(wholeRun.Value() + 1.0F);
    window_.KeepPainting();
  }

  log(QStringLiteral("  Old Backup & Renaming..."));
  for (const QString& name : archives) {
    const Step step = plan_.value(name);
    JournalArchive* recorded = journal_->Find(name);
    if (step == Step::Upload || step == Step::Backup) {
      if (!BackupOldZip(name, kArchiveFolder)) {
        ftp::FTP_Close();
        return false;
      }
      recorded->backedUp = true;
      saveJournal();
    }
    if (step != Step::Done) {
      if (!RenameTempZip(name, kArchiveFolder)) {
        ftp::FTP_Close();
        return false;
      }
      recorded->swapped = true;
      saveJournal();
    }
  }

  const bool published = VerUpload();
  ftp::FTP_Close();
  if (published) RunJournal::Remove();
  journal_.reset();
  resuming_ = false;
  return published;
}

bool UploadRun::CheckOnly() {
  const WaitHookScope painting(window_);
  FindZipFiles();
  if (window_.ZipFiles().isEmpty()) {
    platform::MsgBox(window_.UploadFolder() + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다."));
    return false;
  }
  if (!prepareRun()) return false;
  log(QStringLiteral("  [점검] 올릴 파일과 FTP서버의 상태:"));
  for (const QString& name : window_.ZipFiles()) {
    const qint64 length = platform::FileLength(platform::PathJoin(window_.UploadFolder(), name));
    // A continued run does only what the cut-off one left: say what that is.
    const Step step = plan_.value(name, Step::Upload);
    if (step == Step::Done) {
      log(QStringLiteral("  [점검] %1: %2 바이트, 이미 게시됨 (다시 올리거나 백업하지 않음)").arg(name, QString::number(length)));
      continue;
    }
    if (step == Step::FinalRename) {
      log(QStringLiteral("  [점검] %1: %2 바이트, 이미 올라가 있고 게시본은 old에 백업됨 -> %1_2의 이름만 바꿈")
              .arg(name, QString::number(length)));
      continue;
    }
    QString sent;
    if (step == Step::Backup) {
      sent = QStringLiteral("이미 올라감, ");
    } else if (resumeAt_.value(name) > 0) {
      sent = QStringLiteral("%1 바이트부터 이어 올림, ").arg(resumeAt_.value(name));
    }
    // One pass over the pattern: a "%" in an archive name is not a place holder.
    log(QStringLiteral("  [점검] %1: %2 바이트, %3게시본 %4 -> old/%1 (으)로 백업%5")
            .arg(name, QString::number(length), sent,
                 listing_.HasPublished(name) ? QStringLiteral("있음") : QStringLiteral("없음"),
                 listing_.HasBackup(name) ? QStringLiteral(" (old의 이전 백업을 바꿈)") : QString()));
  }
  const QString version = window_.VersionText();
  const QString newMarker = newMarkerName(version);
  if (markerAlreadyRenamed(newMarker)) {
    log(QStringLiteral("  [점검] 버전파일: 이미 ") + newMarker);
  } else {
    log(QStringLiteral("  [점검] 버전파일: ") + listing_.Marker() + QStringLiteral(" -> ") + newMarker);
  }
  log(QStringLiteral("  [점검] version.txt: ") + version);
  log(QStringLiteral("  [점검] FTP서버는 바뀌지 않았습니다."));
  ftp::FTP_Close();
  journal_.reset();
  resuming_ = false;
  return true;
}

bool UploadRun::UploadTempZip(const QString& localFolder, const QString& archiveName,
                              const QString& archiveFolder) {
  const QString local = platform::PathJoin(localFolder, archiveName);
  const QString remote = archiveFolder + QLatin1Char('/') + archiveName + QStringLiteral("_2");
  window_.TransferProgress(archiveName, resumeAt_.value(archiveName), platform::FileLength(local));
  if (!ftp::FTP_UPLoad(local, archiveFolder, archiveName + QStringLiteral("_2"), &window_.ProgressBar1(1),
                       resumeAt_.value(archiveName)) ||
      !verifyUploadedSize(local, remote)) {
    platform::MsgBox(QStringLiteral("업로드 실패! ") + archiveName);
    return false;
  }
  return true;
}

bool UploadRun::verifyUploadedSize(const QString& localPath, const QString& remotePath) {
  // A server may confirm a transfer it did not keep whole (a full disk, a quota), or store
  // it under another name when the name exists; what gets swapped in must be what was sent.
  const qint64 sent = platform::FileLength(localPath);
  qint64 held = -1;
  switch (ftp::FTP_FileSize(remotePath, &held)) {
    case ftp::inet::SizeResult::Known:
      if (held == sent) return true;
      platform::MsgBox(QStringLiteral("FTP서버에 저장된 파일의 크기가 보낸 크기와 다릅니다.\r\n") + remotePath +
                       QStringLiteral("\r\n보낸 크기: %1 바이트\r\n서버의 크기: %2 바이트").arg(sent).arg(held));
      return false;
    case ftp::inet::SizeResult::Unsupported:
      if (!sizeCheckSkipLogged_) {
        log(QStringLiteral("  FTP서버가 크기 확인(SIZE)을 지원하지 않아 올린 파일의 크기는 확인하지 않습니다."));
        sizeCheckSkipLogged_ = true;
      }
      return true;
    case ftp::inet::SizeResult::Failed:
      if (const quint32 error = ftp::inet::GetLastError(); connectionFailed(error)) {
        platform::MsgBox(QStringLiteral("FTP서버와 통신할 수 없어 올린 파일의 크기를 확인하지 못했습니다.\r\n") + remotePath +
                         QStringLiteral("\r\n보낸 크기: %1 바이트\r\n\r\n오류번호: %2").arg(sent).arg(error));
        return false;
      }
      break;
  }
  platform::MsgBox(QStringLiteral("FTP서버에서 올린 파일을 찾을 수 없습니다.\r\n") + remotePath +
                   QStringLiteral("\r\n보낸 크기: %1 바이트").arg(sent));
  return false;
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

QString UploadRun::newMarkerName(const QString& version) {
  return QStringLiteral("ver_") + QString(version).replace(QLatin1Char('-'), QLatin1Char('_')) + QStringLiteral(".txt");
}

bool UploadRun::markerAlreadyRenamed(const QString& newMarker) const {
  return resuming_ && (journal_->markerRenamed || listing_.download.contains(newMarker));
}

bool UploadRun::versionFileSizeMatches(qint64 sent) {
  // A server may let the account store version.txt but not read it: its size then is the
  // proof that the server kept what was sent.
  const QString reply = platform::FromAnsi(ftp::inet::LastResponse());
  qint64 held = -1;
  if (ftp::FTP_FileSize(kDownloadFolder + QLatin1Char('/') + kVersionFile, &held) != ftp::inet::SizeResult::Known ||
      held != sent) {
    platform::MsgBox(QStringLiteral("FTP서버에 올린 version.txt를 확인할 수 없습니다.\r\n내용을 다시 읽을 수 없고(%1) "
                                    "크기도 보낸 크기(%2 바이트)와 같다고 확인되지 않습니다.")
                         .arg(reply)
                         .arg(sent));
    return false;
  }
  log(QStringLiteral("  version.txt의 내용을 다시 읽을 수 없어(%1) 크기(%2 바이트)만 확인했습니다.").arg(reply).arg(held));
  return true;
}

bool UploadRun::VerUpload() {
  log(QStringLiteral("  버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)"));
  const QString version = window_.VersionText();
  const QString newMarker = newMarkerName(version);
  const QString pattern = kDownloadFolder + QStringLiteral("/ver_*.txt");

  QString error;
  // A continued run whose marker rename already happened (perhaps unconfirmed) finds the
  // marker carrying the new version.
  const bool markerDone = markerAlreadyRenamed(newMarker);
  // The check before the run has listed the download folder already; a marker gone since
  // then fails at its rename.
  QString marker = markerDone ? newMarker : listing_.Marker();
  if (marker.isEmpty() && !markerDone) marker = ftp::FTP_FindFile(pattern);
  if (marker.isEmpty()) {
    error = QStringLiteral("FTP에서 버전정보를 구할수 없습니다. ") + pattern;
  } else if (!markerDone && !ftp::FTP_Rename(kDownloadFolder + QLatin1Char('/') + marker,
                                             kDownloadFolder + QLatin1Char('/') + newMarker)) {
    error = QStringLiteral("버전파일명 이름변경 실패!");
  } else {
    if (journal_) {
      journal_->markerRenamed = true;
      saveJournal();
    }
    const QByteArray sent = platform::ToAnsi(version) + "\r\n";
    const QString local = writeLocalVersionFile(sent);
    if (local.isEmpty()) {
      platform::ShowRoutineError(platform::kPathFileAccessError, QStringLiteral("VerUpload"),
                                 QStringLiteral("Form1"), QStringLiteral("Form"));
      return false;
    }
    QByteArray held;
    bool readBack = false;
    if (!ftp::FTP_UPLoad(local, kDownloadFolder, QString(), nullptr)) {
      error = QStringLiteral("버전파일 업로드 실패!") + kVersionFile;
    } else if (!(readBack = ftp::FTP_ReadFile(kDownloadFolder + QLatin1Char('/') + kVersionFile, &held, 4096)) &&
               connectionFailed(ftp::inet::GetLastError())) {
      platform::MsgBox(QStringLiteral("FTP서버와 통신할 수 없어 올린 version.txt를 확인하지 못했습니다.\r\n\r\n오류번호: %1")
                           .arg(ftp::inet::GetLastError()));
      error = QStringLiteral("버전파일 업로드 실패!") + kVersionFile;
    } else if (!readBack && !versionFileSizeMatches(sent.size())) {
      error = QStringLiteral("버전파일 업로드 실패!") + kVersionFile;
    } else if (readBack && held != sent) {
      // The server confirmed the upload but does not hold it (for example it stored it
      // under another name because version.txt exists).
      platform::MsgBox(QStringLiteral("FTP서버의 version.txt가 올린 내용과 다릅니다."));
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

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

void UploadRun::reportJournal(const QStringList& archives) {
  bool unreadable = false;
  const std::optional<RunJournal> journal = RunJournal::Load(&unreadable);
  if (unreadable) {
    log(QStringLiteral("  이전 작업 기록을 읽을 수 없습니다. FTP서버의 상태를 보고 남은 일만 합니다. (") + RunJournal::Path() +
        QLatin1Char(')'));
  } else if (journal && journal->server == serverKey(settings_)) {
    log(QStringLiteral("  이전에 끊긴 작업을 이어서 합니다."));
    if (journal->version != window_.VersionText()) {
      log(QStringLiteral("  (끊긴 작업의 버전: ") + journal->version + QStringLiteral(", 이번 버전: ") + window_.VersionText() +
          QLatin1Char(')'));
    }
  }
  // This run's own record, from the start: the next press reads it only to tell the
  // operator what was under way.
  journal_.emplace();
  journal_->server = serverKey(settings_);
  journal_->version = window_.VersionText();
  for (const QString& name : archives) {
    const QString path = platform::PathJoin(window_.UploadFolder(), name);
    journal_->archives.append({name, platform::FileLength(path), modifiedTime(path)});
  }
}

void UploadRun::saveJournal() {
  if (!journal_ || journal_->Save() || journalWarned_) return;
  // The run itself does not depend on it.
  log(QStringLiteral("  작업 기록을 저장할 수 없습니다: ") + RunJournal::Path());
  journalWarned_ = true;
}

void UploadRun::endConnection(bool succeeded) {
  if (lock_.Held()) {
    // After a broken connection, or a listing that failed (the FTP layer gave up on the
    // connection), another attempt would only log in and wait for the server again: the
    // lock stays, and the next press on this PC takes it over.
    if (!succeeded &&
        (ftp::inet::IsConnectionError(ftp::inet::LastCallError(ftp::hConnect)) || !listing_.failedFolder.isEmpty())) {
      log(QStringLiteral("  FTP서버와의 연결이 끊겨 게시 작업 잠금이 남았습니다. 이 PC에서 다시 올리면 넘겨받습니다."));
    } else if (!lock_.Release()) {
      log(QStringLiteral("  [ERR] FTP서버의 게시 작업 잠금을 풀지 못했습니다: ") + ServerLock::FolderPath());
    }
  }
  ftp::FTP_Close();
}

bool UploadRun::checkBeforeConnecting(const QStringList& archives) {
  log(QStringLiteral("▣ 회사 FTP에 업로드 시작"));
  log(QStringLiteral("  zip file size checking..."));
  if (!checkLocalArchives(archives, window_.UploadFolder()) || !checkVersionText()) return false;
  reportJournal(archives);
  return true;
}

std::optional<RemoteStop> UploadRun::planFromListing(const QStringList& archives, std::optional<RemoteStop> lockStop) {
  // A run that would stop half-way (no backup folder, a first-time archive, no marker)
  // stops here instead, before the published set is touched. An archive whose published
  // copy is missing while "old" holds one (a run cut between the two renames) needs none.
  QStringList mustBePublished;
  for (const QString& name : archives) {
    if (!listing_.HasPublished(name) && !listing_.HasBackup(name)) mustBePublished << name;
  }
  std::optional<RemoteStop> stop = CheckRemote(listing_, mustBePublished);
  if (!stop) stop = std::move(lockStop);
  if (!stop) {
    plan_ = PublishPlan::Make(listing_, archives, window_.UploadFolder(), newMarkerName(window_.VersionText()), compare_,
                              &stop);
  }
  return stop;
}

void UploadRun::showStop(const RemoteStop& stop) {
  for (const QString& line : stop.logLines) log(line);
  if (!stop.message.isEmpty()) platform::MsgBox(stop.message, stop.icon);
}

bool UploadRun::prepareRun() {
  const QStringList archives = window_.ZipFiles();
  busy_ = false;
  if (!checkBeforeConnecting(archives)) return false;

  if (!ftp::FTP_Open(settings_.server, settings_.userName, settings_.password, settings_.port,
                     window_.PassiveValue())) {
    return false;
  }
  // Before anything is read or changed, so that what the listings show stays true until
  // this run ends.
  const ServerLock::Outcome locked = lock_.Take([this](const QString& text) { return window_.AskYesNo(text); },
                                                [this](const QString& line) { log(line); });
  if (locked == ServerLock::Outcome::Busy) {
    busy_ = true;
    log(QStringLiteral("  [ERR] ") + lock_.Message().section(QStringLiteral("\r\n"), 0, 0));
    platform::MsgBox(lock_.Message());
    ftp::FTP_Close();
    return false;
  }
  listing_ = RemoteListing::Read(&archives);
  std::optional<RemoteStop> lockStop;
  if (locked == ServerLock::Outcome::Failed) {
    lockStop = RemoteStop{{QStringLiteral("  [ERR] ") + lock_.Message().section(QStringLiteral("\r\n"), 0, 0)},
                          lock_.Message()};
  }
  if (const std::optional<RemoteStop> stop = planFromListing(archives, std::move(lockStop))) {
    showStop(*stop);
    endConnection(false);
    return false;
  }
  return true;
}

bool UploadRun::sendArchive(const ArchivePlan& archive) {
  const QString folder = window_.UploadFolder();
  const QString local = platform::PathJoin(folder, archive.name);
  const QString temp = kArchiveFolder + QLatin1Char('/') + archive.name + QStringLiteral("_2");
  log(QStringLiteral("  Uploading...") + archive.name);
  if (archive.send == ArchivePlan::Send::Resume) {
    log(QStringLiteral("  이어 올리기: %1 바이트부터").arg(archive.resumeAt));
    window_.TransferProgress(archive.name, archive.resumeAt, platform::FileLength(local));
    bool refused = false;
    if (ftp::FTP_UPLoad(local, kArchiveFolder, archive.name + QStringLiteral("_2"), &window_.ProgressBar1(1),
                        archive.resumeAt, &refused)) {
      // Appended to bytes that an earlier press left: used only once proven whole.
      switch (compare_.Compare(temp, local)) {
        case Sameness::Same: return true;
        case Sameness::Failed:
          platform::MsgBox(QStringLiteral("FTP서버와 통신할 수 없어 이어 올린 파일을 확인하지 못했습니다.\r\n") + temp +
                           QStringLiteral("\r\n\r\n오류번호: %1").arg(ftp::inet::GetLastError()));
          platform::MsgBox(QStringLiteral("업로드 실패! ") + archive.name);
          return false;
        default:
          log(QStringLiteral("  이어 올린 파일이 올릴 파일과 달라 처음부터 다시 올립니다."));
          break;
      }
    } else if (refused) {
      log(QStringLiteral("  FTP서버가 이어 올리기(APPE)를 받지 않아 처음부터 다시 올립니다."));
    } else {
      platform::MsgBox(QStringLiteral("업로드 실패! ") + archive.name);
      return false;
    }
  }
  return UploadTempZip(folder, archive.name, kArchiveFolder);
}

bool UploadRun::publish() {
  const QStringList archives = window_.ZipFiles();
  saveJournal();
  platform::ProgressBar& wholeRun = window_.ProgressBar1(0);
  wholeRun.SetValue(0.0F);
  wholeRun.SetMax(static_cast<float>(archives.size()));
  window_.KeepPainting();

  for (const QString& name : archives) {
    const ArchivePlan* archive = plan_.Find(name);
    if (archive->send != ArchivePlan::Send::None) {
      if (!sendArchive(*archive)) return false;
      journal_->Find(name)->uploaded = true;
      saveJournal();
    }
    wholeRun.SetValue(wholeRun.Value() + 1.0F);
    window_.KeepPainting();
  }

  // The journal is not saved for the moves and renames: the next press reads what they
  // did from the server, and a synced write per step would cost more than the step.
  log(QStringLiteral("  Old Backup & Renaming..."));
  for (const QString& name : archives) {
    const ArchivePlan* archive = plan_.Find(name);
    if (archive->dropTemp) {
      // Already published: a leftover "_2" of an earlier press goes.
      QByteArray reply;
      const QString temp = kArchiveFolder + QLatin1Char('/') + name + QStringLiteral("_2");
      if (!ftp::FTP_Command("DELE", temp, &reply) || !reply.startsWith('2')) {
        log(QStringLiteral("  남은 임시 파일을 지우지 못했습니다: ") + temp);
      }
    }
    if (archive->backup) {
      if (!BackupOldZip(name, kArchiveFolder)) return false;
    }
    if (archive->rename) {
      if (!RenameTempZip(name, kArchiveFolder)) return false;
    }
  }
  return VerUpload();
}

bool UploadRun::ZipUpload() {
  if (!prepareRun()) return false;
  const bool published = publish();
  endConnection(published);
  if (published) RunJournal::Remove();
  journal_.reset();
  return published;
}

bool UploadRun::CheckOnly() {
  const WaitHookScope painting(window_);
  FindZipFiles();
  if (window_.ZipFiles().isEmpty()) {
    platform::MsgBox(window_.UploadFolder() + QStringLiteral("폴더내에 우편번호 zip파일이 하나도 없습니다."));
    return false;
  }
  const QStringList archives = window_.ZipFiles();
  if (!checkBeforeConnecting(archives)) return false;
  journal_.reset();
  if (!ftp::FTP_Open(settings_.server, settings_.userName, settings_.password, settings_.port,
                     window_.PassiveValue())) {
    return false;
  }
  listing_ = RemoteListing::Read();
  if (const std::optional<RemoteStop> stop = planFromListing(archives, std::nullopt)) {
    showStop(*stop);
    ftp::FTP_Close();
    return false;
  }
  if (listing_.archiveFolder.contains(kLockFolderName)) {
    // Reported, not taken: a check changes nothing.
    const std::optional<LockHolder> holder = ServerLock::Inspect();
    log(QStringLiteral("  [점검] FTP서버 잠금: 게시 작업이 진행 중이거나 끊겼습니다 (") +
        (holder ? holder->Describe() : QStringLiteral("알 수 없음")) + QLatin1Char(')'));
  }
  log(QStringLiteral("  [점검] 올릴 파일과 FTP서버의 상태:"));
  for (const QString& name : archives) {
    const qint64 length = platform::FileLength(platform::PathJoin(window_.UploadFolder(), name));
    const ArchivePlan* archive = plan_.Find(name);
    const QString size = QString::number(length);
    if (archive->Done()) {
      log(QStringLiteral("  [점검] %1: %2 바이트, 이미 게시됨 (다시 올리거나 백업하지 않음)").arg(name, size));
      continue;
    }
    QString sent;
    if (archive->send == ArchivePlan::Send::None) {
      sent = QStringLiteral("이미 올라감, ");
    } else if (archive->send == ArchivePlan::Send::Resume) {
      sent = QStringLiteral("%1 바이트부터 이어 올림, ").arg(archive->resumeAt);
    }
    if (!archive->backup) {
      log(archive->send == ArchivePlan::Send::None
              ? QStringLiteral("  [점검] %1: %2 바이트, 이미 올라가 있고 게시본은 old에 백업됨 -> %1_2의 이름만 바꿈").arg(name, size)
              : QStringLiteral("  [점검] %1: %2 바이트, %3게시본은 old에 백업됨 -> 올린 뒤 %1_2의 이름만 바꿈").arg(name, size, sent));
      continue;
    }
    // One pass over the pattern: a "%" in an archive name is not a place holder.
    log(QStringLiteral("  [점검] %1: %2 바이트, %3게시본 있음 -> old/%1 (으)로 백업%4")
            .arg(name, size, sent,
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
  return true;
}

bool UploadRun::UploadTempZip(const QString& localFolder, const QString& archiveName,
                              const QString& archiveFolder) {
  const QString local = platform::PathJoin(localFolder, archiveName);
  const QString remote = archiveFolder + QLatin1Char('/') + archiveName + QStringLiteral("_2");
  window_.TransferProgress(archiveName, 0, platform::FileLength(local));
  if (!ftp::FTP_UPLoad(local, archiveFolder, archiveName + QStringLiteral("_2"), &window_.ProgressBar1(1)) ||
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
      // A connection that broke or went silent says nothing about what the server holds:
      // the operator has to hear that the check could not be made, not that the file is wrong.
      if (const quint32 error = ftp::inet::GetLastError(); ftp::inet::IsConnectionError(error)) {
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
  return listing_.download.contains(newMarker);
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
    const QByteArray sent = platform::ToAnsi(version) + "\r\n";
    if (markerDone) {
      // An earlier press got past the marker: version.txt may hold the new text already.
      QByteArray current;
      if (ftp::FTP_ReadFile(kDownloadFolder + QLatin1Char('/') + kVersionFile, &current, 4096) && current == sent) {
        return true;
      }
    }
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
               ftp::inet::IsConnectionError(ftp::inet::GetLastError())) {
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

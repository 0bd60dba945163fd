/*
 * Keeps one FTP session, one connection and one search in module-wide handles, and turns each
 * routine's text into the ANSI code page before handing it to the inet layer. Every routine after
 * FTP_Open passes hConnect, which stays 0 until FTP_Open succeeds. FTP_Close releases the search,
 * the connection and the session, and zeroes each handle. An upload goes through the Upload class:
 * FtpPutStream pulls bytes through its read and reports progress through its sent. Failures reach
 * the operator as message boxes, or as the run-time error numbers and texts of the Windows build.
 */
#include "ftp/modFTP.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "platform/CodePage.h"
#include "platform/ConfigSecurity.h"
#include "platform/MessageBox.h"
#include "platform/RoutineError.h"
#include "platform/ProgressBar.h"

namespace loftwing::ftp {

// Module-wide handles, 0 when not open: FTP_Open sets the first two, FTP_FindFile the third, and
// FTP_Close clears all three.
inet::HINTERNET hInternet = 0;
inet::HINTERNET hConnect = 0;
inet::HINTERNET hFind = 0;

namespace {

// The progress bar moves one step per full block of this size that has reached the server.
constexpr qint64 kBlockSize = 1024;
// Highest maximum the bar is given; a file with more full blocks than this wraps the bar instead.
constexpr float kProgressCap = 32767.0F;

// Printed as a signed 32-bit number, so a code of 2^31 or more would appear negative.
QString errorCode(quint32 code) { return QString::number(static_cast<qint32>(code)); }

void showRuntimeError(int number, const QString& description, const QString& procedure) {
  platform::ShowRoutineError({number, description}, procedure, QStringLiteral("modFTP"));
}

// The run-time error numbers and texts that operators know from the Windows build.
platform::RoutineFailure localFileError(const QFile& file) {
  // An open failure is split by whether the file exists: missing gives file-not-found, present but
  // unopenable gives a path/file access error.
  switch (file.error()) {
    case QFileDevice::OpenError:
      if (!QFile::exists(file.fileName())) return platform::kFileNotFound;
      return platform::kPathFileAccessError;
    case QFileDevice::PermissionsError: return platform::kPermissionDenied;
    default: return platform::kDeviceIoError;
  }
}

// One upload: the local file is opened once the server has opened the remote one, read
// in large pieces, and the progress bar is advanced per full 1024-byte block that has
// reached the server.
class Upload {
 public:
  Upload(const QString& localPath, platform::ProgressBar* progress, qint64 startAt)
      : file_(localPath), progress_(progress), startAt_(startAt), done_(startAt) {}

  // Opens the local file on the first call, after the server has opened the remote one, and sends
  // no more than the length measured then. For example, with length 2500 and startAt 1000, done_
  // starts at 1000 and at most 1500 bytes are handed over before 0 ends the stream.
  qint64 read(char* buffer, qint64 size) {
    if (!file_.isOpen() && !open()) return -1;
    const qint64 wanted = std::min(size, length_ - done_);
    if (wanted <= 0) return 0;
    const qint64 got = file_.read(buffer, wanted);
    if (got <= 0) {
      // A file that shrank after it was measured is as unreadable as a failing disk.
      error_ = got == 0 ? platform::RoutineFailure{62, QStringLiteral("Input past end of file")}
                        : localFileError(file_);
      return -1;
    }
    done_ += got;
    return got;
  }

  // `bytes` counts only this transfer, so startAt_ is added back. Only whole blocks step the bar,
  // capped at fullBlocks_, so a trailing partial block never steps it. For example, startAt 0 and
  // 2500 bytes sent gives 2 blocks. Before the file is open nothing moves.
  void sent(qint64 bytes) {
    if (!progress_ || !file_.isOpen()) return;
    const qint64 blocks = std::min((startAt_ + bytes) / kBlockSize, fullBlocks_);
    for (; stepped_ < blocks; ++stepped_) {
      // Past the cap the bar starts over, so a large file keeps showing movement.
      if (progress_->Max() > progress_->Value()) {
        progress_->SetValue(progress_->Value() + 1.0F);
      } else {
        progress_->SetValue(0.0F);
      }
    }
  }

  // Reports the whole length as sent, so any blocks that the last progress report fell short of
  // are stepped.
  void finish() { sent(length_ - startAt_); }
  const platform::RoutineFailure& error() const { return error_; }

 private:
  bool open() {
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      error_ = localFileError(file_);
      return false;
    }
    // Measured once here; read never sends past this length, even if the file grows during the
    // upload.
    length_ = file_.size();
    fullBlocks_ = length_ / kBlockSize;
    // A resume point past the end, or a failed seek, gives run-time error 63.
    if (startAt_ > 0 && (startAt_ > length_ || !file_.seek(startAt_))) {
      error_ = {63, QStringLiteral("Bad record number")};
      return false;
    }
    if (progress_) {
      // With no full block (a file under 1024 bytes) the bar's maximum is left as it was.
      if (fullBlocks_ > static_cast<qint64>(kProgressCap)) {
        progress_->SetMax(kProgressCap);
      } else if (fullBlocks_ >= 1) {
        progress_->SetMax(static_cast<float>(fullBlocks_));
      }
      // A continued upload starts where the bar would stand after the blocks already sent.
      stepped_ = std::min(startAt_ / kBlockSize, fullBlocks_);
      // The bar wraps after Max, so one cycle has Max+1 values. For example, Max 10 and 25 blocks
      // already sent gives 25 % 11 = 3, the value 25 single steps from 0 would reach.
      const qint64 cycle = static_cast<qint64>(progress_->Max()) + 1;
      progress_->SetValue(static_cast<float>(stepped_ % cycle));
    }
    return true;
  }

  QFile file_;
  platform::ProgressBar* progress_;
  qint64 startAt_ = 0;
  qint64 done_ = 0;
  qint64 length_ = 0;
  qint64 fullBlocks_ = 0;
  qint64 stepped_ = 0;
  // Reported when read fails without a more specific cause being recorded.
  platform::RoutineFailure error_ = platform::kDeviceIoError;
};

}  // namespace

bool FTP_Open(const QString& server, const QString& userName, const QString& password,
              quint16 port, int passiveMode) {
  try {
    // Only 1 selects passive data connections; any other value gives active ones.
    const quint32 flags = passiveMode == 1 ? inet::kFlagPassive : 0;
    hInternet = inet::InternetOpen("VERAN", inet::kOpenTypeDirect, inet::kFlagNoCacheWrite);
    if (hInternet == 0) {
      platform::MsgBox(QStringLiteral("인터넷 세션 열기 실패!\r\n오류번호: ") + errorCode(inet::GetLastError()),
                       platform::MsgIcon::Warning);
      return false;
    }
    hConnect = inet::InternetConnect(hInternet, platform::ToAnsi(server), port,
                                     platform::ToAnsi(userName), platform::ToAnsi(password),
                                     inet::kServiceFtp, flags);
    if (hConnect == 0) {
      const quint32 code = inet::GetLastError();
      // The session is closed and zeroed before the message, so a failed open leaves no handle
      // behind.
      inet::InternetCloseHandle(hInternet);
      hInternet = 0;
      QString text = QStringLiteral("서버 접속 실패!\r\n오류번호: ") + errorCode(code);
      // Certificate and secure-channel failures get advice built from the "ftp" TLS setting.
      if (inet::IsTlsError(code)) {
        text += QStringLiteral("\r\n\r\n") + platform::TlsFailureAdvice(platform::ConfigTls(QStringLiteral("ftp")));
      }
      platform::MsgBox(text, platform::MsgIcon::Warning);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Exceptions from the inet layer become run-time errors 7 or 5 rather than escaping to the
    // caller.
    showRuntimeError(7, QStringLiteral("Out of memory"), QStringLiteral("FTP_Open"));
  } catch (const std::exception& e) {
    showRuntimeError(5, QString::fromLocal8Bit(e.what()), QStringLiteral("FTP_Open"));
  }
  return false;
}

void FTP_Close() {
  // Search first, then connection, then session; a slot already at 0 is skipped, and every slot
  // ends at 0.
  for (inet::HINTERNET* slot : {&hFind, &hConnect, &hInternet}) {
    if (*slot != 0) inet::InternetCloseHandle(*slot);
    *slot = 0;
  }
}

bool FTP_UPLoad(const QString& localPath, const QString& remoteFolder, const QString& remoteName,
                platform::ProgressBar* progress, qint64 startAt, bool* refused) {
  // An empty remoteName takes the local file name after its last '/'; a local path without '/'
  // cannot give a name.
  if (refused) *refused = false;
  QString name = remoteName;
  if (name.isEmpty()) {
    const qsizetype separator = localPath.lastIndexOf(QLatin1Char('/'));
    if (separator < 0) {
      platform::MsgBox(QStringLiteral("파일명을 알수 없습니다."), platform::MsgIcon::None,
                       QStringLiteral("FTP Upload"));
      return false;
    }
    name = localPath.mid(separator + 1);
  }
  const QByteArray remotePath = platform::ToAnsi(QString(remoteFolder + QLatin1Char('/') + name));

  try {
    Upload upload(localPath, progress, startAt);
    inet::PutStream stream;
    // A continued upload appends to the remote file and reads the local file from startAt on.
    stream.append = startAt > 0;
    stream.read = [&upload](char* buffer, qint64 size) { return upload.read(buffer, size); };
    stream.sent = [&upload](qint64 bytes) { upload.sent(bytes); };
    switch (inet::FtpPutStream(hConnect, remotePath, stream)) {
      case inet::PutResult::Completed:
        upload.finish();
        return true;
      // With `refused` given, a file the server would not open is reported only through it, with
      // no message box.
      case inet::PutResult::NotOpened:
        if (refused) {
          *refused = true;
          return false;
        }
        platform::MsgBox(QStringLiteral("FTP서버에 파일저장 준비중 오류가 발생했습니다.\r\n"
                                        "존재하는 경로인지 확인바랍니다.\r\n\r\n오류번호: ") +
                             errorCode(inet::GetLastError()),
                         platform::MsgIcon::Warning);
        return false;
      case inet::PutResult::Failed:
        platform::MsgBox(QStringLiteral("FTP파일 쓰기에 실패했습니다."), platform::MsgIcon::Warning);
        return false;
      case inet::PutResult::Abandoned:
        // The local read failure that ended the transfer, as recorded by Upload.
        showRuntimeError(upload.error().number, upload.error().description, QStringLiteral("FTP_UPLoad"));
        return false;
    }
  } catch (const std::bad_alloc&) {
    showRuntimeError(7, QStringLiteral("Out of memory"), QStringLiteral("FTP_UPLoad"));
  }
  return false;
}

QString FTP_FindFile(const QString& pattern) {
  // Only one search is kept; a new one replaces the previous.
  if (hFind != 0) {
    inet::InternetCloseHandle(hFind);
    hFind = 0;
  }
  QByteArray name;
  hFind = inet::FtpFindFirstFile(hConnect, platform::ToAnsi(pattern), &name,
                                 inet::kFlagReload | inet::kFlagNoCacheWrite);
  // An empty string both when nothing matches and when the listing failed.
  return hFind != 0 ? platform::FromAnsi(name) : QString();
}

bool FTP_Rename(const QString& existingPath, const QString& newPath) {
  return inet::FtpRenameFile(hConnect, platform::ToAnsi(existingPath), platform::ToAnsi(newPath));
}

bool FTP_ListFolder(const QString& folder, QStringList* names) {
  // Changes into the folder first; a refused folder and a failed listing both give false.
  return FTP_ReadFolder(folder, names, true) == inet::ListResult::Listed;
}

inet::ListResult FTP_ReadFolder(const QString& folder, QStringList* names, bool changeIntoFolder) {
  QList<QByteArray> listed;
  const inet::ListResult result = inet::FtpReadFolder(hConnect, platform::ToAnsi(folder), &listed, changeIntoFolder);
  if (result != inet::ListResult::Listed) return result;
  // `names` is replaced only on Listed; on Refused or Failed the caller's list is left as it was.
  names->clear();
  for (const QByteArray& name : listed) names->append(platform::FromAnsi(name));
  return result;
}

inet::ListResult FTP_ListFolderSizes(const QString& folder, QStringList* names, QList<qint64>* sizes,
                                     bool changeIntoFolder) {
  QList<QByteArray> listed;
  const inet::ListResult result =
      inet::FtpListFolderSizes(hConnect, platform::ToAnsi(folder), &listed, sizes, changeIntoFolder);
  if (result != inet::ListResult::Listed) return result;
  names->clear();
  for (const QByteArray& name : listed) names->append(platform::FromAnsi(name));
  return result;
}

inet::SizeResult FTP_FileSize(const QString& remotePath, qint64* size) {
  return inet::FtpGetFileSize(hConnect, platform::ToAnsi(remotePath), size);
}

bool FTP_ReadFile(const QString& remotePath, QByteArray* content, qint64 maxBytes) {
  return inet::FtpGetFile(hConnect, platform::ToAnsi(remotePath), content, maxBytes);
}

bool FTP_Command(const QByteArray& verb, const QString& argument, QByteArray* reply, QList<QByteArray>* lines) {
  // The verb is sent as given; only the argument is converted, joined after one space, and left
  // off when empty.
  const QByteArray command = argument.isEmpty() ? verb : verb + ' ' + platform::ToAnsi(argument);
  return inet::FtpCommand(hConnect, command, reply, lines);
}

inet::GetResult FTP_ReadStream(const QString& remotePath, qint64 from,
                               const std::function<bool(const char*, qint64)>& sink) {
  return inet::FtpGetStream(hConnect, platform::ToAnsi(remotePath), from, sink);
}

// Answers the previous hook, so a caller can put it back afterwards.
inet::WaitHook FTP_SetWaitHook(inet::WaitHook hook) { return inet::SetWaitHook(std::move(hook)); }

}  // namespace loftwing::ftp

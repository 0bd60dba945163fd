#include "upload/ServerLock.h"

#include <QTimeZone>

#include "ftp/modFTP.h"
#include "login/SignIn.h"
#include "platform/Config.h"
#include "platform/ThisMachine.h"
#include "upload/UploadRun.h"

namespace loftwing::upload {

namespace {

QString connectionMessage(const QString& what) {
  return what + QStringLiteral("\r\n\r\n오류번호: %1").arg(ftp::inet::GetLastError());
}

}  // namespace

QString LockHolder::Describe() const {
  const QString unknown = QStringLiteral("알 수 없음");
  return (user.isEmpty() ? unknown : user) + QStringLiteral(", ") + (host.isEmpty() ? unknown : host) +
         QStringLiteral(", ") +
         (started.isValid() ? started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : unknown);
}

QByteArray LockHolder::Serialize() const {
  return "user=" + user.toUtf8() + "\nhost=" + host.toUtf8() + "\npid=" + QByteArray::number(pid) +
         "\nstarted=" + started.toUTC().toString(Qt::ISODate).toUtf8() + '\n';
}

LockHolder LockHolder::Parse(const QByteArray& text) {
  LockHolder holder;
  for (const QByteArray& line : text.split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed();
    const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
    if (key == "user") holder.user = value;
    if (key == "host") holder.host = value;
    if (key == "pid") holder.pid = value.toLongLong();
    if (key == "started") holder.started = QDateTime::fromString(value, Qt::ISODate);
  }
  return holder;
}

QString ServerLock::FolderPath() { return kArchiveFolder + QLatin1Char('/') + kLockFolderName; }
QString ServerLock::HolderPath() { return FolderPath() + QStringLiteral("/holder.txt"); }

bool ServerLock::writeHolder() {
  LockHolder me{SignedInUser(), platform::HostName(), platform::ProcessId(), QDateTime::currentDateTimeUtc()};
  return ftp::FTP_WriteFile(HolderPath(), me.Serialize());
}

std::optional<LockHolder> ServerLock::Inspect() {
  QByteArray text;
  if (ftp::FTP_ReadFile(HolderPath(), &text, 4096)) return LockHolder::Parse(text);
  // A lock folder without its file: a run cut right after making it, or a holder that
  // cannot be read.
  QStringList names;
  if (ftp::FTP_ListFolder(kArchiveFolder, &names) && names.contains(kLockFolderName)) return LockHolder{};
  return std::nullopt;
}

ServerLock::Outcome ServerLock::Take(const std::function<bool(const QString&)>& ask,
                                     const std::function<void(const QString&)>& log) {
  message_.clear();
  QByteArray reply;
  if (!ftp::FTP_Command("MKD", FolderPath(), &reply)) {
    message_ = connectionMessage(QStringLiteral("FTP서버와 통신할 수 없어 게시 작업 잠금을 걸지 못했습니다."));
    return Outcome::Failed;
  }
  if (reply.startsWith('2')) {
    held_ = true;  // from here on the folder is ours, even if its file does not arrive
    if (!writeHolder()) {
      message_ = QStringLiteral("FTP서버에 게시 작업 잠금 파일을 쓸 수 없습니다: ") + HolderPath();
      Release();
      return Outcome::Failed;
    }
    return Outcome::Taken;
  }
  const std::optional<LockHolder> holder = Inspect();
  if (!holder) {
    // No lock there: the folder is missing or the account may not make folders; the
    // caller tells which.
    message_ = QStringLiteral("FTP서버에 게시 작업 잠금 폴더를 만들 수 없습니다: ") + FolderPath() +
               QStringLiteral("\r\n") + QString::fromLatin1(reply);
    return Outcome::Failed;
  }
  const bool thisPc = holder->user == SignedInUser() && holder->host == platform::HostName();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const qint64 minutes = holder->started.isValid() ? holder->started.secsTo(now) / 60 : -1;
  bool takeOver = false;
  if (thisPc && holder->pid > 0 && !platform::ProcessRunning(holder->pid)) {
    log(QStringLiteral("  이 PC에서 끊긴 작업이 남긴 FTP서버 잠금을 넘겨받습니다: ") + holder->Describe() +
        QStringLiteral(" (프로세스 %1)").arg(holder->pid));
    takeOver = true;
  } else if ((!thisPc || holder->pid <= 0) && (minutes < 0 || minutes >= platform::PublishLockStaleMinutes())) {
    const QString age = minutes < 0 ? QStringLiteral("언제부터인지 알 수 없는") : QStringLiteral("%1분 된").arg(minutes);
    if (ask(QStringLiteral("FTP서버에 다른 게시 작업의 잠금이 남아 있습니다: ") + holder->Describe() +
            QStringLiteral("\r\n") + age +
            QStringLiteral(" 잠금입니다. 그 작업이 끊긴 것이 확실할 때만 넘겨받으십시오.\r\n\r\n잠금을 넘겨받고 게시하시겠습니까?"))) {
      log(QStringLiteral("  FTP서버 잠금을 넘겨받습니다: ") + holder->Describe());
      takeOver = true;
    }
  }
  if (takeOver) {
    QByteArray check;
    if (writeHolder() && ftp::FTP_ReadFile(HolderPath(), &check, 4096) &&
        LockHolder::Parse(check).pid == platform::ProcessId() &&
        LockHolder::Parse(check).host == platform::HostName()) {
      held_ = true;
      return Outcome::Taken;
    }
    const std::optional<LockHolder> current = Inspect();
    message_ = QStringLiteral("다른 곳에서 게시 작업이 진행 중입니다: ") + (current ? current->Describe() : holder->Describe()) +
               QStringLiteral("\r\n그 작업이 끝난 뒤 다시 올려 주십시오.");
    return Outcome::Busy;
  }
  message_ = QStringLiteral("다른 곳에서 게시 작업이 진행 중입니다: ") + holder->Describe() +
             QStringLiteral("\r\n그 작업이 끝난 뒤 다시 올려 주십시오.");
  if ((!thisPc || holder->pid <= 0) && (minutes < 0 || minutes >= platform::PublishLockStaleMinutes())) {
    message_ += QStringLiteral("\r\n그 작업이 끊긴 것이 확실하면 창에서 잠금을 넘겨받거나 "
                               "loftwing publish --break-lock으로 넘겨받을 수 있습니다.");
  }
  return Outcome::Busy;
}

bool ServerLock::Release() {
  if (!held_) return true;
  QByteArray reply;
  ftp::FTP_Command("DELE", HolderPath(), &reply);
  if (!ftp::FTP_Command("RMD", FolderPath(), &reply) || !reply.startsWith('2')) return false;
  held_ = false;
  return true;
}

}  // namespace loftwing::upload

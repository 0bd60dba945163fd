/*
 * Implements the publishing lock on the FTP server. Take makes the lock folder with MKD and then a
 * holder folder naming this process. When MKD is refused, Take inspects who holds the lock and
 * decides whether it may be taken over: a dead process on this PC, or a stale lock the operator
 * gives up through `ask`. A takeover replaces the holder and lists the folder again to confirm
 * this run is alone. held_ and holderFolder_ carry the ownership from Take to Release, and
 * message_ carries the text for Busy and Failed.
 */
#include "upload/ServerLock.h"

#include <QTimeZone>

#include <algorithm>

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

const QByteArray kHolderPrefix = "holder";
const QString kLegacyHolderFile = QStringLiteral("holder.txt");

// Because '_' is the escape character, "kim.lee" becomes "kim_2Elee" and a literal '_' becomes
// "_5F". No field ever holds a raw '.', so FromFolderName can split on '.'.
QByteArray escapeField(const QString& value) {
  // '.' separates the fields and '_' escapes, so both are escaped inside a field.
  return value.toUtf8().toPercentEncoding(QByteArray(), "._~", '_');
}

QString unescapeField(const QByteArray& field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field, '_')); }

// The last part of a listed name (some servers list "folder/name").
QString baseName(const QString& name) { return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

// Each part that is missing shows as the unknown text, and the start time is shown in local time.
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

// Reads key=value lines of the holder file. Lines without '=' and unknown keys are skipped, and a
// repeated key keeps its last value.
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

// Always five fields. An invalid start time leaves the last field empty, and the colons of the ISO
// time are escaped as "_3A".
QString LockHolder::FolderName() const {
  return QString::fromLatin1(kHolderPrefix + '.' + escapeField(user) + '.' + escapeField(host) + '.' +
                             QByteArray::number(pid) + '.' +
                             escapeField(started.isValid() ? started.toUTC().toString(Qt::ISODate) : QString()));
}

// Rejects a name that does not split into exactly five fields, has another prefix, or has a pid
// that is not a number. An empty time field leaves `started` invalid.
std::optional<LockHolder> LockHolder::FromFolderName(const QString& name) {
  const QList<QByteArray> fields = name.toLatin1().split('.');
  if (fields.size() != 5 || fields[0] != kHolderPrefix) return std::nullopt;
  bool number = false;
  LockHolder holder;
  holder.user = unescapeField(fields[1]);
  holder.host = unescapeField(fields[2]);
  holder.pid = fields[3].toLongLong(&number);
  if (!number) return std::nullopt;
  const QString started = unescapeField(fields[4]);
  if (!started.isEmpty()) holder.started = QDateTime::fromString(started, Qt::ISODate);
  return holder;
}

QString ServerLock::FolderPath() { return kArchiveFolder + QLatin1Char('/') + kLockFolderName; }
QString ServerLock::HolderPath() { return FolderPath() + QLatin1Char('/') + kLegacyHolderFile; }
QString ServerLock::HolderFolderPath(const LockHolder& holder) {
  return FolderPath() + QLatin1Char('/') + holder.FolderName();
}

// holderFolder_ is set before the MKD so that a later RMD targets the same name. It is cleared
// when the server does not answer with a 2xx code.
bool ServerLock::writeHolder() {
  const LockHolder me{SignedInUser(), platform::HostName(), platform::ProcessId(), QDateTime::currentDateTimeUtc()};
  QByteArray reply;
  holderFolder_ = HolderFolderPath(me);
  if (ftp::FTP_Command("MKD", holderFolder_, &reply) && reply.startsWith('2')) return true;
  holderFolder_.clear();
  return false;
}

// Only holder folders and the holder file are removed; other entries are left in place. Replies
// are not checked, because Take lists the folder again afterwards.
void ServerLock::clearHolders(const QStringList& names) {
  QByteArray reply;
  for (const QString& entry : names) {
    const QString name = baseName(entry);
    if (LockHolder::FromFolderName(name)) ftp::FTP_Command("RMD", FolderPath() + QLatin1Char('/') + name, &reply);
    if (name == kLegacyHolderFile) ftp::FTP_Command("DELE", HolderPath(), &reply);
  }
}

std::optional<LockHolder> ServerLock::inspect(QStringList* names) {
  names->clear();
  // Into the folder first: a missing folder is refused, where some servers would list it
  // as empty.
  if (ftp::FTP_ReadFolder(FolderPath(), names, true) != ftp::inet::ListResult::Listed) return std::nullopt;
  // A holder folder takes precedence over the holder file of earlier versions.
  for (const QString& entry : *names) {
    if (std::optional<LockHolder> holder = LockHolder::FromFolderName(baseName(entry))) return holder;
  }
  for (const QString& entry : *names) {
    QByteArray text;
    // The holder file is read with a 4096-byte cap.
    if (baseName(entry) == kLegacyHolderFile && ftp::FTP_ReadFile(HolderPath(), &text, 4096)) {
      return LockHolder::Parse(text);
    }
  }
  // A lock folder that names nobody: a run cut right after making it, or a holder that
  // cannot be read.
  return LockHolder{};
}

// Returns the same result as inspect, without passing on the entries.
std::optional<LockHolder> ServerLock::Inspect() {
  QStringList names;
  return inspect(&names);
}

ServerLock::Outcome ServerLock::Take(const std::function<bool(const QString&)>& ask,
                                     const std::function<void(const QString&)>& log) {
  message_.clear();
  QByteArray reply;
  QStringList names;
  std::optional<LockHolder> holder;
  // A lock that is released between our MKD and our look at it is gone when we list it:
  // try to take it again rather than report a folder we cannot make.
  for (int attempt = 1; attempt <= 3 && !holder; ++attempt) {
    // A false return means the command did not get through, not that the server refused it.
    if (!ftp::FTP_Command("MKD", FolderPath(), &reply)) {
      message_ = connectionMessage(QStringLiteral("FTP서버와 통신할 수 없어 게시 작업 잠금을 걸지 못했습니다."));
      return Outcome::Failed;
    }
    if (reply.startsWith('2')) {
      held_ = true;  // from here on the folder is ours, even if its holder does not arrive
      if (!writeHolder()) {
        message_ = QStringLiteral("FTP서버에 게시 작업 잠금을 걸 수 없습니다: ") + FolderPath();
        // Release removes the lock folder, so a lock without a holder is not left behind.
        Release();
        return Outcome::Failed;
      }
      return Outcome::Taken;
    }
    holder = inspect(&names);
  }
  // Three refusals with no lock folder to list.
  if (!holder) {
    // No lock there: the folder is missing or the account may not make folders; the
    // caller tells which.
    message_ = QStringLiteral("FTP서버에 게시 작업 잠금 폴더를 만들 수 없습니다: ") + FolderPath() +
               QStringLiteral("\r\n") + QString::fromLatin1(reply);
    return Outcome::Failed;
  }
  const bool thisPc = holder->user == SignedInUser() && holder->host == platform::HostName();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // -1 when the start time is unknown. The holder inspect returns for a lock that names nobody has
  // an invalid time and pid 0, so it always counts as stale.
  const qint64 minutes = holder->started.isValid() ? holder->started.secsTo(now) / 60 : -1;
  bool takeOver = false;
  // A lock from this PC whose process is no longer running is taken over without asking.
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
    // Replace the holder, then look again: the lock is ours only when it names this run
    // alone (another run taking it over at the same time leaves two names, and both back off).
    clearHolders(names);
    const bool written = writeHolder();
    QStringList entries;
    const std::optional<LockHolder> current = inspect(&entries);
    if (written && current) {
      const QString mine = baseName(holderFolder_);
      // This run is alone when every entry is either its own holder folder or names no holder at
      // all.
      const bool alone = std::all_of(entries.cbegin(), entries.cend(), [&](const QString& entry) {
        const QString name = baseName(entry);
        return name == mine || (!LockHolder::FromFolderName(name) && name != kLegacyHolderFile);
      });
      if (alone) {
        held_ = true;
        return Outcome::Taken;
      }
    }
    // Backing off removes only this run's holder folder. The lock folder stays with the other
    // holder.
    if (written) ftp::FTP_Command("RMD", holderFolder_, &reply);
    std::optional<LockHolder> other;
    for (const QString& entry : entries) {
      // Names the competing holder when one is listed. Otherwise it falls back to the re-inspected
      // holder, and then to the holder found first.
      if (baseName(entry) == baseName(holderFolder_)) continue;
      if (std::optional<LockHolder> named = LockHolder::FromFolderName(baseName(entry))) other = named;
    }
    holderFolder_.clear();
    if (!other) other = current;
    message_ = QStringLiteral("다른 곳에서 게시 작업이 진행 중입니다: ") + (other ? other->Describe() : holder->Describe()) +
               QStringLiteral("\r\n그 작업이 끝난 뒤 다시 올려 주십시오.");
    return Outcome::Busy;
  }
  message_ = QStringLiteral("다른 곳에서 게시 작업이 진행 중입니다: ") + holder->Describe() +
             QStringLiteral("\r\n그 작업이 끝난 뒤 다시 올려 주십시오.");
  // The same condition as the question above, so the hint appears only for locks that could have
  // been taken over.
  if ((!thisPc || holder->pid <= 0) && (minutes < 0 || minutes >= platform::PublishLockStaleMinutes())) {
    message_ += QStringLiteral("\r\n그 작업이 끊긴 것이 확실하면 창에서 잠금을 넘겨받거나 "
                               "loftwing publish --break-lock으로 넘겨받을 수 있습니다.");
  }
  return Outcome::Busy;
}

// The holder folder's RMD result is ignored. Only the lock folder's removal decides success; if it
// fails, held_ stays true and the lock is still reported as held.
bool ServerLock::Release() {
  if (!held_) return true;
  QByteArray reply;
  if (!holderFolder_.isEmpty()) ftp::FTP_Command("RMD", holderFolder_, &reply);
  if (!ftp::FTP_Command("RMD", FolderPath(), &reply) || !reply.startsWith('2')) return false;
  held_ = false;
  holderFolder_.clear();
  return true;
}

}  // namespace loftwing::upload

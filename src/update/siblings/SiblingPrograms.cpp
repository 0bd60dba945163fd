#include "update/siblings/SiblingPrograms.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "platform/AppFolder.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/VbConv.h"
#include "update/AnnouncedRevision.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

namespace loftwing::siblings {

namespace {

// The program ends at once after starting the replacer; a minute is far more than it
// needs, and a replacer that never gives up would sit unseen in the background.
constexpr int kWaitForProgramMs = 60000;

// A file name of the application folder: no folder part, nothing that leads elsewhere.
bool plainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

bool splitArgument(const QString& argument, QString& first, QString& second) {
  const QStringList parts = argument.split(QLatin1Char(';'));
  if (parts.size() != 2) return false;
  first = parts[0].trimmed();
  second = parts[1].trimmed();
  return !first.isEmpty() && !second.isEmpty();
}

void badArgument(const QString& argument) {
  platform::MsgBox(QStringLiteral("잘못된 실행 인수입니다.\r\n\r\n") + argument, platform::MsgIcon::Critical);
}

using Environment = QList<QPair<QByteArray, QByteArray>>;

// Every start by the replacer tells the program so: it then goes straight on to its
// sign-in instead of looking for updates and handing over once more.
Environment replacerEnvironment(const Environment& more = {}) {
  return Environment{{kStartedByReplacerVariable, "1"}} + more;
}

// Starts the (old) program and leaves it running on its own.
bool startProgram(const QString& path, const QString& folder,
                  const Environment& environment = replacerEnvironment()) {
  platform::WatchedProcess process;
  if (process.start(path, {}, folder, environment)) return true;
  platform::MsgBox(QStringLiteral("프로그램을 다시 시작할 수 없습니다.\r\n\r\n") + path + QStringLiteral("\r\n") +
                       process.error(),
                   platform::MsgIcon::Critical);
  return false;
}

}  // namespace

bool ProgramRunning(const QString& path) {
  const QString wanted = QFileInfo(path).absoluteFilePath();
  const QString deleted = QStringLiteral(" (deleted)");
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric) continue;
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
    if (target.endsWith(deleted)) target.chop(deleted.size());
    if (target == wanted) return true;
  }
  return false;
}

int RunVersionChecker(const QString& argument) {
  QString revision;
  QString program;
  if (!splitArgument(argument, revision, program) || !plainFileName(program)) {
    badArgument(argument);
    return 2;
  }
  const QString base = UpdateServerFolder();
  if (base.isEmpty()) {
    platform::MsgBox(QStringLiteral("업데이트 서버 주소가 설정되지 않았습니다."), platform::MsgIcon::Critical);
    return 1;
  }
  const QString folder = platform::ApplicationFolder();
  const QString newBuild =
      platform::PathJoin(folder, QString::fromLatin1(kNewBuildPrefix) + program);
  QFile::remove(newBuild);

  const QString latest = ReadUrlText(base + RevisionFileName(program));
  const AnnouncedRevision announced = ReadAnnouncedRevision(latest);
  if (latest.trimmed().isEmpty() || !announced.revision) {
    platform::MsgBox(UnreadableRevisionMessage(program, latest.trimmed().isEmpty() ? QString() : announced.problem),
                     platform::MsgIcon::Critical);
    return 1;
  }
  const int remote = *announced.revision;
  if (remote <= platform::Val(revision)) return 0;
  // A build that was put in place and did not start is not fetched again until the
  // server announces a higher revision.
  const std::optional<int> rejected = RejectedRevision(folder, program);
  if (rejected && remote <= *rejected) return 0;

  // A folder the program cannot write (an installation made read-only) cannot take the
  // new build: say so, instead of fetching it at every start and then blaming the download.
  if (!QFileInfo(folder).isWritable()) {
    platform::MsgBox(NotInstalledMessage(program, QStringLiteral("프로그램 폴더에 쓸 수 없어 새 버전(%1)을 내려받지 않았습니다.\r\n")
                                                      .arg(remote) +
                                                      folder),
                     platform::MsgIcon::Critical);
    return 1;
  }

  // Only the announced revision itself is handed over: a server that announces more than
  // it serves would otherwise have every start fetch, swap and restart again.
  const QString url = base + program;
  const ProgramDownload download = DownloadProgram(url, newBuild, remote);
  if (!download.problem.isEmpty()) {
    platform::MsgBox(NotInstalledMessage(program, download.problem) + QStringLiteral("\r\n\r\n") + url,
                     platform::MsgIcon::Critical);
    return 1;
  }
  if (!download.installed) {
    platform::MsgBox(QStringLiteral("새 버전을 내려받을 수 없습니다.\r\n\r\n") + url,
                     platform::MsgIcon::Critical);
    return 1;
  }
  return 0;
}

int RunFileReplacer(const QString& argument) {
  QString program;
  QString newName;
  if (!splitArgument(argument, program, newName) || !plainFileName(program) ||
      !plainFileName(newName) || program == newName) {
    badArgument(argument);
    return 2;
  }
  const QString folder = platform::ApplicationFolder();
  const QString target = platform::PathJoin(folder, program);
  const QString newBuild = platform::PathJoin(folder, newName);
  const QString backup = target + QStringLiteral(".bak");

  QDeadlineTimer deadline(kWaitForProgramMs);
  while (ProgramRunning(target)) {
    if (deadline.hasExpired()) {
      platform::MsgBox(program + QStringLiteral(" 프로그램이 끝나지 않아 새 버전으로 바꿀 수 없습니다."),
                       platform::MsgIcon::Critical);
      return 1;
    }
    QThread::msleep(100);
  }

  if (!platform::FileExists(newBuild)) {
    platform::MsgBox(QStringLiteral("새 버전 파일을 찾을 수 없습니다.\r\n\r\n") + newBuild,
                     platform::MsgIcon::Critical);
    if (platform::FileExists(target)) startProgram(target, folder);
    return 1;
  }

  const std::optional<int> revision = ProgramRevision(newBuild);
  if (!revision) {
    const QString problem = DownloadProblem(newBuild);
    QFile::remove(newBuild);
    platform::MsgBox(NotInstalledMessage(newName, problem), platform::MsgIcon::Critical);
    if (platform::FileExists(target)) startProgram(target, folder);
    return 1;
  }

  // The old program stays as the backup until the new build has shown that it starts.
  QFile::remove(backup);
  const bool hadProgram = platform::PathExists(target);
  if (hadProgram && !QFile::rename(target, backup)) {
    platform::MsgBox(QStringLiteral("프로그램 파일을 바꿀 수 없습니다.\r\n\r\n") + target,
                     platform::MsgIcon::Critical);
    startProgram(target, folder);
    return 1;
  }
  if (!QFile::rename(newBuild, target)) {
    if (hadProgram) QFile::rename(backup, target);
    platform::MsgBox(QStringLiteral("프로그램 파일을 바꿀 수 없습니다.\r\n\r\n") + target,
                     platform::MsgIcon::Critical);
    if (hadProgram) startProgram(target, folder);
    return 1;
  }
  QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther);

  // The trial: the new build must reach its sign-in gate (and write the proof file) within
  // the bound. A build that cannot be executed, ends or crashes before that, or hangs, is
  // taken out again.
  const QString proof = StartProofPath(folder, program);
  QFile::remove(proof);
  platform::WatchedProcess trial;
  bool proved = false;
  QString failure;  // how the trial went wrong, for the operator
  const Environment onTrial = replacerEnvironment({{kStartProofVariable, QFile::encodeName(proof)}});
  if (!trial.start(target, {}, folder, onTrial)) {
    failure = trial.error();
  } else {
    const int seconds = StartProofTimeoutSeconds();
    QDeadlineTimer proofDeadline(static_cast<qint64>(seconds) * 1000);
    QString how;
    for (;;) {
      if (QFile::exists(proof)) {
        proved = true;
        break;
      }
      if (trial.ended(&how)) {
        // It may have proved itself just before it ended.
        proved = QFile::exists(proof);
        failure = how;
        break;
      }
      if (proofDeadline.hasExpired()) {
        trial.kill();
        failure = QStringLiteral("%1초 안에 시작되지 않았습니다").arg(seconds);
        break;
      }
      QThread::msleep(50);
    }
  }
  QFile::remove(proof);

  if (proved) {
    QFile::remove(backup);
    QFile::remove(RejectedRecordPath(folder, program));
    return 0;
  }

  // Roll back: the old program goes back in place and is told which revision it refused.
  if (!hadProgram) {
    platform::MsgBox(QStringLiteral("새 버전(%1)이 시작되지 않았습니다 (%2).\r\n\r\n%3")
                         .arg(*revision)
                         .arg(failure, target),
                     platform::MsgIcon::Critical);
    return 1;
  }
  QFile::remove(target);
  if (!QFile::rename(backup, target)) {
    platform::MsgBox(QStringLiteral("새 버전(%1)이 시작되지 않았는데 이전 버전을 되돌릴 수 없습니다.\r\n\r\n").arg(*revision) +
                         backup,
                     platform::MsgIcon::Critical);
    return 1;
  }
  RecordRejectedRevision(folder, program, *revision);
  startProgram(target, folder,
               replacerEnvironment({{kRejectedRevisionVariable, QByteArray::number(*revision)}}));
  return 1;
}

}  // namespace loftwing::siblings

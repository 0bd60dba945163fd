// The file replacer's work: the swap of a new build, its trial start and the rollback.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include "platform/AppFolder.h"
#include "platform/DurableFiles.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "update/UpdateTrial.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"
#include "update/siblings/SiblingPrograms.h"

namespace loftwing::siblings {

namespace {

// The program ends at once after starting the replacer; a minute is far more than it
// needs, and a replacer that never gives up would sit unseen in the background.
constexpr int kWaitForProgramMs = 60000;

using Environment = QList<QPair<QByteArray, QByteArray>>;

// Every start by the replacer tells the program so: it then goes straight on to its
// sign-in instead of looking for updates and handing over once more.
const Environment kStartedByReplacer{{kStartedByReplacerVariable, "1"}};

// Starts the (old) program and leaves it running on its own.
bool startProgram(const QString& path, const QString& folder) {
  platform::WatchedProcess process;
  if (process.start(path, {}, folder, kStartedByReplacer)) return true;
  platform::MsgBox(QStringLiteral("프로그램을 다시 시작할 수 없습니다.\r\n\r\n") + path + QStringLiteral("\r\n") +
                       process.error(),
                   platform::MsgIcon::Critical);
  return false;
}

void cannotReplace(const QString& target) {
  platform::MsgBox(QStringLiteral("프로그램 파일을 바꿀 수 없습니다.\r\n\r\n") + target, platform::MsgIcon::Critical);
}

// How the trial start of a new build went.
enum class Trial { Runs, Failed };

// Starts the build at `target` and waits until it shows that it starts: it reaches its
// sign-in gate (or its main window, which ends the trial), or ends in order (a message,
// another Loftwing of this user holding the single-instance lock). A build that cannot be executed, crashes or ends before that,
// or does not get there within the bound, has failed (`failure` says how).
Trial tryNewBuild(const QString& target, const QString& folder, const QString& program, int revision,
                  QString& failure) {
  platform::WatchedProcess trial;
  if (!trial.start(target, {}, folder, kStartedByReplacer)) {
    failure = trial.error();
    return Trial::Failed;
  }
  const int seconds = StartProofTimeoutSeconds();
  QDeadlineTimer deadline(static_cast<qint64>(seconds) * 1000);
  // A build may get to its main window between two looks and tidy its proof away with the
  // trial: a trial record gone while the program's path holds this revision means that
  // the build has kept itself.
  const auto shown = [&] {
    return ReadTrialStage(folder, program, revision) != TrialStage::None ||
           (!ReadTrialRecord(folder, program) && ProgramRevision(target) == revision);
  };
  for (;;) {
    if (shown()) return Trial::Runs;
    if (trial.ended(&failure)) return shown() ? Trial::Runs : Trial::Failed;
    if (deadline.hasExpired()) {
      trial.kill();
      if (shown()) return Trial::Runs;
      failure = QStringLiteral("%1초 안에 시작되지 않았습니다").arg(seconds);
      return Trial::Failed;
    }
    QThread::msleep(50);
  }
}

}  // namespace

int RunFileReplacer(const QString& argument) {
  QString program;
  QString newName;
  if (!SplitArgument(argument, program, newName) || !PlainFileName(program) ||
      !PlainFileName(newName) || program == newName) {
    platform::MsgBox(QStringLiteral("잘못된 실행 인수입니다.\r\n\r\n") + argument, platform::MsgIcon::Critical);
    return 2;
  }
  const QString folder = platform::ApplicationFolder();
  const QString target = platform::PathJoin(folder, program);
  const QString newBuild = platform::PathJoin(folder, newName);
  const QString backup = TrialBackupPath(folder, program);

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

  // The new build's proof needs its place: an empty leftover folder of that name goes;
  // anything else there is the operator's, and is named instead of replaced.
  const QString proof = StartProofPath(folder, program);
  QDir().rmdir(proof);
  if (QFileInfo(proof).isDir()) {
    platform::MsgBox(QStringLiteral("새 버전이 시작되었는지 기록할 파일 자리에 폴더가 있어 프로그램을 바꾸지 "
                                    "않았습니다. 이 폴더를 옮기거나 지워 주세요.\r\n\r\n") +
                         proof,
                     platform::MsgIcon::Critical);
    if (platform::FileExists(target)) startProgram(target, folder);
    return 1;
  }

  const bool hadProgram = platform::FileExists(target);
  // While the build in place is itself still on trial, its backup is the last build
  // known to work, and stays the one to go back to.
  const std::optional<TrialRecord> earlier = ReadTrialRecord(folder, program);
  const bool keepBackup = earlier && !earlier->rollingBack && hadProgram &&
                          ProgramRevision(target) == earlier->revision && platform::FileExists(backup);

  // The trial is recorded before anything changes, so that a start after a power cut
  // (or a killed replacer) can finish what was begun.
  TrialRecord record;
  record.revision = *revision;
  record.swapped = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  record.replacer = ::getpid();
  if (!WriteTrialRecord(folder, program, record)) {
    cannotReplace(target);
    if (hadProgram) startProgram(target, folder);
    return 1;
  }
  platform::RemoveDurably(proof);

  // The old build keeps a second name, and the new one takes the program's name in one
  // step: at every moment the program's path holds a whole program.
  if (hadProgram && !keepBackup && !platform::KeepCopyAs(target, backup)) {
    platform::RemoveDurably(TrialRecordPath(folder, program));
    cannotReplace(target);
    startProgram(target, folder);
    return 1;
  }
  platform::MakeExecutable(newBuild);
  if (!platform::RenameDurably(newBuild, target)) {
    platform::RemoveDurably(TrialRecordPath(folder, program));
    cannotReplace(target);
    if (hadProgram) startProgram(target, folder);
    return 1;
  }

  QString failure;
  if (tryNewBuild(target, folder, program, *revision, failure) == Trial::Runs) {
    // The build decides the rest itself: it keeps itself at its main window, or rolls
    // back at a later start that finds it failed too often.
    return 0;
  }

  if (!platform::FileExists(backup)) {
    platform::RemoveDurably(TrialRecordPath(folder, program));
    platform::MsgBox(QStringLiteral("새 버전(%1)이 시작되지 않았습니다 (%2).\r\n\r\n%3")
                         .arg(*revision)
                         .arg(failure, target),
                     platform::MsgIcon::Critical);
    return 1;
  }
  if (!RollBackTrial(folder, program, *revision, true)) {
    platform::MsgBox(QStringLiteral("새 버전(%1)이 시작되지 않았는데 이전 버전을 되돌릴 수 없습니다.\r\n\r\n").arg(*revision) +
                         backup,
                     platform::MsgIcon::Critical);
    return 1;
  }
  // The replacer did the rollback, so it says so, before the old build starts (which may
  // stop at once because another Loftwing of this user is running).
  platform::MsgBox(RolledBackMessage(*revision));
  startProgram(target, folder);
  return 1;
}

}  // namespace loftwing::siblings

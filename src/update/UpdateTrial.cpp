#include "update/UpdateTrial.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/AppFolder.h"
#include "platform/DurableFiles.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

namespace loftwing {

namespace {

// A build that failed at two starts before this one is rolled back at this one.
constexpr int kFailedStartsBeforeRollback = 2;

// This process's start of the build on trial, once SettleUpdateTrial has counted it.
struct CountedStart {
  bool counted = false;
  QString folder;
  QString program;
  int revision = 0;
};
CountedStart& countedStart() {
  static CountedStart start;
  return start;
}

QString proofPath(const QString& folder, const QString& program) { return StartProofPath(folder, program); }

const char* stageName(TrialStage stage) {
  switch (stage) {
    case TrialStage::Ended:
      return "ended";
    case TrialStage::SignIn:
      return "sign-in";
    case TrialStage::Proven:
      return "proven";
    case TrialStage::None:
      break;
  }
  return "none";
}

void writeStage(const QString& folder, const QString& program, int revision, TrialStage stage) {
  platform::WriteFileDurably(proofPath(folder, program),
                             "revision=" + QByteArray::number(revision) + "\nstage=" + stageName(stage) + "\n");
}

// The record first: a proof left without it means nothing, but a record left without its
// proof would have the next start take the trial for one that was cut off.
void removeTrialFiles(const QString& folder, const QString& program) {
  platform::RemoveDurably(TrialRecordPath(folder, program));
  platform::RemoveDurably(proofPath(folder, program));
}

// The build on trial is kept: the backup and every trace of the trial go.
void keep(const QString& folder, const QString& program) {
  platform::RemoveDurably(TrialBackupPath(folder, program));
  platform::RemoveDurably(RejectedRecordPath(folder, program));
  removeTrialFiles(folder, program);
}

// True while the replacer that wrote the record still runs (and watches the trial).
bool replacerWatching(qint64 pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
  return QFileInfo(exe).fileName().startsWith(QLatin1String(kReplacerFileName));
}

}  // namespace

QString TrialRecordPath(const QString& folder, const QString& program) {
  return platform::PathJoin(folder, program) + QStringLiteral(".trial");
}

QString TrialBackupPath(const QString& folder, const QString& program) {
  return platform::PathJoin(folder, program) + QStringLiteral(".bak");
}

std::optional<TrialRecord> ReadTrialRecord(const QString& folder, const QString& program) {
  const QString path = TrialRecordPath(folder, program);
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  TrialRecord record;
  bool haveRevision = false;
  for (const QByteArray& line : file.read(4096).split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    bool ok = false;
    if (key == "revision") {
      record.revision = value.toInt(&ok);
      haveRevision = ok && record.revision >= 0;
    } else if (key == "swapped") {
      record.swapped = QString::fromUtf8(value);
    } else if (key == "replacer") {
      record.replacer = value.toLongLong();
    } else if (key == "unfinished") {
      record.unfinished = qMax(0, value.toInt());
    } else if (key == "decision") {
      record.rollingBack = value == "roll-back";
    }
  }
  if (!haveRevision) return std::nullopt;
  return record;
}

bool WriteTrialRecord(const QString& folder, const QString& program, const TrialRecord& record) {
  QByteArray text = "revision=" + QByteArray::number(record.revision) + "\n";
  text += "swapped=" + record.swapped.toUtf8() + "\n";
  if (record.replacer > 0) text += "replacer=" + QByteArray::number(record.replacer) + "\n";
  text += "unfinished=" + QByteArray::number(record.unfinished) + "\n";
  text += QByteArray("decision=") + (record.rollingBack ? "roll-back" : "on-trial") + "\n";
  return platform::WriteFileDurably(TrialRecordPath(folder, program), text);
}

TrialStage ReadTrialStage(const QString& folder, const QString& program, int revision) {
  const QString path = proofPath(folder, program);
  const QFileInfo info(path);
  // Only what the build wrote counts: a folder or a link of that name is no proof.
  if (!info.isFile() || info.isSymLink()) return TrialStage::None;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return TrialStage::None;
  const QList<QByteArray> lines = file.read(256).split('\n');
  if (lines.value(0) != "revision=" + QByteArray::number(revision)) return TrialStage::None;
  const QByteArray stage = lines.value(1);
  for (const TrialStage known : {TrialStage::Ended, TrialStage::SignIn, TrialStage::Proven}) {
    if (stage == QByteArray("stage=") + stageName(known)) return known;
  }
  return TrialStage::None;
}

bool RollBackTrial(const QString& folder, const QString& program, int revision, bool reject) {
  const QString target = platform::PathJoin(folder, program);
  const QString backup = TrialBackupPath(folder, program);
  if (reject) {
    // The decision first: a start after a power cut in the middle finishes it.
    TrialRecord record = ReadTrialRecord(folder, program).value_or(TrialRecord{});
    record.revision = revision;
    record.rollingBack = true;
    WriteTrialRecord(folder, program, record);
    platform::WriteFileDurably(RejectedRecordPath(folder, program), QByteArray::number(revision) + "\n");
  }
  if (platform::FileExists(backup)) {
    if (!platform::RenameDurably(backup, target)) return false;
  } else if (ProgramRevision(target) == revision) {
    return false;  // nothing to go back to
  }
  removeTrialFiles(folder, program);
  return true;
}

TrialSettlement SettleUpdateTrial() {
  const QString folder = platform::ApplicationFolder();
  const QString program = platform::ApplicationFileName();
  const std::optional<TrialRecord> record = ReadTrialRecord(folder, program);
  if (!record) return {};
  TrialSettlement settlement;
  settlement.revision = record->revision;
  // Named now: once the old build is back, this process's own file has no name left.
  settlement.path = platform::PathJoin(folder, program);

  if (OwnRevision() != record->revision) {
    // This is not the build on trial: the replacer stopped before the swap, or the
    // rollback already put this build back and only its end is missing.
    if (record->rollingBack) {
      platform::WriteFileDurably(RejectedRecordPath(folder, program), QByteArray::number(record->revision) + "\n");
      qputenv(kRejectedRevisionVariable, QByteArray::number(record->revision));
    }
    removeTrialFiles(folder, program);
    return {};
  }

  const TrialStage stage = ReadTrialStage(folder, program, record->revision);
  if (stage == TrialStage::Proven) {
    keep(folder, program);
    return {};
  }
  const bool byReplacer = qEnvironmentVariable(kStartedByReplacerVariable) == QLatin1String("1");
  if (!byReplacer && !record->rollingBack && replacerWatching(record->replacer)) {
    return {};  // the replacer's trial is under way; this start is not part of it
  }

  bool due = false;
  if (record->rollingBack || record->unfinished >= kFailedStartsBeforeRollback) {
    due = true;
    settlement.rejected = true;
  } else if (!byReplacer && stage == TrialStage::None) {
    // The replacer died before the build showed that it starts at all: the old build goes
    // back, and the update is tried again at a later start.
    due = true;
  }
  if (due) {
    if (!platform::FileExists(TrialBackupPath(folder, program))) {
      // Nothing to go back to: the build stays, without a trial.
      removeTrialFiles(folder, program);
      return {};
    }
    settlement.restart = RollBackTrial(folder, program, record->revision, settlement.rejected);
    return settlement.restart ? settlement : TrialSettlement{};
  }

  TrialRecord counted = *record;
  counted.unfinished += 1;
  if (WriteTrialRecord(folder, program, counted)) {
    countedStart() = {true, folder, program, record->revision};
  }
  return {};
}

void RestartRolledBack(const TrialSettlement& settlement, char* argv[]) {
  const QByteArray target = QFile::encodeName(settlement.path);
  const QByteArray revision = QByteArray::number(settlement.revision);
  ::setenv(kStartedByReplacerVariable, "1", 1);
  ::setenv(settlement.rejected ? kRejectedRevisionVariable : kInterruptedRevisionVariable, revision.constData(), 1);
  argv[0] = const_cast<char*>(target.constData());
  ::execv(target.constData(), argv);
}

void TrialReachedSignIn() {
  const CountedStart& start = countedStart();
  if (!start.counted) return;
  if (ReadTrialStage(start.folder, start.program, start.revision) < TrialStage::SignIn) {
    writeStage(start.folder, start.program, start.revision, TrialStage::SignIn);
  }
}

void TrialProven() {
  CountedStart& start = countedStart();
  if (!start.counted) return;
  start.counted = false;
  // The proof first, so that a start after a power cut in the middle keeps the build too.
  writeStage(start.folder, start.program, start.revision, TrialStage::Proven);
  keep(start.folder, start.program);
}

void TrialEndedInOrder() {
  CountedStart& start = countedStart();
  if (!start.counted) return;
  start.counted = false;
  std::optional<TrialRecord> record = ReadTrialRecord(start.folder, start.program);
  if (!record || record->revision != start.revision) return;
  record->unfinished = qMax(0, record->unfinished - 1);
  WriteTrialRecord(start.folder, start.program, *record);
  if (ReadTrialStage(start.folder, start.program, start.revision) == TrialStage::None) {
    writeStage(start.folder, start.program, start.revision, TrialStage::Ended);
  }
}

void ShowRollbackMessage() {
  const QString rejected = qEnvironmentVariable(kRejectedRevisionVariable);
  const QString interrupted = qEnvironmentVariable(kInterruptedRevisionVariable);
  qunsetenv(kRejectedRevisionVariable);
  qunsetenv(kInterruptedRevisionVariable);
  if (!rejected.isEmpty()) platform::MsgBox(RolledBackMessage(rejected.toInt()));
  if (!interrupted.isEmpty()) platform::MsgBox(InterruptedTrialMessage(interrupted.toInt()));
}

QString InterruptedTrialMessage(int revision) {
  return QStringLiteral(
             "새 버전(%1)으로 바꾸는 중에 중단되어 이전 버전으로 되돌렸습니다.\r\n\r\n"
             "다음에 시작할 때 다시 업데이트합니다.")
      .arg(revision);
}

}  // namespace loftwing

namespace loftwing {

bool StartRunsTheProgram(int argc, char* argv[]) { return argc < 2 || argv[1][0] != '-'; }

bool SettleUpdateTrialAtStart(int argc, char* argv[]) {
  if (!StartRunsTheProgram(argc, argv)) return true;
  const TrialSettlement settlement = SettleUpdateTrial();
  if (!settlement.restart) return true;
  RestartRolledBack(settlement, argv);
  std::perror("loftwing");
  return false;
}

}  // namespace loftwing

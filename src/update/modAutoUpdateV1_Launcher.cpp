#include "update/modAutoUpdateV1_Launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <new>

#include "BuildInfo.h"
#include "platform/AppFolder.h"
#include "platform/Config.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/VbConv.h"
#include "platform/VersionBlock.h"
#include "startup/modMain.h"
#include "platform/RoutineError.h"
#include "update/AnnouncedRevision.h"
#include "update/SiblingTrial.h"
#include "update/UpdateTrust.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modFile.h"
#include "update/modUpdateGuard.h"
#include "update/modWaitProc.h"

namespace loftwing {

namespace {

constexpr char kModule[] = "modAutoUpdateV1_Launcher";

// Runs one step of a routine that guards itself: an unexpected failure is shown and the
// routine goes on with its next step. `failed` is what the step's test counts as then.
template <typename Step>
bool attempt(const char* procedure, Step&& step, bool failed = true) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    platform::ShowRoutineError(platform::kOutOfMemory, procedure, kModule);
  } catch (const std::exception& error) {
    platform::ShowRoutineError({5, QString::fromLocal8Bit(error.what())}, procedure, kModule);
  }
  return failed;
}

QString lastComponent(const QString& version) {
  return version.mid(version.lastIndexOf(QLatin1Char('.')) + 1);
}

}  // namespace

QString RevisionFileName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return (dot < 0 ? fileName : fileName.left(dot)) + QStringLiteral("_lastver.txt");
}

QString ProgramFileName() {
  const QString folder = platform::ApplicationFolder();
  const QString own = platform::ApplicationFileName();
  if (platform::FileExists(platform::PathJoin(folder, own))) return own;
  // The folder may store the name in another letter case than the one the program was
  // started with; the stored one counts.
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (name.compare(own, Qt::CaseInsensitive) == 0 &&
        platform::FileExists(platform::PathJoin(folder, name))) {
      return name;
    }
  }
  return {};
}

int CheckerTimeoutSeconds() { return platform::ConfigSeconds(QStringLiteral("update_checker_timeout"), 600); }

int OwnRevision() {
  const std::vector<unsigned char> block = platform::ReadVersionBlock("/proc/self/exe");
  if (const auto version = platform::FixedFileVersion(block)) return version->revision;
  return build::kVersionRevision;
}

short AutoUpdaterSelfUpdate() {
  constexpr char kProcedure[] = "AutoUpdaterSelfUpdate";
  const QString folder = platform::ApplicationFolder();
  const QString base = UpdateServerFolder();
  QString fileName = QString::fromLatin1(kCheckerFileName);
  const QString localPath = platform::PathJoin(folder, fileName);

  QString localRevision = QStringLiteral("0");
  attempt(kProcedure, [&] {
    if (platform::FileExists(localPath)) localRevision = lastComponent(GetFileVer(localPath, -1, -1));
    return true;
  });

  QString revisionText;
  attempt(kProcedure, [&] {
    revisionText = ReadUrlText(base + RevisionFileName(fileName));
    return true;
  });

  // Only blanks count as empty: "12" followed by CR LF is a revision.
  const auto isBlank = [](const QString& text) {
    for (const QChar c : text) {
      if (c != QLatin1Char(' ')) return false;
    }
    return true;
  };
  if (attempt(kProcedure, [&] { return isBlank(revisionText); })) {
    platform::MsgBox(UnreadableRevisionMessage(fileName), platform::MsgIcon::Critical);
    return 0;
  }

  // A text that is not a revision is said to be so, not read as 0 (or as a revision no
  // build can carry, which would be fetched and refused at every start).
  const AnnouncedRevision announced = ReadAnnouncedRevision(revisionText);
  if (!announced.revision) {
    platform::MsgBox(UnreadableRevisionMessage(fileName, announced.problem), platform::MsgIcon::Critical);
    return 0;
  }
  const int remoteRevision = *announced.revision;

  bool checkerCurrent =
      !attempt(kProcedure, [&] { return platform::Val(localRevision) < remoteRevision; });
  // A checker revision that was refused for what the server served is not fetched again
  // until a higher one is announced (while there is a checker to run meanwhile).
  if (const std::optional<int> refused = RejectedRevision(folder, fileName);
      refused && remoteRevision <= *refused && platform::FileExists(localPath)) {
    checkerCurrent = true;
  }
  // The replacer is fetched whenever the one in place is missing or does not run, so that
  // one failed download cannot leave every later start without it.
  const QString replacerName = QString::fromLatin1(kReplacerFileName);
  const QString replacerPath = platform::PathJoin(folder, replacerName);
  const bool replacerUsable =
      platform::FileExists(replacerPath) && TrialStartProblem(replacerPath, replacerName).isEmpty();
  if (checkerCurrent && replacerUsable) return -1;

  if (!QFileInfo(folder).isWritable()) {
    const QString name = checkerCurrent ? replacerName : fileName;
    const QString reason = checkerCurrent
                               ? QStringLiteral("프로그램 폴더에 쓸 수 없어 내려받지 않았습니다.\r\n")
                               : QStringLiteral("프로그램 폴더에 쓸 수 없어 새 버전(%1)을 내려받지 않았습니다.\r\n").arg(remoteRevision);
    platform::MsgBox(NotInstalledMessage(name, reason + folder), platform::MsgIcon::Critical);
    return checkerCurrent ? -1 : 0;
  }

  // The checker first, of exactly the announced revision; the replacer with it. Each
  // replaces the local copy only when it arrived whole, as a program with a version that
  // passes its trial start (and is signed, when updates are).
  const auto fetch = [&](const QString& name, std::optional<int> revision) {
    const ProgramDownload download =
        DownloadProgram(base + name, platform::PathJoin(folder, name), revision, name);
    if (!download.problem.isEmpty()) platform::MsgBox(NotInstalledMessage(name, download.problem));
    if (revision && (download.wrongRevision || download.failedTrial)) {
      RecordRejectedRevision(folder, name, *revision);
    }
    if (download.installed) QFile::remove(RejectedRecordPath(folder, name));
    return !download.installed;
  };
  if (!checkerCurrent && attempt(kProcedure, [&] { return fetch(fileName, remoteRevision); })) return 0;
  fileName = replacerName;
  // A replacer that could not be made good while the checker is current does not keep the
  // checker from running: a new build it finds is then reported, not lost in silence.
  if (attempt(kProcedure, [&] { return fetch(fileName, std::nullopt); })) return checkerCurrent ? -1 : 0;
  return -1;
}

void RunAutoUpdate(short skipSelfUpdate) {
  constexpr char kProcedure[] = "RunAutoUpdate";
  // A start by the replacer (after a swap, or with the old build put back) goes straight
  // on: handing over once more could only repeat what just happened, so no server
  // answer can make the program restart itself twice in a row.
  const bool startedByReplacer = qEnvironmentVariable(kStartedByReplacerVariable) == QLatin1String("1");
  const QString rejected = qEnvironmentVariable(kRejectedRevisionVariable);
  qunsetenv(kStartedByReplacerVariable);
  qunsetenv(kRejectedRevisionVariable);
  if (!rejected.isEmpty()) platform::MsgBox(RolledBackMessage(rejected.toInt()));
  if (startedByReplacer) return;

  // An installation without an update server does not update itself: nothing to ask,
  // nothing to run, no message at every start.
  if (UpdateServerFolder().isEmpty()) return;

  NoteUnverifiedUpdates();
  if (skipSelfUpdate == 0 && AutoUpdaterSelfUpdate() == 0) return;

  const QString folder = platform::ApplicationFolder();
  const QString checker = platform::PathJoin(folder, QString::fromLatin1(kCheckerFileName));
  QString program;
  attempt(kProcedure, [&] {
    program = ProgramFileName();
    return true;
  });
  if (program.isEmpty()) return;

  // The checker's own transfers give up when they stall, but a checker that hangs must not
  // hold the start either.
  bool checkerEnded = true;
  attempt(kProcedure, [&] {
    checkerEnded = ExecuteAndWaitAtMost(checker, 0, QString::number(OwnRevision()) + QLatin1Char(';') + program,
                                        folder, 0, 0, CheckerTimeoutSeconds());
    return true;
  });
  if (!checkerEnded) {
    platform::MsgBox(QStringLiteral("버전 확인 프로그램이 %1초 안에 끝나지 않아 멈추었습니다. 업데이트 없이 계속합니다.\r\n\r\n")
                             .arg(CheckerTimeoutSeconds()) +
                         checker,
                     platform::MsgIcon::Critical);
    return;
  }

  const QString newBuild = QString::fromLatin1(kNewBuildPrefix) + program;
  const QString newPath = platform::PathJoin(folder, newBuild);
  if (attempt(kProcedure, [&] { return !platform::FileExists(newPath); })) return;

  // Only a newer build is worth a hand-over; anything else (a stale file, a build the
  // server mislabelled) would be swapped in, fetched again and swapped in at every start.
  QString refused;
  attempt(kProcedure, [&] {
    const int own = OwnRevision();
    const std::optional<int> revision = ProgramRevision(newPath);
    if (!revision) {
      refused = DownloadProblem(newPath);
    } else if (*revision <= own) {
      refused = QStringLiteral("실행 중인 프로그램(버전 %1)보다 새 버전이 아닙니다(버전 %2).").arg(own).arg(*revision);
    } else if (!QFileInfo(folder).isWritable()) {
      refused = QStringLiteral("프로그램 폴더에 쓸 수 없어 프로그램을 바꿀 수 없습니다.\r\n") + folder;
      return true;
    }
    if (!refused.isEmpty() && !QFile::remove(newPath)) {
      refused += QStringLiteral("\r\n\r\n이 파일을 지울 수 없습니다. 프로그램 폴더에 쓸 수 있는지 확인해 주세요.\r\n") + newPath;
    }
    return true;
  });
  if (!refused.isEmpty()) {
    platform::MsgBox(NotInstalledMessage(newBuild, refused));
    return;
  }

  // Without a replacer that runs, the new build cannot be put in place: said once, and the
  // start goes on with the program in place (the self-update fetches the replacer again
  // at the next start).
  const QString replacerName = QString::fromLatin1(kReplacerFileName);
  const QString replacer = platform::PathJoin(folder, replacerName);
  QString unusable;
  if (attempt(kProcedure, [&] { return !platform::FileExists(replacer); })) {
    unusable = QStringLiteral("파일교체 프로그램을 찾을 수 없습니다.\r\n\r\n") + replacer;
  } else if (const QString problem = TrialStartProblem(replacer, replacerName); !problem.isEmpty()) {
    unusable = QStringLiteral("파일교체 프로그램을 쓸 수 없습니다.\r\n\r\n") + replacer + QStringLiteral("\r\n") + problem;
  }
  if (!unusable.isEmpty()) {
    QFile::remove(newPath);
    platform::MsgBox(unusable + QStringLiteral("\r\n\r\n새 버전은 설치하지 않고 계속합니다."));
    return;
  }

  // The replacer waits for this process to end; it inherits our current folder.
  attempt(kProcedure, [&] {
    if (!platform::StartDetached(replacer, {program + QLatin1Char(';') + newBuild})) {
      platform::ShowRoutineError(platform::StartFailureOf(replacer), kProcedure, kModule);
    }
    return true;
  });
  EndProgram();
}

}  // namespace loftwing

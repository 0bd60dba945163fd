#include "update/modAutoUpdateV1_Launcher.h"

#include <QDir>
#include <QFile>

#include <exception>
#include <new>

#include "BuildInfo.h"
#include "platform/AppFolder.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/VbConv.h"
#include "platform/VersionBlock.h"
#include "startup/modMain.h"
#include "platform/RoutineError.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modFile.h"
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
    platform::MsgBox(fileName + QStringLiteral("의 최신버전 정보를 읽어올 수 없습니다!"),
                     platform::MsgIcon::Critical);
    return 0;
  }

  int remoteRevision = 0;
  if (const auto rounded = platform::ToInt32(platform::Val(revisionText))) {
    remoteRevision = *rounded;
  } else {
    platform::ShowRoutineError(platform::kOverflow, kProcedure, kModule);
  }

  if (!attempt(kProcedure, [&] { return platform::Val(localRevision) < remoteRevision; })) return -1;

  // The checker first; the replacer only in a run that also fetched the checker.
  if (attempt(kProcedure, [&] {
        return DownloadUrlToFile(base + fileName, platform::PathJoin(folder, fileName)) == 0;
      })) {
    return 0;
  }
  fileName = QString::fromLatin1(kReplacerFileName);
  if (attempt(kProcedure, [&] {
        return DownloadUrlToFile(base + fileName, platform::PathJoin(folder, fileName)) == 0;
      })) {
    return 0;
  }
  return -1;
}

void RunAutoUpdate(short skipSelfUpdate) {
  constexpr char kProcedure[] = "RunAutoUpdate";
  // An installation without an update server does not update itself: nothing to ask,
  // nothing to run, no message at every start.
  if (UpdateServerFolder().isEmpty()) return;

  if (skipSelfUpdate == 0 && AutoUpdaterSelfUpdate() == 0) return;

  const QString folder = platform::ApplicationFolder();
  const QString checker = platform::PathJoin(folder, QString::fromLatin1(kCheckerFileName));
  QString program;
  attempt(kProcedure, [&] {
    program = ProgramFileName();
    return true;
  });
  if (program.isEmpty()) return;

  attempt(kProcedure, [&] {
    ExecuteAndWait(checker, 0, QString::number(OwnRevision()) + QLatin1Char(';') + program, folder, 0, 0);
    return true;
  });

  const QString newBuild = QString::fromLatin1(kNewBuildPrefix) + program;
  if (attempt(kProcedure, [&] { return !platform::FileExists(platform::PathJoin(folder, newBuild)); })) {
    return;
  }

  const QString replacer = platform::PathJoin(folder, QString::fromLatin1(kReplacerFileName));
  if (attempt(kProcedure, [&] { return !platform::FileExists(replacer); })) {
    attempt(kProcedure, [&] {
      platform::MsgBox(QStringLiteral("파일교체 프로그램을 찾을 수 없습니다.\r\n\r\n") + replacer);
      return true;
    });
    // Show the folder, so that the operator can see what is there.
    attempt(kProcedure, [&] { return platform::StartDetached(QStringLiteral("xdg-open"), {folder}); });
    EndProgram();
  }

  // The replacer waits for this process to end; it inherits our current folder.
  attempt(kProcedure, [&] {
    return platform::StartDetached(replacer, {program + QLatin1Char(';') + newBuild});
  });
  EndProgram();
}

}  // namespace loftwing

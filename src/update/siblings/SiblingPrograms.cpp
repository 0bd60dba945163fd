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

// A file name of the application folder: no folder part, nothing that leads elsewhere.
bool PlainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

bool SplitArgument(const QString& argument, QString& first, QString& second) {
  const QStringList parts = argument.split(QLatin1Char(';'));
  if (parts.size() != 2) return false;
  first = parts[0].trimmed();
  second = parts[1].trimmed();
  return !first.isEmpty() && !second.isEmpty();
}

namespace {

void badArgument(const QString& argument) {
  platform::MsgBox(QStringLiteral("잘못된 실행 인수입니다.\r\n\r\n") + argument, platform::MsgIcon::Critical);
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
  if (!SplitArgument(argument, revision, program) || !PlainFileName(program)) {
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

}  // namespace loftwing::siblings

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
#include "platform/VbConv.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"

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

bool startProgram(const QString& path, const QString& folder) {
  if (QProcess::startDetached(path, {}, folder)) return true;
  platform::MsgBox(QStringLiteral("프로그램을 다시 시작할 수 없습니다.\r\n\r\n") + path,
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
  if (latest.trimmed().isEmpty()) {
    platform::MsgBox(program + QStringLiteral("의 최신버전 정보를 읽어올 수 없습니다!"),
                     platform::MsgIcon::Critical);
    return 1;
  }
  const int remote = platform::ToInt32(platform::Val(latest)).value_or(0);
  if (remote <= platform::Val(revision)) return 0;

  const QString url = base + program;
  if (DownloadUrlToFile(url, newBuild) == 0) {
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

  // The old program stays as the backup until the new build is in place.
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
  QFile::remove(backup);
  return startProgram(target, folder) ? 0 : 1;
}

}  // namespace loftwing::siblings

/*
 * Lets a program fetched for the application folder show that it runs here before it is installed.
 * PrintSiblingVersion answers --version with the file name and the version from the running
 * executable's own version block, or the build constants when it has none. TrialStartProblem
 * starts a candidate with --version and no display, waits for it, and compares its first output
 * line with the version block of the candidate file. Both sides build the text through
 * versionText, so they use the same major.minor.revision form.
 */
#include "update/SiblingTrial.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <optional>

#include "BuildInfo.h"
#include "platform/VersionBlock.h"

namespace loftwing {

namespace {

std::optional<platform::FixedVersion> versionOf(const QString& path) {
  return platform::FixedFileVersion(platform::ReadVersionBlock(QFile::encodeName(path).toStdString()));
}

QString versionText(const platform::FixedVersion& version) {
  return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision);
}

}  // namespace

QString SiblingVersionText(const QString& fileName) {
  platform::FixedVersion own;
  // /proc/self/exe names the running executable, so the version comes from the file actually
  // started; a file without a version block falls back to the build's numbers.
  if (const auto carried = versionOf(QStringLiteral("/proc/self/exe"))) {
    own = *carried;
  } else {
    own.major = build::kVersionMajor;
    own.minor = build::kVersionMinor;
    own.revision = build::kVersionRevision;
  }
  return fileName + QLatin1Char(' ') + versionText(own);
}

int PrintSiblingVersion(const char* fileName) {
  const QString text = SiblingVersionText(QString::fromLatin1(fileName)) + QLatin1Char('\n');
  std::fputs(text.toUtf8().constData(), stdout);
  // A failed flush gives exit status 1, which TrialStartProblem counts as a failed trial.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

QString TrialStartProblem(const QString& path, const QString& fileName) {
  QProcess process;
  // No display: the answer must come before any window system is needed, so that the
  // trial shows nothing and works where no one is logged in.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QFileInfo(path).absolutePath());
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(path, {QStringLiteral("--version")});
  // waitForStarted and waitForFinished each get the full limit, so a trial may take up to twice
  // kTrialStartSeconds in all.
  if (!process.waitForStarted(kTrialStartSeconds * 1000)) {
    return QStringLiteral("시험 실행(--version)을 할 수 없습니다: ") + process.errorString();
  }
  if (!process.waitForFinished(kTrialStartSeconds * 1000)) {
    process.kill();
    process.waitForFinished(5000);
    return QStringLiteral("시험 실행(--version)이 %1초 안에 끝나지 않았습니다.").arg(kTrialStartSeconds);
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    return QStringLiteral("시험 실행(--version) 중에 비정상적으로 끝났습니다.");
  }
  if (process.exitCode() != 0) {
    return QStringLiteral("시험 실행(--version)이 실패했습니다 (종료 상태 %1).").arg(process.exitCode());
  }
  const QString answer = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
  const std::optional<platform::FixedVersion> carried = versionOf(path);
  const QString prefix = fileName + QLatin1Char(' ');
  // named needs text after the prefix, so "swapper.exe " alone fails. Without a version block any
  // version text passes; with one, the answer must equal "swapper.exe 1.0.5" exactly.
  const bool named = answer.startsWith(prefix) && answer.size() > prefix.size();
  if (!named || (carried && answer != prefix + versionText(*carried))) {
    const QString expected = carried ? prefix + versionText(*carried) : prefix + QStringLiteral("<버전>");
    return QStringLiteral("시험 실행(--version)의 답이 \"%1\"이(가) 아닙니다: \"%2\"")
        .arg(expected, answer.left(80));
  }
  return {};
}

}  // namespace loftwing

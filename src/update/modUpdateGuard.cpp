#include "update/modUpdateGuard.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "platform/Config.h"
#include "platform/VersionBlock.h"
#include "update/SiblingTrial.h"
#include "update/UpdateTrust.h"
#include "update/modAutoUpdateV1_Download.h"

namespace loftwing {

std::optional<int> ProgramRevision(const QString& path) {
  const std::string name = QFile::encodeName(path).toStdString();
  const auto fixed = platform::FixedFileVersion(platform::ReadVersionBlock(name));
  if (!fixed) return std::nullopt;
  return fixed->revision;
}

QString DownloadProblem(const QString& path, std::optional<int> expectedRevision) {
  const QFileInfo file(path);
  if (!file.isFile()) return QStringLiteral("내려받은 파일이 없습니다.");
  if (file.size() == 0) return QStringLiteral("내려받은 파일이 비어 있습니다.");
  // A web page sent in place of the program, or a transfer cut short, has no version
  // block (a cut file loses the tables at its end that lead to it).
  const std::optional<int> revision = ProgramRevision(path);
  if (!revision) {
    return QStringLiteral("내려받은 파일에서 버전 정보를 읽을 수 없습니다. 완전한 프로그램 파일이 아닙니다.");
  }
  if (expectedRevision && *revision != *expectedRevision) {
    return QStringLiteral("내려받은 파일의 버전은 %1인데 서버가 알린 최신버전은 %2입니다.")
        .arg(*revision)
        .arg(*expectedRevision);
  }
  return {};
}

ProgramDownload DownloadProgram(const QString& url, const QString& destination,
                                std::optional<int> expectedRevision, const QString& trialName) {
  const QFileInfo target(destination);
  // Hidden, so that no existence test of the folder mistakes it for a program.
  const QString partial =
      target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".download");
  QFile::remove(partial);
  ProgramDownload result;
  if (DownloadUrlToFile(url, partial, &result.problem) == 0) {
    QFile::remove(partial);
    return result;
  }
  result.problem = DownloadProblem(partial, expectedRevision);
  // A complete program of another revision than announced: the same again next time.
  result.wrongRevision = !result.problem.isEmpty() && expectedRevision && ProgramRevision(partial);
  // Nothing downloaded is run, not even on trial, before its signature is found good.
  if (result.problem.isEmpty()) result.problem = SignatureProblem(url, partial);
  if (result.problem.isEmpty() && !trialName.isEmpty()) {
    result.problem = TrialStartProblem(partial, trialName);
    result.failedTrial = !result.problem.isEmpty();
  }
  if (result.problem.isEmpty()) {
    // One step, so that the destination is always either the old or the new program.
    const QByteArray from = QFile::encodeName(partial);
    const QByteArray to = QFile::encodeName(destination);
    if (std::rename(from.constData(), to.constData()) == 0) {
      result.installed = true;
      return result;
    }
    result.problem = QStringLiteral("내려받은 파일을 %1(으)로 옮길 수 없습니다.").arg(destination);
  }
  QFile::remove(partial);
  return result;
}

QString NotInstalledMessage(const QString& fileName, const QString& problem) {
  return fileName + QStringLiteral(" 파일을 설치하지 않았습니다.\r\n\r\n") + problem;
}

QString StartProofPath(const QString& folder, const QString& program) {
  return folder + QLatin1Char('/') + program + QStringLiteral(".started");
}

QString RejectedRecordPath(const QString& folder, const QString& program) {
  return folder + QLatin1Char('/') + program + QStringLiteral(".rejected");
}

std::optional<int> RejectedRevision(const QString& folder, const QString& program) {
  QFile file(RejectedRecordPath(folder, program));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromLatin1(file.read(32)).trimmed();
  bool ok = false;
  const int revision = text.toInt(&ok);
  if (!ok || revision < 0) return std::nullopt;
  return revision;
}

bool RecordRejectedRevision(const QString& folder, const QString& program, int revision) {
  QFile file(RejectedRecordPath(folder, program));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(QByteArray::number(revision) + "\n") > 0;
}

int StartProofTimeoutSeconds() { return platform::ConfigSeconds(QStringLiteral("update_start_timeout"), 60); }

void ProveUpdatedBuildStarted() {
  const QString proof = qEnvironmentVariable(kStartProofVariable);
  if (proof.isEmpty()) return;
  qunsetenv(kStartProofVariable);
  QFile file(proof);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write("started\n");
}

QString RolledBackMessage(int revision) {
  return QStringLiteral(
             "새 버전(%1)이 제대로 시작되지 않아 이전 버전으로 되돌렸습니다.\r\n\r\n"
             "업데이트 서버에 더 높은 버전이 올라올 때까지 버전 %1은(는) 다시 받지 않습니다.")
      .arg(revision);
}

}  // namespace loftwing

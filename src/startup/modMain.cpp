#include "startup/modMain.h"

#include "BuildInfo.h"
#include "platform/Process.h"
#include "update/UpdateTrial.h"

namespace loftwing {

namespace {
QString& appTitleStorage() {
  static QString title;
  return title;
}
}  // namespace

const QString& AppTitle() { return appTitleStorage(); }

void SetAppTitle(const QString& title) { appTitleStorage() = title; }

QString ApplicationTitle() { return QString::fromUtf8(build::kTitle); }

QString LockFolderUnusableMessage(const QString& folder) {
  return QStringLiteral("실행 잠금 파일을 만들 수 없습니다. 다음 폴더에 쓸 수 있는지 확인해 주세요.\r\n\r\n") + folder;
}

void EndProgram() {
  // Every end through here is an orderly one (a message was shown, or the operator chose
  // it): not a failure of a new build on trial.
  TrialEndedInOrder();
  platform::EndProcess();
}

}  // namespace loftwing

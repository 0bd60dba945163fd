#include "startup/modMain.h"

#include "BuildInfo.h"
#include "platform/Process.h"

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

void EndProgram() { platform::EndProcess(); }

}  // namespace loftwing

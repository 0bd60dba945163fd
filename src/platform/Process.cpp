#include "platform/Process.h"

#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace loftwing::platform {

namespace {
EndProcessHook& endHook() {
  static EndProcessHook hook;
  return hook;
}
StartDetachedHook& startHook() {
  static StartDetachedHook hook;
  return hook;
}
}  // namespace

void EndProcess() {
  if (const EndProcessHook& hook = endHook()) hook();
  std::fflush(nullptr);
  std::_Exit(0);
}

EndProcessHook SetEndProcessHook(EndProcessHook hook) {
  return std::exchange(endHook(), std::move(hook));
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  if (const StartDetachedHook& hook = startHook()) return hook(program, arguments);
  return QProcess::startDetached(program, arguments);
}

StartDetachedHook SetStartDetachedHook(StartDetachedHook hook) {
  return std::exchange(startHook(), std::move(hook));
}

}  // namespace loftwing::platform

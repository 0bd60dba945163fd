#include "platform/Display.h"

namespace loftwing::platform {

QString NoDisplayProblem() {
  // A platform chosen by hand (offscreen, vnc, ...) needs no display of the desktop.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return {};
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return {};
  }
  return QStringLiteral(
      "화면이 없어 창을 열 수 없습니다. (DISPLAY와 WAYLAND_DISPLAY가 비어 있습니다)\n"
      "화면 없이 게시하려면 loftwing publish 명령을 사용하세요. (loftwing publish --help)");
}

}  // namespace loftwing::platform

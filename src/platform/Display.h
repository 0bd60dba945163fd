#pragma once

#include <QString>

namespace loftwing::platform {

// Why the windows cannot open here, or empty when a display may be there: no X display,
// no Wayland display and no platform chosen by hand. Asked before the application object
// exists, since Qt aborts the process when it finds no display.
QString NoDisplayProblem();

}  // namespace loftwing::platform

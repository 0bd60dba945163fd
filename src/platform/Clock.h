#pragma once

#include <QDateTime>
#include <functional>

namespace loftwing::platform {

// The local wall clock. Tests fix it through SetClockForTesting.
QDateTime LocalNow();

using ClockFunction = std::function<QDateTime()>;
// Installs a clock; an empty function restores the real one. Returns the previous clock.
ClockFunction SetClockForTesting(ClockFunction clock);

}  // namespace loftwing::platform

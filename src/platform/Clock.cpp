/*
 * Hides the wall clock behind a replaceable function kept in one function-local static, which
 * LocalNow reads and SetClockForTesting swaps.
 */
#include "platform/Clock.h"

#include <utility>

namespace loftwing::platform {

namespace {
ClockFunction& installedClock() {
  static ClockFunction clock;
  return clock;
}
}  // namespace

QDateTime LocalNow() {
  const ClockFunction& clock = installedClock();
  return clock ? clock() : QDateTime::currentDateTime();
}

ClockFunction SetClockForTesting(ClockFunction clock) {
  return std::exchange(installedClock(), std::move(clock));
}

}  // namespace loftwing::platform

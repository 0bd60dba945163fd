#include "platform/ProgressBar.h"

namespace loftwing::platform {

void MemoryProgressBar::SetValue(float value) {
  value_ = value;
  ++steps_;
}

}  // namespace loftwing::platform

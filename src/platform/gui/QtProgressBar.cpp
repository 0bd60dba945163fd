/*
 * Mirrors the float maximum and value onto a QProgressBar: the setters store the floats, and show
 * rounds them to integers, clamps the value into 0..max and touches the widget only when a number
 * changed.
 */
#include "platform/gui/QtProgressBar.h"

#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace loftwing::platform {

QtProgressBar::QtProgressBar(QProgressBar* bar) : bar_(bar) { show(); }

void QtProgressBar::SetMax(float max) {
  max_ = max;
  show();
}

void QtProgressBar::SetValue(float value) {
  value_ = value;
  if (!deferred_) show();
}

void QtProgressBar::show() {
  const int max = std::max(0, static_cast<int>(std::lround(max_)));
  const int value = std::clamp(static_cast<int>(std::lround(value_)), 0, max);
  if (bar_->maximum() != max || bar_->minimum() != 0) bar_->setRange(0, max);
  if (bar_->value() != value) bar_->setValue(value);
}

}  // namespace loftwing::platform

#pragma once

#include "platform/ProgressBar.h"

class QProgressBar;

namespace loftwing::platform {

// Keeps the bar's single-precision maximum and value and shows them on a QProgressBar
// (which counts in integers and cannot hold a value above its maximum).
class QtProgressBar final : public ProgressBar {
 public:
  explicit QtProgressBar(QProgressBar* bar);
  float Max() const override { return max_; }
  void SetMax(float max) override;
  float Value() const override { return value_; }
  void SetValue(float value) override;

  // While deferred, new values are kept but not drawn until Refresh(): updating the
  // widget at every 1024-byte block would cost more than the transfer itself.
  void SetDeferred(bool deferred) { deferred_ = deferred; }
  void Refresh() { show(); }

 private:
  void show();
  bool deferred_ = false;
  QProgressBar* bar_;
  float max_ = 100.0F;
  float value_ = 0.0F;
};

}  // namespace loftwing::platform

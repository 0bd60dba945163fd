#pragma once

namespace loftwing::platform {

// A progress bar as the upload code sees it: minimum, maximum and value are
// single-precision numbers, and a new maximum may be smaller than the current value
// (the code sets the value right after).
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual float Max() const = 0;
  virtual void SetMax(float max) = 0;
  virtual float Value() const = 0;
  virtual void SetValue(float value) = 0;
};

// A bar without a window, for code that runs without one and for tests.
class MemoryProgressBar final : public ProgressBar {
 public:
  float Max() const override { return max_; }
  void SetMax(float max) override { max_ = max; }
  float Value() const override { return value_; }
  void SetValue(float value) override;

  int steps() const { return steps_; }  // how many times the value was set

 private:
  float max_ = 100.0F;
  float value_ = 0.0F;
  int steps_ = 0;
};

}  // namespace loftwing::platform

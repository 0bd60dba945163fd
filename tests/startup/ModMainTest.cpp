#include <gtest/gtest.h>

#include <memory>

#include "startup/modMain.h"

namespace {
struct FakeRecordset {
  int state = 1;
  int closes = 0;
  int State() const { return state; }
  void Close() {
    ++closes;
    state = 0;
  }
};
}  // namespace

TEST(CloseAdoObject, ClosesOnlyOpenObjectsAndAlwaysClearsTheReference) {
  std::unique_ptr<FakeRecordset> unset;
  loftwing::CloseAdoObject(unset);
  EXPECT_EQ(unset, nullptr);

  auto open = std::make_shared<FakeRecordset>();
  auto keep = open;
  loftwing::CloseAdoObject(open);
  EXPECT_EQ(open, nullptr);
  EXPECT_EQ(keep->closes, 1);

  auto closed = std::make_shared<FakeRecordset>();
  closed->state = 0;
  auto keepClosed = closed;
  loftwing::CloseAdoObject(closed);
  EXPECT_EQ(closed, nullptr);
  EXPECT_EQ(keepClosed->closes, 0);
}

TEST(AppTitle, IsEmptyUntilRecorded) {
  EXPECT_TRUE(loftwing::AppTitle().isEmpty());
  loftwing::SetAppTitle(loftwing::ApplicationTitle());
  EXPECT_EQ(loftwing::AppTitle(), QStringLiteral("Loftwing"));
}

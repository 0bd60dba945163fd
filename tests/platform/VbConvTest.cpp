#include <gtest/gtest.h>

#include "platform/VbConv.h"

using namespace loftwing::platform;

TEST(VbConv, ValReadsTheLeadingNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},       {"0", 0},        {"  12", 12},   {"12\r\n", 12},  {"-3", -3},     {"+4", 4},
      {"2.5", 2.5},   {"3.5abc", 3.5}, {"1e3", 1000},  {"1e", 1},       {"abc", 0},     {"", 0},
      {".5", 0.5},    {"-", 0},        {"7 8", 7},     {"0x10", 0},     {"1.00.0012", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

TEST(VbConv, IntegerConversionRoundsHalvesToEvenAndRefusesOverflow) {
  EXPECT_EQ(ToInt16(2.5), 2);
  EXPECT_EQ(ToInt16(3.5), 4);
  EXPECT_EQ(ToInt16(-1.5), -2);
  EXPECT_EQ(ToInt16(32767), 32767);
  EXPECT_EQ(ToInt16(32768), std::nullopt);
  EXPECT_EQ(ToInt16(-32769), std::nullopt);
  EXPECT_EQ(ToInt32(2147483647.0), 2147483647);
  EXPECT_EQ(ToInt32(2147483648.0), std::nullopt);
}

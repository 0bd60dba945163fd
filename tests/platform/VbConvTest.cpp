#include <gtest/gtest.h>

#include <cmath>

#include "platform/VbConv.h"

using namespace loftwing::platform;

TEST(VbConv, ValReadsTheLeadingNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},       {"0", 0},        {"  12", 12},   {"12\r\n", 12},  {"-3", -3},     {"+4", 4},
      {"2.5", 2.5},   {"3.5abc", 3.5}, {"1e3", 1000},  {"1e", 1},       {"abc", 0},     {"", 0},
      {".5", 0.5},    {"-", 0},        {"0x10", 0},    {"1.00.0012", 1.0},
      // Blanks, tabs and line feeds are ignored anywhere, also inside the number.
      {"7 8", 78},    {"1 2", 12},     {"\t1\t2", 12}, {"\n12", 12},    {"1\n2", 12},   {"- 3", -3},
      {"1 . 5", 1.5}, {"1 e 3", 1000}, {"1e 3x", 1000}, {"1e+ 2", 100}, {"1d2", 100},
      // A carriage return is an ordinary character: reading stops there.
      {"\r\n12", 0},  {"1\r2", 1},     {"12\r\n13", 12},
      {"1e-400", 0},  {"1e9", 1e9},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

TEST(VbConv, NumbersPastTheRangeOverflow) {
  for (const char* text : {"1e400", "-1e400", "9999999999", "2147483648", "1e9 9"}) {
    EXPECT_EQ(ToInt32(Val(QString::fromUtf8(text))), std::nullopt) << text;
  }
  EXPECT_TRUE(std::isinf(Val(QStringLiteral("1e400"))));
  EXPECT_EQ(ToInt32(Val(QStringLiteral("2147483647"))), 2147483647);
  EXPECT_EQ(ToInt16(Val(QStringLiteral("1e400"))), std::nullopt);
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

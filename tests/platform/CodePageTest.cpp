#include <gtest/gtest.h>

#include "platform/CodePage.h"

using loftwing::platform::FromAnsi;
using loftwing::platform::ToAnsi;

TEST(CodePage, KoreanRoundTripsThroughCp949) {
  const QString text = QStringLiteral("우편번호 업데이트 abc 123 똠방각하");
  const QByteArray bytes = ToAnsi(text);
  // 12 Hangul syllables of two bytes each, 10 ASCII characters (letters, digits, blanks).
  EXPECT_EQ(bytes.size(), 12 * 2 + 10);
  EXPECT_EQ(ToAnsi(QStringLiteral("가")), QByteArray("\xB0\xA1"));
  // 똠 lies outside EUC-KR but inside CP949's extension.
  EXPECT_EQ(ToAnsi(QStringLiteral("똠")), QByteArray("\x8C\x63"));
  EXPECT_EQ(FromAnsi(bytes), text);
}

TEST(CodePage, CharactersOutsideCp949BecomeQuestionMarks) {
  // Thai, an emoji (outside the BMP) and a Vietnamese letter have no CP949 form.
  EXPECT_EQ(ToAnsi(QStringLiteral("a\u0E01b")), QByteArray("a?b"));
  EXPECT_EQ(ToAnsi(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x?y"));
  EXPECT_EQ(ToAnsi(QStringLiteral("가\u1EA0나")), QByteArray("\xB0\xA1?\xB3\xAA"));
}

TEST(CodePage, EmptyAndInvalidInput) {
  EXPECT_TRUE(ToAnsi(QString()).isEmpty());
  EXPECT_TRUE(FromAnsi(QByteArray()).isEmpty());
  // A lead byte without its trail byte, in the middle and at the end.
  EXPECT_EQ(FromAnsi(QByteArray("a\xB0")), QStringLiteral("a\uFFFD"));
  EXPECT_EQ(FromAnsi(QByteArray("\xFF" "b")), QStringLiteral("\uFFFDb"));
}

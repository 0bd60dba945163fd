/*
 * Checks the in-memory Recordset with no server behind it. twoFields appends two fields and opens
 * the set, rows are added with AddNew and SetValue and then walked. Failures arrive as
 * RecordsetError, whose number errorNumber returns: 3367 for a duplicate field name, 3021 for no
 * current row, 3265 for an unknown field and 3704 for a closed set.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mysql/Recordset.h"
#include "startup/modMain.h"

using loftwing::Recordset;
using loftwing::RecordsetError;

namespace {

// Returns 0 when nothing is thrown, so an expected nonzero number also fails when no error is
// raised; other exception types pass through.
long errorNumber(const std::function<void()>& action) {
  try {
    action();
  } catch (const RecordsetError& error) {
    return error.number();
  }
  return 0;
}

// One field with size 20 and one with -1, both of type kAdBSTR, opened with no rows.
std::unique_ptr<Recordset> twoFields() {
  auto rs = std::make_unique<Recordset>();
  rs->AppendField(QStringLiteral("user_id"), Recordset::kAdBSTR, 20);
  rs->AppendField(QStringLiteral("Name"), Recordset::kAdBSTR, -1);
  rs->Open();
  return rs;
}

TEST(Recordset, RefusesASecondFieldOfTheSameNameWithoutRegardToCase) {
  Recordset rs;
  rs.AppendField(QStringLiteral("a.id"));
  // The refused append leaves the count at one.
  EXPECT_EQ(errorNumber([&] { rs.AppendField(QStringLiteral("A.ID")); }), 3367);
  EXPECT_EQ(rs.FieldCount(), 1);
}

TEST(Recordset, FindsFieldsByIndexAndByNameAndWalksItsRows) {
  auto rs = twoFields();
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->Eof());
  EXPECT_TRUE(rs->Bof());
  // An empty open set is at both Eof and Bof, so reading a value has no current row.
  EXPECT_EQ(errorNumber([&] { rs->Fields(0).Value(); }), 3021);

  for (const char* id : {"kim", "lee"}) {
    rs->AddNew();
    rs->SetValue(0, QString::fromLatin1(id));
  }
  // After two AddNew calls the last added row is current, and its unset second field reads as an
  // empty string.
  rs->UpdateBatch();
  EXPECT_EQ(rs->Fields(QStringLiteral("USER_ID")).Value(), QStringLiteral("lee"));  // the added row
  EXPECT_EQ(rs->Fields(1).Value(), QString());
  rs->MoveFirst();
  EXPECT_EQ(rs->Fields(QStringLiteral("user_id")).Value(), QStringLiteral("kim"));
  rs->MoveNext();
  // Two MoveNext calls from the first of two rows pass the end.
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(rs->RecordCount(), 2);

  EXPECT_EQ(rs->Fields(QStringLiteral("name")).Name(), QStringLiteral("Name"));
  EXPECT_EQ(rs->Fields(1).DefinedSize(), -1);
  EXPECT_EQ(rs->Fields(1).Type(), Recordset::kAdBSTR);
  EXPECT_EQ(errorNumber([&] { rs->Fields(2); }), 3265);
  EXPECT_EQ(errorNumber([&] { rs->Fields(QStringLiteral("missing")); }), 3265);
}

TEST(Recordset, ClosesThroughCloseAdoObjectAndThenRefusesAccess) {
  std::unique_ptr<Recordset> rs = twoFields();
  rs->AddNew();
  Recordset* raw = rs.get();
  // State reads 1 while open and 0 after Close.
  EXPECT_EQ(raw->State(), 1);
  raw->Close();
  EXPECT_EQ(raw->State(), 0);
  EXPECT_EQ(errorNumber([&] { raw->Fields(0).Value(); }), 3704);
  EXPECT_EQ(errorNumber([&] { raw->RecordCount(); }), 3704);
  loftwing::CloseAdoObject(rs);  // already closed: only the reference goes
  EXPECT_EQ(rs, nullptr);

  std::unique_ptr<Recordset> open = twoFields();
  loftwing::CloseAdoObject(open);
  EXPECT_EQ(open, nullptr);
}

}  // namespace

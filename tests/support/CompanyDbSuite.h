#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CompanyDb.h"
#include "TestEnv.h"

namespace loftwing::test {

// Tests against one company database for the whole suite, emptied before each test, and
// a fresh user for each test whose configuration names that database. Without the server
// programs the tests are skipped; a server that does not start fails them.
class CompanyDbSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db = std::make_unique<CompanyDb>(); }
  static void TearDownTestSuite() { db.reset(); }

  // A test's own SetUp calls this first, and goes on only when it was neither skipped
  // nor failed.
  void SetUp() override {
    if (db->skipped()) GTEST_SKIP() << db->problem().toStdString();
    ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
    user = std::make_unique<TempUser>();
    user->env().set("LOFTWING_DB_HOST", db->host());
    db->clear();
  }

  static inline std::unique_ptr<CompanyDb> db;
  std::unique_ptr<TempUser> user;
};

}  // namespace loftwing::test

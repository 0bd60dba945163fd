/*
 * Takes a server's publish lock out of a recorded tree and reads its holder; a failed ASSERT
 * returns early and leaves `holder` unchanged.
 */
#include "ServerLockCheck.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace loftwing::test {

void TakeServerLock(QMap<QString, QByteArray>& tree, const QString& archiveFolder, upload::LockHolder* holder) {
  EXPECT_EQ(tree.take(archiveFolder + QStringLiteral("/loftwing-lock")), QByteArray("<folder>"));
  // Any key containing "/loftwing-lock/" counts, wherever it sits, and exactly one must match.
  const QStringList inside = tree.keys().filter(QRegularExpression(QStringLiteral("/loftwing-lock/")));
  ASSERT_EQ(inside.size(), 1) << qPrintable(inside.join(QLatin1Char(' ')));
  EXPECT_EQ(tree.take(inside[0]), QByteArray("<folder>"));
  const std::optional<upload::LockHolder> named =
      upload::LockHolder::FromFolderName(inside[0].mid(inside[0].lastIndexOf(QLatin1Char('/')) + 1));
  ASSERT_TRUE(named.has_value()) << qPrintable(inside[0]);
  *holder = *named;
}

}  // namespace loftwing::test

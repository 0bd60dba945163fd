// The signature check against signatures made by the real minisign tool.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "ServerProcess.h"
#include "update/MinisignVerify.h"

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

// Each test gets a fresh temporary folder holding two key pairs made by the minisign tool. The
// fixture parses only "release.pub" into `key`. "stranger" exists only to sign files, so its
// signatures must come out as made by another key. `GTEST_SKIP` inside `SetUp` skips the test body
// when the tool is not installed.
class Minisign : public testing::Test {
 protected:
  void SetUp() override {
    if (test::FindProgram(QStringLiteral("minisign")).isEmpty()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(test::MakeMinisignKey(dir.path(), QStringLiteral("release")));
    ASSERT_TRUE(test::MakeMinisignKey(dir.path(), QStringLiteral("stranger")));
    const auto parsed = ParseMinisignPublicKey(QString::fromUtf8(ReadFile(at("release.pub"))));
    ASSERT_TRUE(parsed);
    key = *parsed;
  }
  // Builds the path of a file inside the temporary folder; every file the tool reads or writes
  // here goes through it.
  QString at(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

  QTemporaryDir dir;
  MinisignPublicKey key;
};

// The tool's public key file has a comment line that ends with the key id, followed by the key
// line, so the test needs at least two lines.
TEST_F(Minisign, KeyFromTheToolsPublicKeyFile) {
  const QByteArray pub = ReadFile(at("release.pub"));
  const QList<QByteArray> lines = pub.split('\n');
  ASSERT_GE(lines.size(), 2);
  // The second line alone, as the configuration holds it, gives the same key.
  const auto fromLine = ParseMinisignPublicKey(QString::fromLatin1(lines[1]));
  ASSERT_TRUE(fromLine);
  EXPECT_EQ(fromLine->key, key.key);
  // The id reads as the tool prints it in the comment line (the tool leaves out leading
  // zeros, so one key in sixteen shows fewer than 16 digits there).
  QByteArray ours = MinisignKeyIdText(key.id).toLatin1().toUpper();
  while (ours.size() > 1 && ours.startsWith('0')) ours.remove(0, 1);
  // Compares the last space-separated word of the comment line, upper-cased, with our id text
  // after its leading zeros are stripped down to at least one digit.
  EXPECT_EQ(lines[0].trimmed().split(' ').last().toUpper(), ours) << lines[0].toStdString();

  // Each of these texts must be refused rather than read as a key: the empty text, text that is
  // not base64, and two base64 texts that do not form a valid key.
  for (const char* bad : {"", "not base64 at all!", "RWQ=", "UldTWlVGejVXd3RObnFOSnBWUldnMU5RdE5MREtVdFMxYVJocmJtbldUUURKNkxEYUZJb3pLeUw="}) {
    EXPECT_FALSE(ParseMinisignPublicKey(QString::fromLatin1(bad))) << bad;
  }
}

// Checks `MinisignProblem` against real signatures. It returns an empty string when the signature
// is good, otherwise the message naming what is wrong.
TEST_F(Minisign, OnlyAGoodSignatureOfThisFileByThisKeyPasses) {
  const QByteArray content = test::ProgramAtRevision(7);
  ASSERT_TRUE(WriteFile(at("swapper.exe"), content));
  ASSERT_TRUE(test::MinisignSign(dir.path(), QStringLiteral("release"), QStringLiteral("swapper.exe")));
  const QByteArray good = ReadFile(at("swapper.exe.minisig"));
  // The extra `true` argument produces the form the cases call legacy. The check below makes sure
  // it differs from the default form, so both forms are actually exercised.
  ASSERT_TRUE(test::MinisignSign(dir.path(), QStringLiteral("release"), QStringLiteral("swapper.exe"), true));
  const QByteArray legacy = ReadFile(at("swapper.exe.minisig"));
  ASSERT_NE(good, legacy);
  ASSERT_TRUE(test::MinisignSign(dir.path(), QStringLiteral("stranger"), QStringLiteral("swapper.exe")));
  const QByteArray stranger = ReadFile(at("swapper.exe.minisig"));
  // The same bytes signed under another name.
  ASSERT_TRUE(WriteFile(at("UpdateAgentV1.exe"), content));
  ASSERT_TRUE(test::MinisignSign(dir.path(), QStringLiteral("release"), QStringLiteral("UpdateAgentV1.exe")));
  const QByteArray otherName = ReadFile(at("UpdateAgentV1.exe.minisig"));
  // The trusted comment changed to name this file: the global signature no longer holds.
  QByteArray renamed = otherName;
  // Only the file name inside the signed comment changes. The signature over that comment no
  // longer matches, which must be reported apart from a changed file.
  renamed.replace("file:UpdateAgentV1.exe", "file:swapper.exe");

  // The expected message for a file whose bytes do not match the signature, and the one for a
  // signature text that cannot be parsed at all.
  const QString changed = QStringLiteral("서명이 파일과 맞지 않습니다. 파일이 바뀌었거나 손상되었습니다.");
  const QString malformed = QStringLiteral("서명 파일의 형식이 올바르지 않습니다.");
  const struct {
    const char* name;
    QByteArray signature;
    QByteArray file;
    QString problem;
  } cases[] = {
      {"good, prehashed", good, content, QString()},
      {"good, legacy form", legacy, content, QString()},
      {"good, with CR LF line ends", QByteArray(good).replace("\n", "\r\n"), content, QString()},
      {"another key", stranger, content, QString()},  // checked below: names both key ids
      {"modified file", good, content + "x", changed},
      {"modified file, legacy form", legacy, QByteArray(content).replace(0, 1, "X"), changed},
      {"signature of another file name", otherName, content,
       QStringLiteral("이 서명은 다른 파일(UpdateAgentV1.exe)의 것입니다.")},
      {"trusted comment altered", renamed, content,
       QStringLiteral("서명의 신뢰할 수 있는 주석(trusted comment)이 서명과 맞지 않습니다.")},
      {"an error page", "<html>404</html>", content, malformed},
      {"cut short", good.left(good.size() / 2), content, malformed},
      {"empty", QByteArray(), content, malformed},
  };
  // Every case is written to the same name "downloaded". The expected file name passed to the
  // check ("swapper.exe") is what gets compared with the name in the signed comment, not the path
  // on disk.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(at("downloaded"), c.file));
    const QString problem = MinisignProblem(at("downloaded"), c.signature, key, QStringLiteral("swapper.exe"));
    // The message for a foreign key includes key ids that differ per run, so only its start and
    // the configured key's id are checked.
    if (QByteArray(c.name) == "another key") {
      EXPECT_TRUE(problem.startsWith(QStringLiteral("설정된 키가 아닌 다른 키로 서명되었습니다"))) << problem.toStdString();
      EXPECT_TRUE(problem.contains(MinisignKeyIdText(key.id))) << problem.toStdString();
    } else {
      EXPECT_EQ(problem, c.problem);
    }
  }
}

}  // namespace

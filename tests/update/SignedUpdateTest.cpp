// Signed updates against a real lighttpd, signed with the real minisign tool: with a
// public key set, only files with a good signature by that key, naming the file as
// served, are installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"
#include "update/modUpdateGuard.h"

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

// Every served path is built from this folder prefix, both for uploads to the server and for the
// URLs the client is expected to report.
const QString& kFolder = test::kUpdateFolder;

// Each test gets a fresh user, a running HTTP server and two minisign key pairs. The configured
// public key is the "release" key. The checker is installed at revision 12 and the replacer at
// revision 3, while the server announces checker revision 13.
class SignedUpdate : public testing::Test {
 protected:
  void SetUp() override {
    // Clears any URL encoding an earlier test settled on, so the requests made here do not depend
    // on test order.
    ForgetUrlEncoding();
    // The signing tool and a working server are both needed; the test is skipped when either is
    // absent, not failed.
    if (test::FindProgram(QStringLiteral("minisign")).isEmpty()) GTEST_SKIP() << "minisign is not installed";
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    // "release" is the key the program is told to trust; "stranger" is a second key used to
    // produce signatures the program must reject.
    for (const char* name : {"release", "stranger"}) {
      ASSERT_TRUE(test::MakeMinisignKey(keys.path(), QLatin1String(name))) << name;
    }
    publicKey = QString::fromLatin1(ReadFile(keys.path() + QStringLiteral("/release.pub")).split('\n').value(1));
    user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
    user.env().set("LOFTWING_UPDATE_PUBLIC_KEY", publicKey);
    ASSERT_TRUE(WriteFile(local("UpdateAgentV1.exe"), oldChecker, true));
    ASSERT_TRUE(WriteFile(local("swapper.exe"), oldReplacer, true));
    // Announcing 13 makes the installed checker (12) out of date, so every self-update below tries
    // to fetch it.
    ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1_lastver.txt"), "13"));
  }
  QString local(const char* name) const { return user.appFolder() + QLatin1Char('/') + QLatin1String(name); }
  QString served(const QString& name) const { return server.root() + QLatin1Char('/') + kFolder + name; }

  // Puts `content` on the server as `name`, signed by `key` as the file `signedAs`
  // (nothing: unsigned).
  void publish(const QString& name, const QByteArray& content, const char* key = "release",
               const QString& signedAs = {}) {
    // Removes the previous signature first, so an unsigned publish cannot leave an earlier case's
    // .minisig behind on the server.
    QFile::remove(served(name) + QStringLiteral(".minisig"));
    ASSERT_TRUE(server.put(kFolder + name, content));
    if (!key) return;
    // Signing a copy named `as` makes minisign record that file name in the signature. This lets a
    // case sign the checker's bytes under the name swapper.exe.
    const QString as = signedAs.isEmpty() ? name : signedAs;
    ASSERT_TRUE(WriteFile(keys.path() + QLatin1Char('/') + as, content));
    ASSERT_TRUE(test::MinisignSign(keys.path(), QLatin1String(key), as)) << key;
    // The signature is always served next to `name`, whatever name it was made for.
    ASSERT_TRUE(server.put(kFolder + name + QStringLiteral(".minisig"),
                           ReadFile(keys.path() + QLatin1Char('/') + as + QStringLiteral(".minisig"))));
  }

  test::TempUser user;
  test::HttpServer server;
  QTemporaryDir keys;
  QString publicKey;
  // Records the boxes shown in this process. A checker run as its own process reports boxes
  // through LOFTWING_MSGBOX_LOG instead.
  platform::MessageBoxRecorder boxes;
  const QByteArray oldChecker = test::SiblingAtRevision(QStringLiteral("UpdateAgentV1.exe"), 12);
  const QByteArray oldReplacer = test::SiblingAtRevision(QStringLiteral("swapper.exe"), 3);
  const QByteArray newChecker = test::SiblingAtRevision(QStringLiteral("UpdateAgentV1.exe"), 13);
  const QByteArray newReplacer = test::SiblingAtRevision(QStringLiteral("swapper.exe"), 4);
};

TEST_F(SignedUpdate, SignedSiblingsAreInstalled) {
  publish(QStringLiteral("UpdateAgentV1.exe"), newChecker);
  publish(QStringLiteral("swapper.exe"), newReplacer);
  // -1 when both siblings were replaced; the refused cases below expect 0.
  EXPECT_EQ(AutoUpdaterSelfUpdate(), -1);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), newChecker);
  EXPECT_EQ(ReadFile(local("swapper.exe")), newReplacer);
  EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SignedUpdate, AnythingElseIsNotInstalled) {
  const QString url = server.baseUrl() + QLatin1Char('/') + kFolder + QStringLiteral("UpdateAgentV1.exe");
  const struct {
    const char* name;
    const char* key;     // nullptr: no signature on the server
    QString signedAs;    // the file name the signature was made for
    bool modified;       // the file changed on the server after signing
    QString reason;      // its beginning
  } cases[] = {
      {"no signature", nullptr, {}, false,
       QStringLiteral("업데이트 서버에서 서명 파일을 받을 수 없습니다: ") + url + QStringLiteral(".minisig")},
      {"another key's signature", "stranger", {}, false, QStringLiteral("설정된 키가 아닌 다른 키로 서명되었습니다")},
      {"modified after signing", "release", {}, true,
       QStringLiteral("서명이 파일과 맞지 않습니다. 파일이 바뀌었거나 손상되었습니다.")},
      {"signature for another file name", "release", QStringLiteral("swapper.exe"), false,
       QStringLiteral("이 서명은 다른 파일(swapper.exe)의 것입니다.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    // Only the checker varies per case; the replacer is always well signed, so each case has
    // exactly one fault.
    publish(QStringLiteral("UpdateAgentV1.exe"), newChecker, c.key, c.signedAs);
    publish(QStringLiteral("swapper.exe"), newReplacer);
    // The last byte is flipped after signing (for example 0x41 becomes 0x40), so the served
    // .minisig still matches the original bytes.
    if (c.modified) {
      QByteArray changed = newChecker;
      changed[changed.size() - 1] = static_cast<char>(changed[changed.size() - 1] ^ 1);
      ASSERT_TRUE(server.put(kFolder + QStringLiteral("UpdateAgentV1.exe"), changed));
    }
    EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
    // Only the beginning of the box is fixed, because the reason text may carry more detail after
    // it.
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(NotInstalledMessage(QStringLiteral("UpdateAgentV1.exe"), c.reason)))
        << boxes.texts()[0].toStdString();
    EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), oldChecker);
    EXPECT_EQ(ReadFile(local("swapper.exe")), oldReplacer);
    // Nothing left behind, and nothing remembered: a good signature later is taken.
    QStringList files = QDir(user.appFolder()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("UpdateAgentV1.exe"), QStringLiteral("swapper.exe")}));
  }

  // A replacer without a signature is refused too, after a good checker.
  boxes.clear();
  publish(QStringLiteral("UpdateAgentV1.exe"), newChecker);
  // Passing nullptr as the key removes the replacer's old .minisig without signing again, so the
  // replacer is unsigned while the checker is well signed.
  publish(QStringLiteral("swapper.exe"), newReplacer, nullptr);
  EXPECT_EQ(AutoUpdaterSelfUpdate(), 0);
  EXPECT_EQ(ReadFile(local("UpdateAgentV1.exe")), newChecker);
  // The checker is installed before the replacer is checked, so a refused replacer does not undo
  // the checker.
  EXPECT_EQ(ReadFile(local("swapper.exe")), oldReplacer);
  ASSERT_EQ(boxes.texts().size(), 1);
  EXPECT_TRUE(boxes.texts()[0].startsWith(NotInstalledMessage(QStringLiteral("swapper.exe"), QStringLiteral("업데이트 서버에서 서명 파일을 받을 수 없습니다"))));
}

// The version checker (a process of its own) checks the new build the same way before it
// leaves it as "New_<program>".
TEST_F(SignedUpdate, CheckerHandsOverOnlyASignedBuild) {
  // The checker runs as a separate process, so its boxes are read from a log file, and an
  // offscreen Qt platform lets it run without a display.
  const QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  ASSERT_TRUE(server.put(kFolder + QStringLiteral("loftwing_lastver.txt"), "5"));
  const QByteArray build5 = test::ProgramAtRevision(5);
  const auto runChecker = [&] {
    QFile::remove(boxLog);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // "4;loftwing" tells the checker that the installed program is at revision 4, below the
    // announced 5.
    process.start(test::BuiltProgram(QStringLiteral("UpdateAgentV1.exe")), {QStringLiteral("4;loftwing")});
    if (!process.waitForFinished(120000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  };
  const auto boxTexts = [&] { return test::LoggedBoxTexts(boxLog); };

  // Signed by the wrong key: exit code 1, one box, and no New_loftwing handed over.
  publish(QStringLiteral("loftwing"), build5, "stranger");
  EXPECT_EQ(runChecker(), 1);
  const QStringList texts = boxTexts();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith(NotInstalledMessage(QStringLiteral("loftwing"), QStringLiteral("설정된 키가 아닌 다른 키로 서명되었습니다"))))
      << texts[0].toStdString();
  EXPECT_FALSE(QFile::exists(local("New_loftwing")));

  // Publishing again replaces the stranger's signature with a release one, and the same build is
  // then accepted.
  publish(QStringLiteral("loftwing"), build5);
  EXPECT_EQ(runChecker(), 0);
  EXPECT_EQ(ReadFile(local("New_loftwing")), build5);
  EXPECT_TRUE(boxTexts().isEmpty());
}

// Without a key, updates go on as before, and every start says once that they are not
// verified (on the standard error, not in a box).
TEST(UnsignedUpdates, EachStartSaysSoOnce) {
  test::TempUser user;
  const QString app = user.appFolder();
  ASSERT_TRUE(QFile::copy(test::BuiltProgram(QStringLiteral("loftwing")), app + QStringLiteral("/loftwing")));
  // Copies the permissions as well, so the copy keeps its execute bit.
  QFile::setPermissions(app + QStringLiteral("/loftwing"), QFile::permissions(test::BuiltProgram(QStringLiteral("loftwing"))));
  user.env().set("LOFTWING_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1").arg(test::FreeLoopbackPort()));
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:%1").arg(test::FreeLoopbackPort()));
  user.env().set("LOFTWING_MSGBOX_LOG", user.home() + QStringLiteral("/boxes.jsonl"));
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  const QByteArray note = "업데이트 파일의 서명을 확인하지 않습니다";
  // The environment persists across iterations, so the second run differs from the first only by
  // the key set below.
  for (const bool withKey : {false, true}) {
    SCOPED_TRACE(withKey ? "with a key" : "without a key");
    if (withKey) {
      user.env().set("LOFTWING_UPDATE_PUBLIC_KEY", QStringLiteral("RWSZUFz5WwtNHqNJpVRWg1NQvNLDKUtS1aRhrbmnWTQDJ6LDaFIozKyL"));
    }
    QProcess process;
    process.start(app + QStringLiteral("/loftwing"), {});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QByteArray error = process.readAllStandardError();
    // Exactly one note without a key, and none once a key is set.
    EXPECT_EQ(error.count(note), withKey ? 0 : 1) << error.toStdString();
  }
}

}  // namespace

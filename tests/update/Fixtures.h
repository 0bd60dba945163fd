#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

#include "BuildInfo.h"
#include "HttpServer.h"
#include "TestEnv.h"
#include "platform/VersionBlockWriter.h"

namespace loftwing::test {

// The update server's folder, as the files are put there.
inline const QString kUpdateFolder = QStringLiteral("download/자동업데이트_v1/");
// The same folder as a request names it in UTF-8, percent-encoded.
inline const QByteArray kUpdateFolderUtf8Path =
    "/download/%EC%9E%90%EB%8F%99%EC%97%85%EB%8D%B0%EC%9D%B4%ED%8A%B8_v1/";

// A version block as bytes.
QByteArray Block(const platform::VersionBlockLayout& layout);

// The block of a checker or program at a given version text, e.g. "1.00.0012", with the
// usual entries and the Korean string table.
platform::VersionBlockLayout LayoutWithVersion(const std::u16string& version);

// The smallest ELF file that carries `block` in the version section, the way Loftwing's
// own programs carry theirs.
QByteArray ElfWithVersionBlock(const QByteArray& block);

// A file that reads as a program at `revision` (file version 1.0.0.<revision>), as the
// update checks read it; not something that runs.
QByteArray ProgramAtRevision(int revision);

// A real sibling program as built ("UpdateAgentV1.exe" or "swapper.exe") whose version
// block names `revision` instead: it runs, and answers "--version" with that revision.
QByteArray SiblingAtRevision(const QString& name, int revision);

// The processes that run the executable at `path`.
QList<qint64> ProcessesRunning(const QString& path);

bool WriteFile(const QString& path, const QByteArray& content, bool executable = false);
QByteArray ReadFile(const QString& path);

// Copies a program over whatever is at `to`, keeping its permissions (so it still runs).
bool CopyProgram(const QString& from, const QString& to);

// The built program, checker and replacer, copied into `appFolder` and put on `server`
// in the update folder. Fails the test (fatally) at the first that cannot be copied.
void InstallBuiltPrograms(const QString& appFolder, const HttpServer& server);

// Waits, generously, until `quiet` has held for half a second on end, not only for a
// moment: a program handing over ends while the program it started may still be on its
// way in. False when it never did.
bool WaitUntilQuiet(const std::function<bool()>& quiet);

// The texts of the message boxes a program logged to `boxLog` (one JSON object a line).
QStringList LoggedBoxTexts(const QString& boxLog);

// Runs the minisign tool in `folder`; its exit code (-1 when it did not run or end).
int RunMinisign(const QString& folder, const QStringList& arguments);
// A minisign key pair without a password: "<name>.pub" and "<name>.key" in the folder.
bool MakeMinisignKey(const QString& folder, const QString& name);
// Signs `file` (a name in the folder) with key `name`; `legacy` for the old form over the
// file itself. The signature is written to "<file>.minisig".
bool MinisignSign(const QString& folder, const QString& name, const QString& file, bool legacy = false);

// A socket that listens on a free loopback port, which goes to `port`; -1 when none
// could be made.
int ListenOnLoopback(quint16* port);
// The request line and headers a client sent, up to the empty line (or all it sent
// before it closed).
QByteArray ReadRequestHead(int socket);

// A PE file made by the Windows toolchain (windres and ld from binutils-mingw-w64) from
// resource-script text. Empty (with `error`) when the toolchain is missing or fails.
QString MakePeFile(const QString& folder, const QString& name, const QString& resourceScript,
                   QString* error);

// A Loftwing installation with its real updater programs, and an update server that
// offers them at the installed revision. There is no company database, so every start
// that reaches the sign-in ends there by itself.
class UpdateInstallation : public testing::Test {
 protected:
  void SetUp() override;

  QString app(const char* name) const { return user.appFolder() + QLatin1Char('/') + QLatin1String(name); }
  bool serve(const QString& build) { return server.copy(kUpdateFolder + QStringLiteral("loftwing"), build); }
  int programDownloads() const { return server.gets(kUpdateFolderUtf8Path + "loftwing"); }
  QStringList boxes() const { return LoggedBoxTexts(boxLog); }
  // How many starts reached the sign-in.
  int signIns() const;

  TempUser user;
  HttpServer server;
  QString boxLog = user.home() + QStringLiteral("/boxes.jsonl");
  QByteArray oldBuild;
  const int newer = build::kVersionRevision + 1;
};

}  // namespace loftwing::test

QT_BEGIN_NAMESPACE
// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '"' << texts.join(QStringLiteral("\", \"")).toStdString() << '"';
}
QT_END_NAMESPACE

/*
 * Test helpers for the update tests: they build version blocks and wrap them in a minimal ELF
 * file, make program files whose version block names a chosen revision, and set up an installation
 * served by a local update server. A fixed-width revision is patched directly into the bytes of a
 * built program, so the patched file still runs. Other helpers cover files, process lookup by
 * executable, message-box logs, the minisign and mingw tools, and a raw loopback listener.
 * UpdateInstallation::SetUp installs the built programs, publishes them on the server, and points
 * the environment at that server before a test starts anything.
 */
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerProcess.h"
#include "TestEnv.h"
#include "update/modAutoUpdateV1_Download.h"

namespace loftwing::test {

namespace {
// Writes the value little-endian, low byte first, into bytes that must already exist; the array is
// not grown.
void put16(QByteArray& b, qsizetype at, quint16 v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
// Built from two 16-bit writes, low half first, so 0x11223344 becomes the bytes 44 33 22 11.
void put32(QByteArray& b, qsizetype at, quint32 v) {
  put16(b, at, static_cast<quint16>(v & 0xFFFF));
  put16(b, at + 2, static_cast<quint16>(v >> 16));
}
void put64(QByteArray& b, qsizetype at, quint64 v) {
  put32(b, at, static_cast<quint32>(v & 0xFFFFFFFFu));
  put32(b, at + 4, static_cast<quint32>(v >> 32));
}
// Pads with zeros so the next part starts on an 8-byte boundary: names placed at 64 with 29 bytes
// end at 93, so the next part starts at 96.
void align8(QByteArray& b) {
  while (b.size() % 8 != 0) b.append('\0');
}
}  // namespace

// Copies the writer's byte vector unchanged into a QByteArray.
QByteArray Block(const platform::VersionBlockLayout& layout) {
  const std::vector<unsigned char> bytes = platform::BuildVersionBlock(layout);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

platform::VersionBlockLayout LayoutWithVersion(const std::u16string& version) {
  platform::VersionBlockLayout layout;
  // Sets placeholder numbers; ProgramAtRevision overwrites them when the revision matters.
  layout.fileVersion = {1, 0, 0, 12};
  layout.productVersion = layout.fileVersion;
  layout.strings = {{u"CompanyName", u"Loftwing"},
                  {u"FileDescription", u"버전 확인"},
                  {u"FileVersion", version},
                  {u"InternalName", u"UpdateAgentV1"},
                  {u"OriginalFilename", u"UpdateAgentV1.exe"},
                  {u"ProductName", u"Loftwing"},
                  {u"ProductVersion", version}};
  return layout;
}

// The fields follow the ELF64 layout: the section-header table offset is at 40 and the entry size,
// count and name-table index are at 58, 60 and 62; each section header has its name at 0, type at
// 4, offset at 24, size at 32 and alignment at 48.
QByteArray ElfWithVersionBlock(const QByteArray& block) {
  // Section names are byte offsets into this table: ".shstrtab" starts at 1 and
  // ".loftwing_version" at 11, which is what header() is given below.
  const QByteArray names("\0.shstrtab\0.loftwing_version\0", 29);
  QByteArray elf(64, '\0');
  elf.replace(0, 4, "\x7F" "ELF");
  elf[4] = 2;  // 64-bit
  elf[5] = 1;  // little-endian
  elf[6] = 1;
  put16(elf, 16, 1);   // relocatable
  put16(elf, 18, 62);  // x86-64
  put32(elf, 20, 1);
  put16(elf, 52, 64);
  put16(elf, 58, 64);  // section header size
  put16(elf, 60, 3);   // null, names, version
  put16(elf, 62, 1);   // names are section 1

  const qsizetype namesAt = elf.size();
  elf += names;
  align8(elf);
  const qsizetype blockAt = elf.size();
  elf += block;
  align8(elf);
  const qsizetype headersAt = elf.size();
  // The header-table offset can only be written once the names and block, with their padding, fix
  // where the table begins.
  put64(elf, 40, static_cast<quint64>(headersAt));
  // The three 64-byte headers must be appended before header() writes into them; header 0 stays
  // all zero as the null section.
  elf += QByteArray(3 * 64, '\0');
  auto header = [&](int index, quint32 name, quint32 type, qsizetype offset, qsizetype size) {
    const qsizetype at = headersAt + index * 64;
    put32(elf, at, name);
    put32(elf, at + 4, type);
    put64(elf, at + 24, static_cast<quint64>(offset));
    put64(elf, at + 32, static_cast<quint64>(size));
    put64(elf, at + 48, 1);
  };
  header(1, 1, 3 /* string table */, namesAt, names.size());
  header(2, 11, 1 /* program bits */, blockAt, block.size());
  return elf;
}

QByteArray ProgramAtRevision(int revision) {
  // Pads the revision to four digits: revision 12 gives "1.00.0012".
  const QString version = QStringLiteral("1.00.%1").arg(revision, 4, 10, QLatin1Char('0'));
  platform::VersionBlockLayout layout = LayoutWithVersion(version.toStdU16String());
  layout.fileVersion = {1, 0, 0, static_cast<std::uint16_t>(revision)};
  layout.productVersion = layout.fileVersion;
  return ElfWithVersionBlock(Block(layout));
}

// Returns an empty array when no version key has the signature within 8 bytes after it, or when
// the new version text would have a different length than the old one.
QByteArray SiblingAtRevision(const QString& name, int revision) {
  QByteArray program = ReadFile(BuiltProgram(name));
  // The fixed part of the block follows its key and padding: the key in UTF-16, then the
  // signature 0xFEEF04BD; the revision is the low word of the file and product versions'
  // second halves (at +12 and +20 from the signature).
  const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char*>(u"VS_VERSION_INFO"), 30);
  const QByteArray signature("\xBD\x04\xEF\xFE", 4);
  for (qsizetype at = program.indexOf(key); at >= 0; at = program.indexOf(key, at + 1)) {
    const qsizetype fixed = program.indexOf(signature, at + key.size());
    // Allows at most 8 bytes of terminator and padding between the key and the signature, so an
    // unrelated later signature is not taken.
    if (fixed < 0 || fixed > at + key.size() + 8) continue;
    const auto word = [&](qsizetype offset) {
      return static_cast<unsigned>(static_cast<unsigned char>(program[offset])) |
             static_cast<unsigned>(static_cast<unsigned char>(program[offset + 1])) << 8;
    };
    const unsigned major = word(fixed + 10);
    const unsigned minor = word(fixed + 8);
    const auto utf16 = [](const std::u16string& text) {
      return QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size() * 2));
    };
    // The version texts have a fixed width ("1.00.0002"): they are rewritten in place.
    const QByteArray oldText = utf16(platform::VersionText(major, minor, word(fixed + 12)));
    const QByteArray newText = utf16(platform::VersionText(major, minor, static_cast<unsigned>(revision)));
    // A length change would shift every later byte of the program, so such a revision is refused.
    if (oldText.size() != newText.size()) return {};
    // Only searches within 4096 bytes after the signature, so matching text elsewhere in the
    // program is left alone.
    for (qsizetype text = program.indexOf(oldText, fixed); text >= 0 && text < fixed + 4096;
         text = program.indexOf(oldText, text + 1)) {
      program.replace(text, newText.size(), newText);
    }
    put16(program, fixed + 12, static_cast<quint16>(revision));
    put16(program, fixed + 20, static_cast<quint16>(revision));
    return program;
  }
  return {};
}

QList<qint64> ProcessesRunning(const QString& path) {
  QList<qint64> found;
  // Each running process appears as a numeric folder; other entries fail toLongLong and are
  // skipped.
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    // Compares the exe link target as text, so `path` must be in the form the link reports; links
    // that cannot be read give an empty target and never match.
    if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == path) found << pid;
  }
  return found;
}

bool WriteFile(const QString& path, const QByteArray& content, bool executable) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // The result only tells whether every byte was written; the permission change below is applied
  // either way.
  const bool written = file.write(content) == content.size();
  file.close();
  if (executable) {
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
  }
  return written;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool CopyProgram(const QString& from, const QString& to) {
  // QFile::copy does not overwrite an existing file, so the target is removed first.
  QFile::remove(to);
  return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// ASSERT_TRUE only returns from this function, which is why SetUp wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void InstallBuiltPrograms(const QString& appFolder, const HttpServer& server) {
  for (const char* name : {"loftwing", "UpdateAgentV1.exe", "swapper.exe"}) {
    ASSERT_TRUE(CopyProgram(BuiltProgram(QLatin1String(name)), appFolder + QLatin1Char('/') + QLatin1String(name)));
    ASSERT_TRUE(server.copy(kUpdateFolder + QLatin1String(name), BuiltProgram(QLatin1String(name))));
  }
}

bool WaitUntilQuiet(const std::function<bool()>& quiet) {
  bool settled = false;
  // Each round waits for `quiet`, then needs it to hold at five checks 100 ms apart; a single
  // lapse starts another round, up to 20 rounds.
  for (int round = 0; round < 20 && !settled; ++round) {
    settled = WaitUntil(quiet, 120000);
    for (int i = 0; settled && i < 5; ++i) {
      QThread::msleep(100);
      settled = quiet();
    }
  }
  return settled;
}

QStringList LoggedBoxTexts(const QString& boxLog) {
  QStringList texts;
  for (const QByteArray& line : ReadFile(boxLog).split('\n')) {
    // A line that is not a JSON object, or that has no "text", yields an empty string rather than
    // being dropped; a missing log yields an empty list.
    if (!line.isEmpty()) texts << QJsonDocument::fromJson(line).object()[QStringLiteral("text")].toString();
  }
  return texts;
}

int RunMinisign(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(FindProgram(QStringLiteral("minisign")), arguments);
  if (!process.waitForFinished(60000)) return -1;
  // A crash counts as -1, like a start failure or a run that takes longer than 60 seconds.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool MakeMinisignKey(const QString& folder, const QString& name) {
  // -G generates a key pair, -W leaves it without a password, and -f overwrites an existing pair;
  // the file names are resolved in `folder`.
  return RunMinisign(folder, {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"),
                              name + QStringLiteral(".pub"), QStringLiteral("-s"), name + QStringLiteral(".key")}) == 0;
}

bool MinisignSign(const QString& folder, const QString& name, const QString& file, bool legacy) {
  QStringList arguments{QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"), name + QStringLiteral(".key"),
                        QStringLiteral("-m"), file};
  // -l selects the legacy signature, which is computed over the file itself rather than over its
  // hash.
  if (legacy) arguments << QStringLiteral("-l");
  return RunMinisign(folder, arguments) == 0;
}

// The address keeps port 0, so bind lets the kernel choose a free port, and getsockname reads back
// which one it chose.
int ListenOnLoopback(quint16* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On any failure the socket is closed and `port` is left unchanged; on success the caller owns
    // the returned descriptor.
    if (listener >= 0) ::close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

QByteArray ReadRequestHead(int socket) {
  QByteArray request;
  char buffer[4096];
  // Reads in chunks of up to 4096 bytes, so the result can include bytes sent after the blank
  // line.
  while (!request.contains("\r\n\r\n")) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, got);
  }
  return request;
}

void UpdateInstallation::SetUp() {
  ForgetUrlEncoding();
  // Without a running server the whole test is skipped rather than failed.
  if (!server.start()) GTEST_SKIP() << server.error().toStdString();
  ASSERT_NO_FATAL_FAILURE(InstallBuiltPrograms(user.appFolder(), server));
  // Publishes the build's own revision as the latest checker version, followed by CRLF.
  ASSERT_TRUE(server.put(kUpdateFolder + QStringLiteral("UpdateAgentV1_lastver.txt"),
                         QByteArray::number(build::kVersionRevision) + "\r\n"));
  // Keeps the installed program's bytes so tests can tell whether it was replaced.
  oldBuild = ReadFile(app("loftwing"));
  user.env().set("LOFTWING_UPDATE_URL", server.baseUrl());
  user.env().set("LOFTWING_MSGBOX_LOG", boxLog);
  // The sign-in is pointed at a loopback port chosen by FreeLoopbackPort, so it has no database to
  // reach.
  user.env().set("LOFTWING_DB_HOST", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
  user.env().set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
}

int UpdateInstallation::signIns() const {
  // What every start that reaches its sign-in shows here (no company database to sign in to).
  const QString signInReached = QStringLiteral("허용되지 않은 컴퓨터입니다.");
  int n = 0;
  // Matches by prefix, so a box that adds detail after the text still counts.
  for (const QString& box : boxes()) n += box.startsWith(signInReached) ? 1 : 0;
  return n;
}

QString MakePeFile(const QString& folder, const QString& name, const QString& resourceScript,
                   QString* error) {
  const QString windres = FindProgram(QStringLiteral("x86_64-w64-mingw32-windres"));
  const QString ld = FindProgram(QStringLiteral("x86_64-w64-mingw32-ld"));
  if (windres.isEmpty() || ld.isEmpty()) {
    *error = QStringLiteral("binutils-mingw-w64-x86-64 (windres, ld) is not installed");
    return {};
  }
  const QString rc = folder + QLatin1Char('/') + name + QStringLiteral(".rc");
  const QString object = folder + QLatin1Char('/') + name + QStringLiteral(".o");
  const QString exe = folder + QLatin1Char('/') + name;
  // The script is written as UTF-8, which matches code page 65001 given to windres below.
  WriteFile(rc, resourceScript.toUtf8());
  auto run = [&](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The tool's merged output becomes the error text when it times out or exits with a non-zero
    // code.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
      *error = program + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
      return false;
    }
    return true;
  };
  // --preprocessor=cat passes the script through with no C preprocessing; ld uses entry point 0
  // because the file only has to carry resources.
  if (!run(windres, {QStringLiteral("--preprocessor=cat"), QStringLiteral("-c"), QStringLiteral("65001"),
                     rc, QStringLiteral("-O"), QStringLiteral("coff"), QStringLiteral("-o"), object}) ||
      !run(ld, {QStringLiteral("-e"), QStringLiteral("0"), QStringLiteral("-o"), exe, object})) {
    return {};
  }
  return exe;
}

}  // namespace loftwing::test

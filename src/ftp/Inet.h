#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>

// A small internet-client layer over libcurl with the shape of the Windows one that the
// FTP module was designed against: opaque handles for the session, the connection and a
// search (0 means none), calls that answer with a handle or a flag, and an error number
// read afterwards with GetLastError, numbered as the Windows library numbers them so
// that operators see the numbers they know.
//
// A connection is one libcurl easy handle: it keeps one control connection from
// InternetConnect until InternetCloseHandle, and every call on it runs to its end
// before returning.
namespace loftwing::ftp::inet {

using HINTERNET = std::uintptr_t;

inline constexpr int kOpenTypeDirect = 1;  // no proxy
inline constexpr int kServiceFtp = 1;
inline constexpr quint32 kFlagNoCacheWrite = 0x04000000;
inline constexpr quint32 kFlagPassive = 0x08000000;
inline constexpr quint32 kFlagReload = 0x80000000;

// Error numbers.
inline constexpr quint32 kErrNotEnoughMemory = 8;
inline constexpr quint32 kErrTimeout = 12002;
inline constexpr quint32 kErrExtendedError = 12003;  // the server refused; see LastResponse
inline constexpr quint32 kErrInternalError = 12004;
inline constexpr quint32 kErrInvalidUrl = 12005;
inline constexpr quint32 kErrNameNotResolved = 12007;
inline constexpr quint32 kErrIncorrectPassword = 12014;
inline constexpr quint32 kErrLoginFailure = 12015;
inline constexpr quint32 kErrOperationCancelled = 12017;
inline constexpr quint32 kErrCannotConnect = 12029;
inline constexpr quint32 kErrConnectionAborted = 12030;
inline constexpr quint32 kErrConnectionReset = 12031;
// TLS ("ftp_tls"): the server's certificate names another host, chains to no trusted
// authority, or no protected connection could be made (the server offers no TLS).
inline constexpr quint32 kErrCertificateNameInvalid = 12038;
inline constexpr quint32 kErrInvalidCertificateAuthority = 12045;
inline constexpr quint32 kErrSecureChannel = 12157;
bool IsTlsError(quint32 error);
// The connection broke, went silent or could not be made: the server's state is unknown,
// as opposed to a server that answered with a refusal.
bool IsConnectionError(quint32 error);

// The error number of the latest failed call on this thread.
quint32 GetLastError();
// The server's latest final reply line ("550 ..."), for diagnostics.
QByteArray LastResponse();

// Starts a session. Only direct access (no proxy) is offered: proxy settings in the
// environment are ignored.
HINTERNET InternetOpen(const QByteArray& agent, int accessType, quint32 flags);

// Connects to an FTP server and logs in; 0 with GetLastError set when the name cannot be
// resolved, nothing answers, the login is refused or the server does not answer in time.
// `flags` with kFlagPassive chooses passive data connections, otherwise active ones.
HINTERNET InternetConnect(HINTERNET session, const QByteArray& server, quint16 port,
                          const QByteArray& user, const QByteArray& password, int service,
                          quint32 flags);

// Closes a handle; closing a session also closes the connections made in it. Closing a
// connection says goodbye to the server but waits a few seconds at most for its answer
// (calling the wait hook meanwhile), so a server that stopped answering cannot hold the
// caller for a whole time-out.
bool InternetCloseHandle(HINTERNET handle);

// The flags a connection was made with; 0 for anything else.
quint32 ConnectionFlags(HINTERNET connect);

// Every call that names a remote path refuses, before anything is sent, a path holding a
// control character (below 0x20, or 0x7F): the FTP protocol would take a line break in it
// as the end of the command and the rest as a command of its own. The call then fails
// with kErrInvalidUrl.

// Lists the names in a remote folder (absolute path), in the server's order. False when
// the server refuses the folder (for example because it does not exist) or the
// connection fails; an empty folder gives true and no names.
bool FtpListFolder(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names);

// Lists a folder as FtpListFolder does, telling a folder the server refused (missing, or
// not to be read) from a listing that failed (the data connection, a server that stopped
// answering, GetLastError says which). A listing is bounded: it fails after one time-out
// in all (kErrTimeout) or past 16 MiB (kErrNotEnoughMemory). Without `changeIntoFolder`
// the listing names the folder itself, a round trip less; some servers then answer for a
// missing folder with an empty listing, so the caller must know that it exists.
enum class ListResult { Listed, Refused, Failed };
ListResult FtpReadFolder(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names, bool changeIntoFolder);

// Looks up the entries of a remote folder that match a wildcard pattern ("*" and "?" in
// the last part of an absolute path). The folder is listed by name and the pattern is
// matched here, so every server answers alike; the server's order is kept. Answers a
// search handle and the first name, or 0 when nothing matches or the listing fails.
HINTERNET FtpFindFirstFile(HINTERNET connect, const QByteArray& pattern, QByteArray* firstName,
                           quint32 flags);

// The names (without folder) that a search found, in the server's order.
QList<QByteArray> FoundNames(HINTERNET find);

// Renames or moves a remote file (absolute paths). False when the server refuses; the
// connection stays open and usable either way.
bool FtpRenameFile(HINTERNET connect, const QByteArray& existingPath, const QByteArray& newPath);

// The size of a remote file as the server reports it (SIZE, in binary mode).
enum class SizeResult {
  Known,        // `size` holds it
  Unsupported,  // the server does not know the command
  Failed,       // the server answered otherwise (no such file) or the connection failed
};
SizeResult FtpGetFileSize(HINTERNET connect, const QByteArray& remotePath, qint64* size);

// Reads a small remote file whole; false when it cannot be read or holds more than
// `maxBytes`.
bool FtpGetFile(HINTERNET connect, const QByteArray& remotePath, QByteArray* content, qint64 maxBytes);

// Stores a remote file (absolute path) from a stream of bytes.
struct PutStream {
  // Fills up to `size` bytes and answers how many it filled: 0 at the end, -1 to abandon
  // the transfer (a local failure). Called only after the server has opened the file.
  std::function<qint64(char* buffer, qint64 size)> read;
  // Told how many bytes have reached the server so far; may be called often.
  std::function<void(qint64 sent)> sent;
  // Adds the bytes to the end of the remote file (APPE) instead of replacing it.
  bool append = false;
};
enum class PutResult {
  NotOpened,  // the server did not open the remote file; nothing was sent
  Failed,     // the transfer broke after the file was opened (partial file)
  Abandoned,  // `read` answered -1; the file was closed with what had been sent
  Completed,  // every byte was stored and the server confirmed it
};
PutResult FtpPutStream(HINTERNET connect, const QByteArray& remotePath, const PutStream& stream);

// Called now and then (at most every few tens of milliseconds) while a call waits for the
// network, so that a window can repaint itself. Answers the previous hook.
using WaitHook = std::function<void()>;
WaitHook SetWaitHook(WaitHook hook);

}  // namespace loftwing::ftp::inet

namespace loftwing::ftp::inet {

// The error number of the latest call on this connection: 0 when it succeeded (a refusal
// by the server counts as an answer here only for FtpCommand), else as GetLastError.
quint32 LastCallError(HINTERNET connect);

// Sends one command (a verb and its argument, no line break) and answers the server's
// final reply line in `reply`; `lines`, when given, receives every reply line, the
// intermediate ones of a multi-line reply (FEAT) included. False only when the
// connection failed; a refusal is a reply like any other.
bool FtpCommand(HINTERNET connect, const QByteArray& command, QByteArray* reply, QList<QByteArray>* lines = nullptr);

// Lists a remote folder with each entry's size (-1 for folders and where the listing
// does not tell), from one long listing (LIST) in the Unix "ls -l" form that FTP servers
// give; the server's order is kept. A listing in another form is read again by name only,
// sizes unknown. Refused, failed and bounded as FtpReadFolder.
ListResult FtpListFolderSizes(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names,
                              QList<qint64>* sizes, bool changeIntoFolder);

// Reads a remote file from byte `from` on, handing each piece to `sink` as it arrives;
// `sink` answers false to stop reading (the rest is not fetched).
enum class GetResult {
  Completed,  // every byte up to the end of the file was handed over
  Stopped,    // `sink` stopped the transfer
  Refused,    // the server would not send the file (no such file, no permission)
  Failed,     // the connection failed or the server stopped answering
};
GetResult FtpGetStream(HINTERNET connect, const QByteArray& remotePath, qint64 from,
                       const std::function<bool(const char* data, qint64 size)>& sink);

}  // namespace loftwing::ftp::inet

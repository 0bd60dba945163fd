#include "ftp/Inet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTime>
#include <QString>

#include <curl/curl.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Config.h"
#include "platform/SecretMask.h"
#include "platform/ConfigSecurity.h"

namespace loftwing::ftp::inet {

namespace {

struct Handle {
  virtual ~Handle() = default;
};

struct Session final : Handle {
  QByteArray agent;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One line of the protocol conversation of the current call.
struct Line {
  bool sent = false;  // a command we sent, or a reply line we received
  QByteArray text;
};

struct Connection final : Handle {
  HINTERNET session = 0;
  // The multi handle holds the control connection between calls; the easy handle is
  // added to it for each call.
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::unique_ptr<CURL, EasyDeleter> easy;
  QByteArray server;
  quint16 port = 0;
  QByteArray user;
  QByteArray password;
  quint32 flags = 0;
  platform::TlsSettings tls;  // "ftp_tls", "ftp_tls_ca"
  char errorBuffer[CURL_ERROR_SIZE] = {};
  QList<Line> transcript;
  // The transfer type the server was last told on this control connection ('A', 'I'), or
  // 0 when unknown (a new login starts over).
  char transferType = 0;
  // Progress of the current call.
  std::function<void(qint64)> sent;
  QElapsedTimer sinceWaitHook;
  // The control connection's socket after the latest call, while libcurl keeps it open.
  curl_socket_t control = CURL_SOCKET_BAD;
  quint32 lastCallError = 0;  // of the latest call, 0 when it succeeded
  // The server does not list a folder on the control connection in a form read here
  // (STAT with a path): folders are listed over a data connection.
  bool statUnusable = false;
};

struct Find final : Handle {
  QList<QByteArray> names;
};

std::map<HINTERNET, std::unique_ptr<Handle>>& handles() {
  static std::map<HINTERNET, std::unique_ptr<Handle>> all;
  return all;
}

thread_local quint32 lastError = 0;
thread_local QByteArray lastResponse;

WaitHook& waitHook() {
  static WaitHook hook;
  return hook;
}

HINTERNET adopt(std::unique_ptr<Handle> handle) {
  const auto id = reinterpret_cast<HINTERNET>(handle.get());
  handles()[id] = std::move(handle);
  return id;
}

template <typename T>
T* lookup(HINTERNET id) {
  const auto it = handles().find(id);
  return it == handles().end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

void fail(quint32 error) { lastError = error; }

// A line break inside a path would end the command early and turn the rest into a
// command of its own; no server path legitimately holds a control character.
bool hasControlCharacter(const QByteArray& text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool refuseUnsafe(std::initializer_list<const QByteArray*> paths) {
  for (const QByteArray* path : paths) {
    if (hasControlCharacter(*path)) {
      fail(kErrInvalidUrl);
      return true;
    }
  }
  return false;
}

// How long a connection attempt, a server reply or a stalled transfer may take before
// the call gives up (seconds); the site can shorten it for slow-failing networks.
long timeoutSeconds() { return platform::ConfigSeconds(QStringLiteral("ftp_timeout"), 60); }

// LOFTWING_FTP_TRACE=1 copies the protocol conversation (without the password) and
// libcurl's remarks to standard error, for diagnosing a server.
bool tracing() {
  static const bool on = qEnvironmentVariableIntValue("LOFTWING_FTP_TRACE") != 0;
  return on;
}

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* connection = static_cast<Connection*>(user);
  if (tracing() && type <= CURLINFO_HEADER_OUT) {
    QByteArray text(data, static_cast<qsizetype>(size));
    if (type == CURLINFO_HEADER_OUT && text.startsWith("PASS ")) text = "PASS ****\r\n";
    text = platform::MaskSecrets(QString::fromLatin1(text)).toLatin1();
    static const char* const marks[] = {"* ", "< ", "> "};
    std::fprintf(stderr, "%s %s%s", qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                 marks[type], text.constData());
  }
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  // A block may hold several lines.
  const QByteArray block(data, static_cast<qsizetype>(size));
  for (QByteArray line : block.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    connection->transcript.append({type == CURLINFO_HEADER_OUT, line});
  }
  return 0;
}

int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* connection = static_cast<Connection*>(user);
  if (connection->sent) connection->sent(static_cast<qint64>(ulnow));
  return 0;
}

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Percent-encodes a path of code-page bytes for a URL. The leading "/" is encoded too,
// so that the server takes the path as absolute and not relative to the login folder.
QByteArray urlPath(const QByteArray& absolutePath) {
  QByteArray path = absolutePath.startsWith('/') ? absolutePath : '/' + absolutePath;
  return "/%2F" + path.mid(1).toPercentEncoding("/");
}

QByteArray hostPart(const Connection& c) {
  QByteArray host = c.server;
  if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
  return host + ':' + QByteArray::number(c.port);
}

// Explicit TLS (AUTH TLS) on the control connection, with the data connections protected
// too (PBSZ 0, PROT P) and the control connection's TLS session reused on them, which
// servers such as vsftpd demand. Every call sets the same options, so libcurl keeps the
// one protected control connection.
void applyTls(Connection& c) {
  if (c.tls.mode == platform::TlsMode::Off) return;
  CURL* easy = c.easy.get();
  curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 1L);
  // Passive data connections only: libcurl 7.88 does not put TLS on a data connection the
  // server opens (active mode), so every transfer would fail.
  curl_easy_setopt(easy, CURLOPT_FTPPORT, nullptr);
  // At most TLS 1.2: with TLS 1.3, libcurl 7.88 closes an upload's data connection before
  // the server has read it all (vsftpd then answers 426 and keeps a cut file), in most
  // uploads of more than a few tens of KiB.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                   static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  if (c.tls.mode == platform::TlsMode::Prefer) {
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    return;
  }
  curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!c.tls.caFile.isEmpty()) curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(c.tls.caFile).constData());
}

// Clears the options of the previous call (the control connection stays) and sets the
// ones every call shares.
void prepare(Connection& c, const QByteArray& path) {
  CURL* easy = c.easy.get();
  curl_easy_reset(easy);
  c.transcript.clear();
  c.errorBuffer[0] = '\0';
  c.sent = nullptr;
  c.sinceWaitHook.start();
  const QByteArray url = "ftp://" + hostPart(c) + urlPath(path);
  curl_easy_setopt(easy, CURLOPT_URL, url.constData());
  curl_easy_setopt(easy, CURLOPT_USERNAME, c.user.constData());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, c.password.constData());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, c.errorBuffer);
  const long timeout = timeoutSeconds();
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
  curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
  if ((c.flags & kFlagPassive) == 0) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
  // PASV rather than EPSV: libcurl 7.88 often stalls a second before it connects an
  // EPSV data connection, which a run with many small transfers would feel.
  curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, debugCallback);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &c);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progressCallback);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &c);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
  applyTls(c);
}

bool isFinalReply(const QByteArray& line) {
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) &&
         std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' ');
}

// The final reply to the first command of the transcript that starts with `verb`, or an
// empty text when there was none.
QByteArray replyTo(const Connection& c, const QByteArray& verb) {
  bool found = false;
  for (const Line& line : c.transcript) {
    if (line.sent) {
      if (found) return {};
      found = line.text.startsWith(verb + ' ') || line.text == verb;
    } else if (found && isFinalReply(line.text)) {
      return line.text;
    }
  }
  return {};
}

void rememberLastReply(const Connection& c) {
  for (auto it = c.transcript.crbegin(); it != c.transcript.crend(); ++it) {
    if (!it->sent && isFinalReply(it->text)) {
      lastResponse = it->text;
      return;
    }
  }
}

quint32 errorNumber(const Connection& c, CURLcode code) {
  long osErrno = 0;
  curl_easy_getinfo(c.easy.get(), CURLINFO_OS_ERRNO, &osErrno);
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kErrNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kErrCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT: return kErrTimeout;
    case CURLE_LOGIN_DENIED:
      // A refused password, or a login refused before any password was asked for.
      return replyTo(c, "PASS").startsWith("530") ? kErrIncorrectPassword : kErrLoginFailure;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return osErrno == ECONNRESET ? kErrConnectionReset : kErrConnectionAborted;
    case CURLE_ABORTED_BY_CALLBACK: return kErrOperationCancelled;
    case CURLE_URL_MALFORMAT: return kErrInvalidUrl;
    case CURLE_OUT_OF_MEMORY: return kErrNotEnoughMemory;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_WEIRD_SERVER_REPLY: return kErrExtendedError;
    case CURLE_PEER_FAILED_VERIFICATION:
      // The certificate chains to no trusted authority, or names another host.
      return std::strstr(c.errorBuffer, "subject name") || std::strstr(c.errorBuffer, "does not match")
                 ? kErrCertificateNameInvalid
                 : kErrInvalidCertificateAuthority;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR: return kErrSecureChannel;
    default: return kErrInternalError;
  }
}

// Follows the transfer type through the conversation, so that a call needing binary mode
// says TYPE I only when the session is not in it already.
void trackTransferType(Connection& c) {
  for (const Line& line : c.transcript) {
    if (!line.sent) continue;
    if (line.text.startsWith("USER ")) c.transferType = 0;
    if (line.text.startsWith("TYPE ") && line.text.size() > 5) c.transferType = line.text[5];
  }
}

// Runs the prepared call to its end. The loop waits at most a few milliseconds at a
// time: libcurl 7.88 does not always wake up when a new data connection is ready, and
// easy_perform then sleeps a whole second before every such transfer.
CURLcode runToEnd(Connection& c) {
  CURLM* multi = c.multi.get();
  CURL* easy = c.easy.get();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) {
      curl_socket_t control = CURL_SOCKET_BAD;
      if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &control) != CURLE_OK) control = CURL_SOCKET_BAD;
      c.control = control;
      break;
    }
    long timeout = -1;
    curl_multi_timeout(multi, &timeout);
    curl_multi_poll(multi, nullptr, 0, timeout >= 0 && timeout < 5 ? static_cast<int>(timeout) : 5, nullptr);
    if (waitHook() && c.sinceWaitHook.elapsed() >= 30) {
      c.sinceWaitHook.restart();
      waitHook()();
    }
  }
  curl_multi_remove_handle(multi, easy);
  trackTransferType(c);
  // A failed call may have dropped the connection; the next login starts in text mode.
  if (result != CURLE_OK) c.transferType = 0;
  return result;
}

CURLcode perform(Connection& c) {
  const CURLcode code = runToEnd(c);
  rememberLastReply(c);
  c.lastCallError = code == CURLE_OK ? 0 : errorNumber(c, code);
  if (code != CURLE_OK) fail(c.lastCallError);
  return code;
}

// libcurl says goodbye (QUIT) when it drops a connection and waits for the answer as
// long as for any reply, with nothing painting the window. Saying it here bounds that
// wait to a few seconds and keeps the wait hook running; the socket is then shut, so
// libcurl's own goodbye fails at once instead of waiting again.
void sayGoodbye(Connection& c) {
  if (c.control == CURL_SOCKET_BAD) return;
  // A plain "QUIT" on a protected connection would be garbage to the server: the socket
  // is only shut, which ends the session as surely.
  if (c.tls.mode != platform::TlsMode::Off) {
    ::shutdown(c.control, SHUT_RDWR);
    c.control = CURL_SOCKET_BAD;
    return;
  }
  constexpr qint64 kGoodbyeMs = 3000;
  static const char quit[] = "QUIT\r\n";
  if (::send(c.control, quit, sizeof quit - 1, MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kGoodbyeMs) {
      pollfd answer{c.control, POLLIN, 0};
      if (::poll(&answer, 1, 30) != 0) break;  // the answer, the end, or an error
      if (waitHook()) waitHook()();
    }
  }
  ::shutdown(c.control, SHUT_RDWR);
  c.control = CURL_SOCKET_BAD;
}

void closeHandle(HINTERNET id) {
  auto& all = handles();
  const auto it = all.find(id);
  if (it == all.end()) return;
  if (auto* connection = dynamic_cast<Connection*>(it->second.get())) sayGoodbye(*connection);
  if (dynamic_cast<Session*>(it->second.get())) {
    // A session takes its connections with it.
    for (auto child = all.begin(); child != all.end();) {
      auto* connection = dynamic_cast<Connection*>(child->second.get());
      if (connection && connection->session == id) {
        sayGoodbye(*connection);
        child = all.erase(child);
      } else {
        child = std::next(child);
      }
    }
  }
  all.erase(id);
}

// Wildcard matching on code-page bytes: "*" any run, "?" one byte, case as the server
// keeps it.
bool wildcardMatch(const QByteArray& pattern, const QByteArray& name) {
  qsizetype p = 0, n = 0, star = -1, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star >= 0) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A listing is kept up to this size: a server that never ends one must not fill memory.
// Names of some 30 bytes give room for a few hundred thousand entries.
constexpr qsizetype kListingLimit = 16 << 20;

size_t collectListing(char* data, size_t size, size_t count, void* user) {
  auto* listing = static_cast<QByteArray*>(user);
  const auto length = static_cast<qsizetype>(size * count);
  if (listing->size() + length > kListingLimit) return 0;  // ends the transfer as failed
  listing->append(data, length);
  return size * count;
}

// A body kept only up to a limit: libcurl 7.88 refuses an oversized file only when the
// server announces its size, so a server that does not would otherwise fill memory.
struct BoundedBody {
  QByteArray bytes;
  qint64 limit = 0;
};

size_t collectBounded(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<BoundedBody*>(user);
  const auto length = static_cast<qsizetype>(size * count);
  if (body->bytes.size() + length > body->limit) return 0;  // ends the transfer as failed
  body->bytes.append(data, length);
  return size * count;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CommandList = std::unique_ptr<curl_slist, SlistDeleter>;

// The commands a call sends before its transfer (CURLOPT_QUOTE); null, with
// kErrNotEnoughMemory, when the list cannot be made.
CommandList commandList(const QList<QByteArray>& commands) {
  CommandList list;
  for (const QByteArray& command : commands) {
    // Appending returns the head of the list, or null (the list left as it was).
    curl_slist* head = curl_slist_append(list.get(), command.constData());
    if (!head) {
      fail(kErrNotEnoughMemory);
      return {};
    }
    if (!list) list.reset(head);
  }
  return list;
}

struct PutState {
  const PutStream* stream = nullptr;
  bool abandoned = false;
};

size_t readForPut(char* buffer, size_t size, size_t count, void* user) {
  auto* state = static_cast<PutState*>(user);
  const qint64 filled = state->stream->read(buffer, static_cast<qint64>(size * count));
  if (filled < 0) {
    // Ending the stream here instead of aborting keeps the control connection: the server
    // closes the (partial) file as usual and the caller reports the local failure.
    state->abandoned = true;
    return 0;
  }
  return static_cast<size_t>(filled);
}

}  // namespace

quint32 GetLastError() { return lastError; }

bool IsTlsError(quint32 error) {
  return error == kErrCertificateNameInvalid || error == kErrInvalidCertificateAuthority || error == kErrSecureChannel;
}

bool IsConnectionError(quint32 error) {
  return error == kErrTimeout || error == kErrConnectionAborted || error == kErrConnectionReset ||
         error == kErrCannotConnect;
}

QByteArray LastResponse() { return lastResponse; }

HINTERNET InternetOpen(const QByteArray& agent, int accessType, quint32) {
  static std::once_flag once;
  static CURLcode globalInit = CURLE_OK;
  std::call_once(once, [] { globalInit = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (globalInit != CURLE_OK) {
    fail(kErrInternalError);
    return 0;
  }
  if (accessType != kOpenTypeDirect) {
    fail(kErrInvalidUrl);  // proxies are not offered
    return 0;
  }
  auto session = std::make_unique<Session>();
  session->agent = agent;
  return adopt(std::move(session));
}

HINTERNET InternetConnect(HINTERNET session, const QByteArray& server, quint16 port,
                          const QByteArray& user, const QByteArray& password, int service,
                          quint32 flags) {
  if (!lookup<Session>(session) || service != kServiceFtp) {
    fail(kErrInternalError);
    return 0;
  }
  if (server.isEmpty()) {
    fail(kErrNameNotResolved);
    return 0;
  }
  auto connection = std::make_unique<Connection>();
  connection->multi.reset(curl_multi_init());
  connection->easy.reset(curl_easy_init());
  if (!connection->multi || !connection->easy) {
    fail(kErrNotEnoughMemory);
    return 0;
  }
  connection->session = session;
  connection->server = server;
  connection->port = port == 0 ? 21 : port;
  connection->user = user;
  connection->password = password;
  platform::AddSecret(QString::fromLatin1(password));  // never in a message or a trace
  connection->flags = flags;
  connection->tls = platform::ConfigTls(QStringLiteral("ftp"));

  // Log in now without a transfer, so that a wrong password or an unreachable server
  // shows here and not at the first upload; the control connection stays open.
  prepare(*connection, "/");
  curl_easy_setopt(connection->easy.get(), CURLOPT_NOBODY, 1L);
  if (perform(*connection) != CURLE_OK) return 0;
  return adopt(std::move(connection));
}

bool InternetCloseHandle(HINTERNET handle) {
  if (!handles().count(handle)) {
    fail(6);  // invalid handle
    return false;
  }
  closeHandle(handle);
  return true;
}

quint32 ConnectionFlags(HINTERNET connect) {
  const Connection* connection = lookup<Connection>(connect);
  return connection ? connection->flags : 0;
}

bool FtpListFolder(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names) {
  return FtpReadFolder(connect, folder, names, true) == ListResult::Listed;
}

namespace {

// One listing of `folder` into `listing`: by name (NLST) or in the long form (LIST). The
// refusal of the folder itself is told from a listing that failed; either way the
// listing is bounded by one time-out in all and by kListingLimit.
ListResult readListing(HINTERNET connect, const QByteArray& folder, bool longForm, bool changeIntoFolder,
                       QByteArray* listing) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return ListResult::Failed;
  }
  if (refuseUnsafe({&folder})) return ListResult::Failed;
  listing->clear();
  prepare(*c, folder.endsWith('/') ? folder : folder + '/');
  // Changing into the folder first makes a missing folder a refusal: some servers answer
  // a listing of a missing folder with an empty one.
  if (changeIntoFolder) {
    curl_easy_setopt(c->easy.get(), CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  }
  curl_easy_setopt(c->easy.get(), CURLOPT_DIRLISTONLY, longForm ? 0L : 1L);
  curl_easy_setopt(c->easy.get(), CURLOPT_WRITEFUNCTION, collectListing);
  curl_easy_setopt(c->easy.get(), CURLOPT_WRITEDATA, listing);
  // A listing that trickles in keeps the stall guard quiet: it gets one time-out in all.
  curl_easy_setopt(c->easy.get(), CURLOPT_TIMEOUT, timeoutSeconds());
  const CURLcode code = perform(*c);
  if (code == CURLE_WRITE_ERROR) fail(kErrNotEnoughMemory);  // longer than kListingLimit
  if (code != CURLE_OK) {
    // The server's refusal of the folder itself (550 to CWD or to the listing), as opposed
    // to a data connection or a server that failed.
    const QByteArray cwd = replyTo(*c, "CWD");
    const QByteArray list = replyTo(*c, longForm ? "LIST" : "NLST");
    const bool refused = (code == CURLE_REMOTE_ACCESS_DENIED && (cwd.startsWith('5') || cwd.startsWith('4'))) ||
                         (code == CURLE_FTP_COULDNT_RETR_FILE && list.startsWith("55"));
    return refused ? ListResult::Refused : ListResult::Failed;
  }
  return ListResult::Listed;
}

}  // namespace

namespace {

enum class StatOutcome { Listed, Unusable, Failed };
StatOutcome statListing(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names, QList<qint64>* sizes);

}  // namespace

ListResult FtpReadFolder(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names, bool changeIntoFolder) {
  if (!changeIntoFolder) {
    QList<qint64> sizes;
    const StatOutcome outcome = statListing(connect, folder, names, &sizes);
    if (outcome != StatOutcome::Unusable) return outcome == StatOutcome::Listed ? ListResult::Listed : ListResult::Failed;
  }
  QByteArray listing;
  const ListResult result = readListing(connect, folder, false, changeIntoFolder, &listing);
  if (result != ListResult::Listed) return result;
  names->clear();
  for (QByteArray entry : listing.split('\n')) {
    if (entry.endsWith('\r')) entry.chop(1);
    // Some servers answer a listing of a folder with the folder in front of each name.
    entry = entry.mid(entry.lastIndexOf('/') + 1);
    if (entry.isEmpty() || entry == "." || entry == "..") continue;
    names->append(entry);
  }
  return ListResult::Listed;
}

HINTERNET FtpFindFirstFile(HINTERNET connect, const QByteArray& pattern, QByteArray* firstName,
                           quint32) {
  const qsizetype slash = pattern.lastIndexOf('/');
  const QByteArray folder = slash <= 0 ? QByteArray("/") : pattern.left(slash);
  const QByteArray namePattern = pattern.mid(slash + 1);
  if (refuseUnsafe({&pattern})) return 0;
  QList<QByteArray> listed;
  if (!FtpListFolder(connect, folder, &listed)) return 0;

  auto find = std::make_unique<Find>();
  for (const QByteArray& entry : listed) {
    if (wildcardMatch(namePattern, entry)) find->names.append(entry);
  }
  if (find->names.isEmpty()) {
    fail(18);  // no more files
    return 0;
  }
  if (firstName) *firstName = find->names.first();
  return adopt(std::move(find));
}

QList<QByteArray> FoundNames(HINTERNET find) {
  const Find* f = lookup<Find>(find);
  return f ? f->names : QList<QByteArray>{};
}

bool FtpRenameFile(HINTERNET connect, const QByteArray& existingPath, const QByteArray& newPath) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return false;
  }
  if (refuseUnsafe({&existingPath, &newPath})) return false;
  // The "*" keeps a refused command from failing the call, which would make libcurl drop
  // the control connection; the server's answers are read from the conversation instead.
  const CommandList commands = commandList({"*RNFR " + existingPath, "*RNTO " + newPath});
  if (!commands) return false;
  prepare(*c, "/");
  curl_easy_setopt(c->easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c->easy.get(), CURLOPT_QUOTE, commands.get());
  if (perform(*c) != CURLE_OK) return false;
  const QByteArray from = replyTo(*c, "RNFR");
  const QByteArray to = replyTo(*c, "RNTO");
  if (from.startsWith('3') && to.startsWith('2')) return true;
  // The reply that refused: RNFR's when the server would not take the old name.
  lastResponse = from.startsWith('3') ? to : from;
  fail(kErrExtendedError);
  return false;
}

PutResult FtpPutStream(HINTERNET connect, const QByteArray& remotePath, const PutStream& stream) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return PutResult::NotOpened;
  }
  if (refuseUnsafe({&remotePath})) return PutResult::NotOpened;
  PutState state{&stream, false};
  prepare(*c, remotePath);
  CURL* easy = c->easy.get();
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  if (stream.append) curl_easy_setopt(easy, CURLOPT_APPEND, 1L);
  // Large reads keep the transfer close to the speed of the network.
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 2048L * 1024L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, readForPut);
  curl_easy_setopt(easy, CURLOPT_READDATA, &state);
  c->sent = stream.sent;
  const CURLcode code = perform(*c);
  c->sent = nullptr;
  if (state.abandoned) return PutResult::Abandoned;
  if (code == CURLE_OK) return PutResult::Completed;
  // The file counts as opened once the server has answered the store command with a
  // preliminary reply (it creates or truncates the file at that point).
  return replyTo(*c, stream.append ? "APPE" : "STOR").startsWith('1') ? PutResult::Failed : PutResult::NotOpened;
}

SizeResult FtpGetFileSize(HINTERNET connect, const QByteArray& remotePath, qint64* size) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return SizeResult::Failed;
  }
  if (refuseUnsafe({&remotePath})) return SizeResult::Failed;
  // Sizes in text mode may count line ends differently, or be refused; one TYPE I serves
  // the whole session.
  QList<QByteArray> quoted{"*SIZE " + remotePath};
  if (c->transferType != 'I') quoted.prepend("*TYPE I");
  const CommandList commands = commandList(quoted);
  if (!commands) return SizeResult::Failed;
  prepare(*c, "/");
  curl_easy_setopt(c->easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c->easy.get(), CURLOPT_QUOTE, commands.get());
  if (perform(*c) != CURLE_OK) return SizeResult::Failed;
  const QByteArray reply = replyTo(*c, "SIZE");
  if (reply.startsWith("213 ")) {
    bool ok = false;
    const qint64 value = reply.mid(4).trimmed().toLongLong(&ok);
    if (ok && value >= 0) {
      *size = value;
      return SizeResult::Known;
    }
  }
  lastResponse = reply;
  fail(kErrExtendedError);
  // 500 (unknown command), 502 (not implemented), 504 (not for this parameter).
  return reply.startsWith("500") || reply.startsWith("502") ? SizeResult::Unsupported : SizeResult::Failed;
}

bool FtpGetFile(HINTERNET connect, const QByteArray& remotePath, QByteArray* content, qint64 maxBytes) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return false;
  }
  if (refuseUnsafe({&remotePath})) return false;
  BoundedBody received{{}, maxBytes};
  prepare(*c, remotePath);
  curl_easy_setopt(c->easy.get(), CURLOPT_WRITEFUNCTION, collectBounded);
  curl_easy_setopt(c->easy.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c->easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  // RETR at once, without asking for the size first: the body's limit guards memory.
  curl_easy_setopt(c->easy.get(), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  if (perform(*c) != CURLE_OK) return false;
  *content = received.bytes;
  return true;
}

namespace {

struct GetState {
  const std::function<bool(const char*, qint64)>* sink = nullptr;
  bool stopped = false;
};

size_t forwardForGet(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<GetState*>(user);
  if (!(*state->sink)(data, static_cast<qint64>(size * count))) {
    state->stopped = true;
    return 0;  // ends the transfer; libcurl drops the connection and the next call logs in again
  }
  return size * count;
}

}  // namespace

namespace {

// One line of a Unix-style long listing: "-rw-r--r-- 1 owner group 1234 Dec 13 05:00 name"
// (the group may be missing). False for anything else.
bool parseLongLine(const QByteArray& line, QByteArray* name, qint64* size) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (line.size() < 10 || !QByteArray("-dlbcps").contains(line[0])) return false;
  // The fields and where each starts, so that a name keeps its own blanks.
  QList<QByteArray> fields;
  QList<qsizetype> starts;
  for (qsizetype i = 0; i < line.size();) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    const qsizetype start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    fields << line.mid(start, i - start);
    starts << start;
  }
  for (qsizetype m = 3; m + 3 < fields.size(); ++m) {
    if (!std::any_of(std::begin(months), std::end(months), [&](const char* month) { return fields[m] == month; })) continue;
    bool ok = false;
    const qint64 value = fields[m - 1].toLongLong(&ok);
    if (!ok) return false;
    QByteArray entry = line.mid(starts[m + 3]);
    if (line[0] == 'l') entry = entry.left(entry.indexOf(" -> ") < 0 ? entry.size() : entry.indexOf(" -> "));
    *name = entry.mid(entry.lastIndexOf('/') + 1);
    *size = line[0] == '-' ? value : -1;
    return true;
  }
  return false;
}


// libcurl 7.88 fails a call whose replies pass 300 KiB in all; a listing on the control
// connection stops below that, so that its end is ours to handle.
constexpr qsizetype kReplyLimit = 256 << 10;

// The reply lines of a call, kept up to kReplyLimit in all: the continuation lines of the
// latest multi-line reply and its final line.
struct ReplyLines {
  QList<QByteArray> current;
  QList<QByteArray> block;
  QByteArray final;
  qsizetype bytes = 0;
  bool tooLong = false;
};

size_t collectReplyLines(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<ReplyLines*>(user);
  const auto length = static_cast<qsizetype>(size * count);
  reply->bytes += length;
  if (reply->bytes > kReplyLimit) {
    reply->tooLong = true;
    return 0;  // ends the call
  }
  // libcurl hands over one line at a time; a block is split all the same.
  QList<QByteArray> lines = QByteArray(data, length).split('\n');
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    if (isFinalReply(line)) {
      reply->block = std::exchange(reply->current, {});
      reply->final = line.trimmed();  // as the conversation keeps it
    } else {
      reply->current.append(line);
    }
  }
  return size * count;
}

// Lists a folder on the control connection: "STAT <folder>" answers the long listing as a
// multi-line reply, with no data connection, transfer type or extra command, which saves
// three or four round trips per listing. Unusable (the caller lists over a data
// connection) when the server refuses the command or answers in another form; a server
// found so is not asked again. An empty answer proves nothing (a server may answer a
// missing folder, or ignore the path, that way): the caller lists the usual way then. So
// does a listing longer than kReplyLimit, after a new login: the control connection is
// cut in the middle of the reply. Failed when the connection broke or the reply did not
// end within one time-out, as a listing over a data connection would.
StatOutcome statListing(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names, QList<qint64>* sizes) {
  Connection* c = lookup<Connection>(connect);
  // Servers take wildcards, a leading "-" (options) or a "~" in the argument as more than
  // a path; such a folder is listed the usual way.
  if (!c || c->statUnusable || !folder.startsWith('/') || hasControlCharacter(folder) ||
      std::any_of(folder.begin(), folder.end(), [](char ch) { return QByteArray("*?[]{}~\\").contains(ch); })) {
    return StatOutcome::Unusable;
  }
  const CommandList commands = commandList({"*STAT " + folder});
  if (!commands) return StatOutcome::Failed;
  ReplyLines reply;
  prepare(*c, "/");
  curl_easy_setopt(c->easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c->easy.get(), CURLOPT_QUOTE, commands.get());
  curl_easy_setopt(c->easy.get(), CURLOPT_HEADERFUNCTION, collectReplyLines);
  curl_easy_setopt(c->easy.get(), CURLOPT_HEADERDATA, &reply);
  // A reply that trickles in gets one time-out in all, as a listing does.
  curl_easy_setopt(c->easy.get(), CURLOPT_TIMEOUT, timeoutSeconds());
  const CURLcode code = perform(*c);
  if (reply.tooLong) {
    c->statUnusable = true;
    return StatOutcome::Unusable;
  }
  if (code != CURLE_OK) return StatOutcome::Failed;
  const QByteArray final = replyTo(*c, "STAT");
  if (!final.startsWith("21") || reply.final != final) {
    // 500 (unknown), 501 (arguments not taken), 502 (not implemented), 504 (not for a
    // path). Any other refusal (550: no such folder on some servers) is left for the
    // usual listing to tell.
    c->statUnusable = final.startsWith("500") || final.startsWith("501") || final.startsWith("502") || final.startsWith("504");
    return StatOutcome::Unusable;
  }
  // The first line opens the reply ("213-Status follows:"). Some servers put the reply
  // code, or a blank, in front of each listing line.
  const QByteArray prefix = final.left(3) + '-';
  QList<QByteArray> found;
  QList<qint64> foundSizes;
  bool anyLine = false;
  for (qsizetype i = 1; i < reply.block.size(); ++i) {
    QByteArray line = reply.block[i];
    if (line.startsWith(prefix)) line = line.mid(prefix.size());
    if (line.startsWith(' ')) line = line.mid(1);
    if (line.isEmpty() || line.startsWith("total ")) continue;
    QByteArray name;
    qint64 size = -1;
    if (!parseLongLine(line, &name, &size)) {
      c->statUnusable = true;
      return StatOutcome::Unusable;
    }
    anyLine = true;
    if (name.isEmpty() || name == "." || name == "..") continue;
    found << name;
    foundSizes << size;
  }
  if (reply.block.isEmpty() || !reply.block[0].startsWith(prefix) || !anyLine) return StatOutcome::Unusable;
  *names = found;
  *sizes = foundSizes;
  return StatOutcome::Listed;
}

}  // namespace

ListResult FtpListFolderSizes(HINTERNET connect, const QByteArray& folder, QList<QByteArray>* names,
                              QList<qint64>* sizes, bool changeIntoFolder) {
  if (!changeIntoFolder) {
    const StatOutcome outcome = statListing(connect, folder, names, sizes);
    if (outcome != StatOutcome::Unusable) return outcome == StatOutcome::Listed ? ListResult::Listed : ListResult::Failed;
  }
  QByteArray listing;
  const ListResult result = readListing(connect, folder, true, changeIntoFolder, &listing);
  if (result != ListResult::Listed) return result;
  QList<QByteArray> found;
  QList<qint64> foundSizes;
  for (QByteArray line : listing.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith("total ")) continue;
    QByteArray name;
    qint64 size = -1;
    if (!parseLongLine(line, &name, &size)) {
      // Not the usual form: names only, from a listing by name. The folder has just been
      // listed, so it is known to exist.
      const ListResult byName = FtpReadFolder(connect, folder, names, false);
      if (byName != ListResult::Listed) return byName;
      sizes->clear();
      for (qsizetype i = 0; i < names->size(); ++i) sizes->append(-1);
      return ListResult::Listed;
    }
    if (name.isEmpty() || name == "." || name == "..") continue;
    found << name;
    foundSizes << size;
  }
  *names = found;
  *sizes = foundSizes;
  return ListResult::Listed;
}

quint32 LastCallError(HINTERNET connect) {
  const Connection* c = lookup<Connection>(connect);
  return c ? c->lastCallError : kErrInternalError;
}

bool FtpCommand(HINTERNET connect, const QByteArray& command, QByteArray* reply, QList<QByteArray>* lines) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return false;
  }
  if (refuseUnsafe({&command})) return false;
  // The "*" keeps a refusal from failing the call (and libcurl from dropping the control
  // connection); the answer is read from the conversation.
  const CommandList commands = commandList({'*' + command});
  if (!commands) return false;
  prepare(*c, "/");
  curl_easy_setopt(c->easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c->easy.get(), CURLOPT_QUOTE, commands.get());
  if (perform(*c) != CURLE_OK) return false;
  const qsizetype space = command.indexOf(' ');
  const QByteArray verb = space < 0 ? command : command.left(space);
  *reply = replyTo(*c, verb);
  if (lines) {
    lines->clear();
    bool found = false;
    for (const Line& line : c->transcript) {
      if (line.sent) {
        if (found) break;
        found = line.text.startsWith(verb + ' ') || line.text == verb;
      } else if (found) {
        lines->append(line.text);
      }
    }
  }
  lastResponse = *reply;
  return true;
}

GetResult FtpGetStream(HINTERNET connect, const QByteArray& remotePath, qint64 from,
                       const std::function<bool(const char* data, qint64 size)>& sink) {
  Connection* c = lookup<Connection>(connect);
  if (!c) {
    fail(kErrInternalError);
    return GetResult::Failed;
  }
  if (refuseUnsafe({&remotePath})) return GetResult::Refused;
  GetState state{&sink, false};
  prepare(*c, remotePath);
  CURL* easy = c->easy.get();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, forwardForGet);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  if (from > 0) {
    curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(from));
  } else {
    // The caller knows the size already (or reads to the end regardless): no SIZE first.
    // (libcurl would leave out REST too, hence only from the beginning.)
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  }
  const CURLcode code = perform(*c);
  if (state.stopped) return GetResult::Stopped;
  if (code == CURLE_OK) return GetResult::Completed;
  const quint32 error = GetLastError();
  if (from > 0 && error == kErrExtendedError) {
    // A server keeps a REST offset until the next transfer: after a refused RETR the
    // next store would start at that offset.
    QByteArray reply;
    FtpCommand(connect, "REST 0", &reply);
    fail(error);
  }
  return IsConnectionError(error) ? GetResult::Failed : GetResult::Refused;
}

WaitHook SetWaitHook(WaitHook hook) { return std::exchange(waitHook(), std::move(hook)); }

}  // namespace loftwing::ftp::inet

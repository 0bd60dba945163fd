#include "update/modAutoUpdateV1_Download.h"

#include <QFile>
#include <QSaveFile>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Config.h"

namespace loftwing {

namespace {

constexpr int kReadLength = 20;
constexpr long kLowSpeedBytes = 1024;
constexpr char kAgent[] = "VB OpenUrl";

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

CurlHandle newHandle(const QByteArray& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
  // Only the web: a configured address must not turn into a file or another protocol.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An address reached over HTTPS is never redirected to plain HTTP.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, url.startsWith("https:") ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // An unreachable server fails after about a minute; a server that sends less than
  // 1 KiB/s over the whole window is given up, so that a dripping body cannot hold
  // start-up for hours.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(UpdateStallSeconds()));
  // Certificates are always checked; a site with its own authority names it.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const QString caFile = platform::ConfigValue(QStringLiteral("update_ca_file")).trimmed();
  if (!caFile.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(platform::ExpandHome(caFile)).constData());
  }
  return handle;
}

struct ReadState {
  QByteArray bytes;
  qsizetype limit = kReadLength;  // body bytes wanted, after a byte order mark
};

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

size_t collectBeginning(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ReadState*>(user);
  const size_t length = size * count;
  // Three bytes more than wanted, so that a UTF-8 byte order mark can be dropped later.
  const qsizetype room = state->limit + kUtf8Mark.size() - state->bytes.size();
  state->bytes.append(data, std::min<qsizetype>(room, static_cast<qsizetype>(length)));
  // Enough read: stop the transfer (the caller treats this as the end of the read).
  return state->bytes.size() >= state->limit + kUtf8Mark.size() ? 0 : length;
}

// The body's text without a UTF-8 byte order mark, cut to the limit.
QByteArray withoutMark(const ReadState& state) {
  QByteArray bytes = state.bytes;
  if (bytes.startsWith(kUtf8Mark)) bytes.remove(0, kUtf8Mark.size());
  return bytes.left(state.limit);
}

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
  auto* file = static_cast<QSaveFile*>(user);
  const size_t length = size * count;
  return file->write(data, static_cast<qint64>(length)) == static_cast<qint64>(length) ? length : 0;
}

void makeExecutable(const QString& path) {
  QFile::Permissions permissions = QFile::permissions(path);
  if (permissions & QFile::ReadOwner) permissions |= QFile::ExeOwner;
  if (permissions & QFile::ReadGroup) permissions |= QFile::ExeGroup;
  if (permissions & QFile::ReadOther) permissions |= QFile::ExeOther;
  QFile::setPermissions(path, permissions);
}

}  // namespace

QString UpdateServerFolder() {
  QString base = platform::ConfigValue(QStringLiteral("update_url")).trimmed();
  if (base.isEmpty()) return {};
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (!base.contains(QLatin1String("://"))) base.prepend(QStringLiteral("http://"));
  return base + QStringLiteral("/download/자동업데이트_v1/");
}

namespace {

bool travelsAsIs(unsigned char byte) {
  return byte > 0x20 && byte < 0x7F && byte != '"' && byte != '<' && byte != '>' && byte != '\\' &&
         byte != '^' && byte != '`' && byte != '{' && byte != '|' && byte != '}';
}

void appendEscaped(QByteArray& wire, unsigned char byte) {
  static const char hex[] = "0123456789ABCDEF";
  wire += '%';
  wire += hex[byte >> 4];
  wire += hex[byte & 0x0F];
}

// The form that reached the server in this start, once one has.
std::optional<UrlEncoding>& keptEncoding() {
  static std::optional<UrlEncoding> kept;
  return kept;
}

// Runs `request` with the URL in the ANSI code page first and, when the server does not
// know that path (404, or 400 from servers that refuse bytes which are not UTF-8 in a
// path), once more in UTF-8; the form that got another answer is kept for later
// requests. `request` returns the HTTP status it got (0: no answer).
long withEncodings(const QString& url, const std::function<long(const QByteArray& wire)>& request) {
  const QByteArray ansi = WireUrl(url, UrlEncoding::Ansi);
  const QByteArray utf8 = WireUrl(url, UrlEncoding::Utf8);
  if (ansi == utf8) return request(ansi);
  if (const std::optional<UrlEncoding> kept = keptEncoding()) {
    return request(*kept == UrlEncoding::Ansi ? ansi : utf8);
  }
  const auto unknownPath = [](long status) { return status == 404 || status == 400; };
  long status = request(ansi);
  UrlEncoding used = UrlEncoding::Ansi;
  if (unknownPath(status)) {
    status = request(utf8);
    used = UrlEncoding::Utf8;
  }
  if (status != 0 && !unknownPath(status)) keptEncoding() = used;
  return status;
}

}  // namespace

QByteArray WireUrl(const QString& url, UrlEncoding encoding) {
  QByteArray wire;
  for (qsizetype i = 0; i < url.size(); ++i) {
    const QChar c = url[i];
    if (c.unicode() < 0x80) {
      const auto byte = static_cast<unsigned char>(c.unicode());
      if (travelsAsIs(byte)) {
        wire += static_cast<char>(byte);
      } else {
        appendEscaped(wire, byte);
      }
      continue;
    }
    // One character at a time, a surrogate pair as one.
    const qsizetype length = c.isHighSurrogate() && i + 1 < url.size() ? 2 : 1;
    const QStringView character(url.constData() + i, length);
    i += length - 1;
    QByteArray bytes = encoding == UrlEncoding::Utf8 ? character.toUtf8() : platform::ToAnsi(character);
    // A character the code page cannot hold is a "?" there; it must not start a query.
    if (bytes == "?") bytes = QByteArray();
    if (bytes.isEmpty()) {
      appendEscaped(wire, '?');
      continue;
    }
    for (const char byte : bytes) appendEscaped(wire, static_cast<unsigned char>(byte));
  }
  return wire;
}

void ForgetUrlEncoding() { keptEncoding().reset(); }

namespace {

// The beginning of a body answered with a 2xx status (at most state.limit bytes after a
// UTF-8 byte order mark); nothing when no such answer came. An error page is not the
// resource: its text must never be read as the resource's content.
std::optional<QByteArray> readBeginning(const QString& url, qsizetype limit) {
  ReadState state;
  bool answered = false;
  withEncodings(url, [&](const QByteArray& wire) -> long {
    state = ReadState{};
    state.limit = limit;
    answered = false;
    long status = 0;
    CurlHandle handle = newHandle(wire);
    if (!handle) return 0;
    CURL* h = handle.get();
    // Always from the server, never from a cache on the way.
    HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (headers) curl_slist_append(headers.get(), "Pragma: no-cache");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBeginning);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    const CURLcode result = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool stoppedByUs = result == CURLE_WRITE_ERROR && state.bytes.size() >= limit + kUtf8Mark.size();
    answered = status >= 200 && status <= 299 && (result == CURLE_OK || stoppedByUs);
    return status;
  });
  if (!answered) return std::nullopt;
  return withoutMark(state);
}

}  // namespace

QString ReadUrlText(const QString& url) {
  const std::optional<QByteArray> bytes = readBeginning(url, kReadLength);
  if (!bytes) return {};
  // The body's bytes over a blank buffer, in the ANSI code page, cut to the byte count.
  const qsizetype count = bytes->size();
  QByteArray buffer(kReadLength, ' ');
  buffer.replace(0, count, *bytes);
  return platform::FromAnsi(buffer).left(count);
}

std::optional<QByteArray> ReadUrlBytes(const QString& url, qsizetype limit) {
  return readBeginning(url, limit);
}

int UpdateStallSeconds() { return platform::ConfigSeconds(QStringLiteral("update_stall_timeout"), 30); }

short DownloadUrlToFile(const QString& url, const QString& destination, QString* failure) {
  bool done = false;
  bool stalled = false;
  withEncodings(url, [&](const QByteArray& wire) -> long {
    CurlHandle handle = newHandle(wire);
    if (!handle) return 0;
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &file);
    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    stalled = result == CURLE_OPERATION_TIMEDOUT;
    // Only a 2xx answer is the file; anything else (an error page, a redirect that led
    // nowhere) leaves what was there.
    if (result != CURLE_OK || status < 200 || status > 299) {
      file.cancelWriting();
      return status;
    }
    done = file.commit();
    return status;
  });
  if (!done) {
    if (stalled && failure) {
      *failure = QStringLiteral("업데이트 서버가 %1초 동안 초당 1 KiB보다 느리게 보내 받기를 그만두었습니다.")
                     .arg(UpdateStallSeconds());
    }
    return 0;
  }
  makeExecutable(destination);
  return -1;
}

}  // namespace loftwing

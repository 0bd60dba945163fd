/*
 * Runs lighttpd for a test from a configuration written into its own temporary folder. It proves
 * that the port is its own by fetching a random token file. Later it rebuilds the list of served
 * requests from the error log, where request and response heads are logged. The setters called
 * before start() only change what start() writes into that configuration.
 */
#include "HttpServer.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUuid>

namespace loftwing::test {

QString HttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QString HttpServer::tlsBaseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(tlsPort_); }

HttpServer::~HttpServer() {
  // The server is stopped before its folder is removed; removal errors go into the ignored code
  // instead of being thrown.
  process_.stop();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(dir_.path()).toStdString()), ignored);
}

QString HttpServer::root() const { return dir_.path() + QStringLiteral("/root"); }

bool HttpServer::put(const QString& relativePath, const QByteArray& content) const {
  const QString path = root() + QLatin1Char('/') + relativePath;
  // Parent folders are made first, so nested paths such as a/b/c.txt work; the result is true only
  // when every byte was written.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool HttpServer::copy(const QString& relativePath, const QString& sourceFile) const {
  QFile source(sourceFile);
  if (!source.open(QIODevice::ReadOnly)) return false;
  return put(relativePath, source.readAll());
}

bool HttpServer::start() {
  const QString lighttpd = FindProgram(QStringLiteral("lighttpd"));
  if (lighttpd.isEmpty()) {
    error_ = QStringLiteral("lighttpd is not installed");
    return false;
  }
  if (!dir_.isValid() || !QDir().mkpath(root())) {
    error_ = QStringLiteral("no temporary folder");
    return false;
  }
  // A token only this server serves: a stray server on the port must not pass for ours.
  const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  put(QStringLiteral("harness-id.txt"), token);

  // A port found free can be taken before lighttpd binds it, so up to five tries each pick a new
  // port and rewrite the configuration.
  for (int tries = 0; tries < 5; ++tries) {
    port_ = FreeLoopbackPort();
    const QString config = dir_.path() + QStringLiteral("/lighttpd.conf");
    QFile file(config);
    // An unwritable configuration ends the tries at once and falls through to the error below.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) break;
    file.write(QStringLiteral("server.document-root = \"%1\"\n"
                              "server.bind = \"127.0.0.1\"\n"
                              "server.port = %2\n"
                              "server.errorlog = \"%3/error.log\"\n"
                              // Tests rewrite files between requests: no stale sizes.
                              "server.stat-cache-engine = \"disable\"\n"
                              "mimetype.assign = (\".txt\" => \"text/plain\", \"\" => "
                              "\"application/octet-stream\")\n"
                              // Request and response heads into the error log, for
                              // tests that count what was asked for.
                              "debug.log-request-header = \"enable\"\n"
                              "debug.log-response-header = \"enable\"\n")
                   .arg(root())
                   .arg(port_)
                   .arg(dir_.path())
                   .toUtf8());
    if (acceptNonUtf8Paths_) file.write("server.http-parseopts = (\"url-invalid-utf8-reject\" => \"disable\")\n");
    if (!extraConfig_.isEmpty()) {
      QString extra = extraConfig_;
      // "{port}" is replaced on each try with that try's port.
      file.write(extra.replace(QStringLiteral("{port}"), QString::number(port_)).toUtf8());
    }
    if (!tlsCertificate_.isEmpty()) {
      // HTTPS on a second port; the first stays plain for the harness's own check.
      tlsPort_ = FreeLoopbackPort();
      file.write(QStringLiteral("server.modules += (\"mod_openssl\")\n"
                                "$SERVER[\"socket\"] == \"127.0.0.1:%1\" {\n"
                                "  ssl.engine = \"enable\"\n"
                                "  ssl.pemfile = \"%2\"\n"
                                "  ssl.privkey = \"%3\"\n"
                                "}\n")
                     .arg(tlsPort_)
                     .arg(tlsCertificate_, tlsKey_)
                     .toUtf8());
    }
    file.close();
    // Ends the previous try's process before a new one is started.
    process_.stop();
    if (!process_.start(lighttpd, {QStringLiteral("-D"), QStringLiteral("-f"), config}, dir_.path(),
                        dir_.path() + QStringLiteral("/output.log"))) {
      error_ = process_.error();
      return false;
    }
    const bool up = WaitUntil([&] { return PortAccepts(port_); }, 10000, &process_.process());
    // The answer starts with the response head, so the token is matched at its end. The TLS port
    // is only waited for when serveTls() set a certificate.
    if (up && HttpGet(port_, "/harness-id.txt").endsWith(token) &&
        (tlsPort_ == 0 || WaitUntil([&] { return PortAccepts(tlsPort_); }, 10000, &process_.process()))) {
      return true;
    }
  }
  // Reached after five failed tries or an unwritable configuration; an unreadable error log adds
  // nothing to the message.
  QFile log(dir_.path() + QStringLiteral("/error.log"));
  log.open(QIODevice::ReadOnly);
  error_ = QStringLiteral("lighttpd did not come up: ") + process_.log() + QString::fromUtf8(log.readAll());
  return false;
}

QStringList HttpServer::requests() const {
  // The request and response heads that the error log records (at once, unlike the
  // access log, which lighttpd writes in batches).
  QFile log(dir_.path() + QStringLiteral("/error.log"));
  if (!log.open(QIODevice::ReadOnly)) return {};
  QStringList served;
  QByteArray pending;
  for (const QByteArray& line : log.readAll().split('\n')) {
    const qsizetype request = line.indexOf(" rqst: ");
    const qsizetype response = line.indexOf(" resp: HTTP/");
    // pending holds "METHOD /path" of a request whose response has not been seen yet. Other
    // request lines, such as header lines, fail the three-part check and are skipped.
    if (request >= 0 && pending.isEmpty()) {
      // "GET /path HTTP/1.1": the first line of a request head.
      const QList<QByteArray> parts = line.mid(request + 7).split(' ');
      if (parts.size() == 3 && parts[2].startsWith("HTTP/")) pending = parts[0] + ' ' + parts[1];
    } else if (response >= 0 && !pending.isEmpty()) {
      // response + 7 skips " resp: ", so for "HTTP/1.1 404 Not Found" the second word, 404, is the
      // status, and a pending "GET /a.txt" becomes "GET /a.txt 404".
      const QByteArray status = line.mid(response + 7).split(' ').value(1);
      if (!pending.contains(" /harness-")) served << QString::fromLatin1(pending + ' ' + status);
      pending.clear();
    }
  }
  return served;
}

int HttpServer::gets(const QByteArray& path) const {
  // The trailing space keeps a path of /a from counting requests for /a.txt.
  const QString prefix = QStringLiteral("GET ") + QString::fromLatin1(path) + QLatin1Char(' ');
  int count = 0;
  for (const QString& line : requests()) count += line.startsWith(prefix) ? 1 : 0;
  return count;
}

QByteArray HttpGet(quint16 port, const QByteArray& path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // Empty when nothing accepts the connection within five seconds.
  if (!socket.waitForConnected(5000)) return {};
  // HTTP/1.0 makes the server close the connection after its answer, so reading goes on until that
  // close or until five seconds pass without data.
  socket.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray answer;
  while (socket.waitForReadyRead(5000)) answer += socket.readAll();
  answer += socket.readAll();
  return answer;
}

}  // namespace loftwing::test

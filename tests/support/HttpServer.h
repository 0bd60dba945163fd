#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ServerProcess.h"

namespace loftwing::test {

// A real HTTP server (lighttpd) for one test: serves its own temporary document root on a
// free loopback port, and is stopped by the destructor.
class HttpServer {
 public:
  HttpServer() = default;
  // Stops the server and removes its folder, names in a code page included (which the
  // temporary folder's own removal, going through Unicode names, cannot remove).
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts the server and checks that the port answers with this server's own content.
  // False (with error()) when lighttpd is missing or does not come up.
  bool start();
  QString error() const { return error_; }

  quint16 port() const { return port_; }
  QString baseUrl() const;        // http://127.0.0.1:PORT
  QString root() const;           // the document root
  // Writes a file under the document root (folders are created).
  bool put(const QString& relativePath, const QByteArray& content) const;
  bool copy(const QString& relativePath, const QString& sourceFile) const;

  // Before start(): serve paths whose percent-decoded bytes are not UTF-8 (file names
  // stored in a code page) instead of refusing them with 400, lighttpd's default.
  void acceptNonUtf8Paths() { acceptNonUtf8Paths_ = true; }
  // Before start(): also serve HTTPS on a second port, with this certificate and key
  // (PEM files); tlsBaseUrl() then names it.
  void serveTls(const QString& certificateFile, const QString& keyFile) {
    tlsCertificate_ = certificateFile;
    tlsKey_ = keyFile;
  }
  QString tlsBaseUrl() const;  // https://127.0.0.1:PORT
  // Before start(): more lighttpd configuration; "{port}" stands for the plain port.
  void addConfig(const QString& text) { extraConfig_ += text + QLatin1Char('\n'); }
  // The requests served so far (the harness's own left out), one "METHOD /path-as-sent
  // STATUS" per request, oldest first.
  QStringList requests() const;
  // How many of them asked for `path` (as sent, e.g. percent-encoded) with GET.
  int gets(const QByteArray& path) const;

 private:
  QTemporaryDir dir_;
  ServerProcess process_;
  quint16 port_ = 0;
  QString error_;
  bool acceptNonUtf8Paths_ = false;
  QString tlsCertificate_;
  QString tlsKey_;
  QString extraConfig_;
  quint16 tlsPort_ = 0;
};

// A raw HTTP GET of `path` on 127.0.0.1:port; the whole answer (head and body), or empty.
QByteArray HttpGet(quint16 port, const QByteArray& path);

}  // namespace loftwing::test

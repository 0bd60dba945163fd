#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "ServerProcess.h"

namespace loftwing::test {

// A real HTTP server (lighttpd) for one test: serves its own temporary document root on a
// free loopback port, and is stopped by the destructor.
class HttpServer {
 public:
  HttpServer() = default;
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

 private:
  QTemporaryDir dir_;
  ServerProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// A raw HTTP GET of `path` on 127.0.0.1:port; the whole answer (head and body), or empty.
QByteArray HttpGet(quint16 port, const QByteArray& path);

}  // namespace loftwing::test

#include "HttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUuid>

namespace loftwing::test {

QString HttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QString HttpServer::root() const { return dir_.path() + QStringLiteral("/root"); }

bool HttpServer::put(const QString& relativePath, const QByteArray& content) const {
  const QString path = root() + QLatin1Char('/') + relativePath;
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

  for (int tries = 0; tries < 5; ++tries) {
    port_ = FreeLoopbackPort();
    const QString config = dir_.path() + QStringLiteral("/lighttpd.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) break;
    file.write(QStringLiteral("server.document-root = \"%1\"\n"
                              "server.bind = \"127.0.0.1\"\n"
                              "server.port = %2\n"
                              "server.errorlog = \"%3/error.log\"\n"
                              // Tests rewrite files between requests: no stale sizes.
                              "server.stat-cache-engine = \"disable\"\n"
                              "mimetype.assign = (\".txt\" => \"text/plain\", \"\" => "
                              "\"application/octet-stream\")\n")
                   .arg(root())
                   .arg(port_)
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    process_.stop();
    if (!process_.start(lighttpd, {QStringLiteral("-D"), QStringLiteral("-f"), config}, dir_.path(),
                        dir_.path() + QStringLiteral("/output.log"))) {
      error_ = process_.error();
      return false;
    }
    const bool up = WaitUntil([&] { return PortAccepts(port_); }, 10000, &process_.process());
    if (up && HttpGet(port_, "/harness-id.txt").endsWith(token)) return true;
  }
  QFile log(dir_.path() + QStringLiteral("/error.log"));
  log.open(QIODevice::ReadOnly);
  error_ = QStringLiteral("lighttpd did not come up: ") + process_.log() + QString::fromUtf8(log.readAll());
  return false;
}

QByteArray HttpGet(quint16 port, const QByteArray& path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(5000)) return {};
  socket.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray answer;
  while (socket.waitForReadyRead(5000)) answer += socket.readAll();
  answer += socket.readAll();
  return answer;
}

}  // namespace loftwing::test

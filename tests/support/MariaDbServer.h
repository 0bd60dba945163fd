#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "ServerProcess.h"

struct st_mysql;

namespace loftwing::test {

// A throwaway MariaDB server for one test program: its own data folder in a temporary
// folder, a free loopback port and a Unix socket of its own. Stopped by the destructor.
class MariaDbServer {
 public:
  // `extraArguments` go to mariadbd after the standard ones.
  explicit MariaDbServer(QStringList extraArguments = {});
  ~MariaDbServer();
  MariaDbServer(const MariaDbServer&) = delete;
  MariaDbServer& operator=(const MariaDbServer&) = delete;

  // False when the server programs are not installed (see error()).
  bool installed();
  // Creates the data folder and starts the server; false with error() set on failure.
  bool start();
  void stop();
  // Stops the server and starts it again on the same data and port, as a server restart
  // at the company would.
  bool restart();
  // The server's process id (to stop it with SIGSTOP, for example).
  qint64 pid() { return process_.process().processId(); }
  QString error() const { return error_; }

  quint16 port() const { return port_; }
  QString socket() const { return folder_.path() + QStringLiteral("/sock"); }
  QString folder() const { return folder_.path(); }

  // Creates an account that may do anything, reachable over TCP (127.0.0.1) and the socket.
  bool createAccount(const QString& user, const QString& password);

  // Runs statements as root over the socket on a connection of its own. Texts travel as
  // raw bytes (latin1 connection): give and compare code-page bytes, or use HEX().
  bool exec(const QByteArray& sql);
  // The rows of a statement, NULL as a null QByteArray; empty on failure (see error()).
  QList<QList<QByteArray>> rows(const QByteArray& sql);
  // The first value of the first row, or a null QByteArray.
  QByteArray value(const QByteArray& sql);

 private:
  bool connectRoot();
  bool launch();

  QStringList extraArguments_;
  QTemporaryDir folder_;
  ServerProcess process_;
  quint16 port_ = 0;
  QString error_;
  st_mysql* root_ = nullptr;
};

}  // namespace loftwing::test

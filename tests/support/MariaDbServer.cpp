/*
 * Sets up and runs a private mariadbd. start() finds the programs, initializes a data folder
 * inside its own temporary folder and picks a loopback port; launch() then runs the server on that
 * port and on a socket. One root connection over the socket, opened lazily, carries every exec(),
 * rows() and value(). restart() reruns the server on the same data and port, and stop() closes the
 * connection before ending the process.
 */
#include "MariaDbServer.h"

#include <QDir>
#include <QProcess>

#include <mysql.h>

namespace loftwing::test {

namespace {
QString installProgram() { return FindProgram(QStringLiteral("mariadb-install-db")); }
QString serverProgram() { return FindProgram(QStringLiteral("mariadbd")); }

// Escapes with backslashes and encodes as UTF-8: a'b becomes 'a\'b'.
QByteArray quoted(const QString& text) {
  QByteArray bytes = text.toUtf8();
  bytes.replace("\\", "\\\\").replace("'", "\\'");
  return "'" + bytes + "'";
}
}  // namespace

MariaDbServer::MariaDbServer(QStringList extraArguments)
    : extraArguments_(std::move(extraArguments)),
      folder_(QDir::tempPath() + QStringLiteral("/lw-mariadb-XXXXXX")) {}

MariaDbServer::~MariaDbServer() { stop(); }

bool MariaDbServer::installed() {
  // Both programs are needed: the installer builds the data folder and the server runs it.
  if (installProgram().isEmpty() || serverProgram().isEmpty()) {
    error_ = QStringLiteral("mariadb-install-db or mariadbd is not installed (package mariadb-server)");
    return false;
  }
  return true;
}

bool MariaDbServer::start() {
  if (!installed()) return false;
  if (!folder_.isValid()) {
    error_ = QStringLiteral("cannot create a temporary folder");
    return false;
  }
  const QString data = folder_.path() + QStringLiteral("/data");
  // A server clears its temporary folder of temporary tables when it starts, so servers
  // that share /tmp remove each other's: each one gets a folder of its own.
  const QString tmp = folder_.path() + QStringLiteral("/tmp");
  QDir().mkpath(tmp);
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(installProgram(),
                {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                 QStringLiteral("--user=root"), QStringLiteral("--tmpdir=") + tmp,
                 QStringLiteral("--auth-root-authentication-method=normal"),
                 QStringLiteral("--skip-test-db"), QStringLiteral("--skip-name-resolve"),
                 QStringLiteral("--innodb-log-file-size=8M")});
  // Waits up to three minutes. A timeout, a crash or a nonzero exit all fail, with the installer's
  // merged output in error_.
  if (!install.waitForFinished(180000) || install.exitStatus() != QProcess::NormalExit ||
      install.exitCode() != 0) {
    error_ = QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAll());
    return false;
  }

  // The port is chosen only here, so restart(), which goes straight to launch(), keeps the same
  // port and data.
  port_ = FreeLoopbackPort();
  return launch();
}

bool MariaDbServer::restart() {
  stop();
  return launch();
}

bool MariaDbServer::launch() {
  const QString data = folder_.path() + QStringLiteral("/data");
  const QString tmp = folder_.path() + QStringLiteral("/tmp");
  const QString dir = folder_.path();
  QStringList arguments{QStringLiteral("--no-defaults"),
                        QStringLiteral("--datadir=") + data,
                        QStringLiteral("--user=root"),
                        QStringLiteral("--tmpdir=") + tmp,
                        QStringLiteral("--socket=") + socket(),
                        QStringLiteral("--port=") + QString::number(port_),
                        QStringLiteral("--bind-address=127.0.0.1"),
                        QStringLiteral("--pid-file=") + dir + QStringLiteral("/pid"),
                        QStringLiteral("--log-error=") + dir + QStringLiteral("/err"),
                        QStringLiteral("--skip-log-bin"),
                        QStringLiteral("--skip-name-resolve"),
                        QStringLiteral("--innodb-buffer-pool-size=64M"),
                        QStringLiteral("--innodb-log-file-size=8M"),
                        QStringLiteral("--character-set-server=utf8mb4")};
  // The caller's extra arguments, such as log settings, follow the defaults.
  arguments += extraArguments_;
  if (!process_.start(serverProgram(), arguments, dir, dir + QStringLiteral("/out"))) {
    error_ = process_.error();
    return false;
  }
  // The server counts as ready once a root connection succeeds, within 60 seconds. On failure its
  // error log goes into error_ and the process is stopped.
  if (!WaitUntil([this] { return connectRoot(); }, 60000, &process_.process())) {
    QFile log(dir + QStringLiteral("/err"));
    log.open(QIODevice::ReadOnly);
    error_ = QStringLiteral("mariadbd did not start: ") + QString::fromLocal8Bit(log.readAll());
    stop();
    return false;
  }
  return true;
}

bool MariaDbServer::connectRoot() {
  // An open connection is reused, so the wait in launch() and every query share one handle.
  if (root_) return true;
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) return false;
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "latin1");
  const QByteArray path = QFile::encodeName(socket());
  // With host localhost and a socket path, the client connects over that socket, as root and with
  // no password.
  if (!mysql_real_connect(mysql, "localhost", "root", nullptr, nullptr, 0, path.constData(), 0)) {
    mysql_close(mysql);
    return false;
  }
  root_ = mysql;
  return true;
}

void MariaDbServer::stop() {
  if (root_) {
    mysql_close(root_);
    root_ = nullptr;
  }
  process_.stop();
}

bool MariaDbServer::createAccount(const QString& user, const QString& password) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const QByteArray account = quoted(user) + "@'" + host + "'";
    if (!exec("CREATE USER IF NOT EXISTS " + account + " IDENTIFIED BY " + quoted(password)) ||
        !exec("GRANT ALL PRIVILEGES ON *.* TO " + account + " WITH GRANT OPTION")) {
      return false;
    }
  }
  return true;
}

bool MariaDbServer::exec(const QByteArray& sql) {
  if (!connectRoot()) {
    error_ = QStringLiteral("no root connection");
    return false;
  }
  if (mysql_real_query(root_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
    error_ = QString::fromUtf8(mysql_error(root_)) + QStringLiteral(" in: ") + QString::fromUtf8(sql);
    return false;
  }
  // Any result set is read and freed, or the next query on root_ would fail as out of sync;
  // statements without a result set give null here.
  if (MYSQL_RES* result = mysql_store_result(root_)) mysql_free_result(result);
  return true;
}

QList<QList<QByteArray>> MariaDbServer::rows(const QByteArray& sql) {
  QList<QList<QByteArray>> out;
  if (!connectRoot()) return out;
  if (mysql_real_query(root_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
    error_ = QString::fromUtf8(mysql_error(root_)) + QStringLiteral(" in: ") + QString::fromUtf8(sql);
    return out;
  }
  MYSQL_RES* result = mysql_store_result(root_);
  if (!result) return out;
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    QList<QByteArray> values;
    for (unsigned i = 0; i < columns; ++i) {
      // Lengths keep values with embedded zero bytes whole; an SQL NULL becomes a null QByteArray.
      values.append(row[i] ? QByteArray(row[i], static_cast<qsizetype>(lengths[i])) : QByteArray());
    }
    out.append(values);
  }
  mysql_free_result(result);
  return out;
}

QByteArray MariaDbServer::value(const QByteArray& sql) {
  const auto result = rows(sql);
  // Empty when the query failed or returned no rows or no columns.
  if (result.isEmpty() || result.front().isEmpty()) return {};
  return result.front().front();
}

}  // namespace loftwing::test

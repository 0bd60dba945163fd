/*
 * Runs a throwaway MariaDB whose statement log goes to the mysql.general_log table, and creates
 * the company database, an account granted only SELECT on it, and its two tables. Tests then fill
 * the tables and read back what that account sent. Calling clear() between tests keeps earlier
 * rows and log entries out.
 */
#include "CompanyDb.h"

namespace loftwing::test {

namespace {
// Makes a SQL string literal by doubling backslashes and single quotes; O'Neil becomes 'O''Neil'.
QByteArray quoted(const QByteArray& text) {
  QByteArray out = text;
  out.replace('\\', "\\\\");
  out.replace('\'', "''");
  return '\'' + out + '\'';
}
}  // namespace

CompanyDb::CompanyDb()
    : server_(std::make_unique<MariaDbServer>(
          QStringList{QStringLiteral("--general-log=1"), QStringLiteral("--log-output=TABLE")})) {
  if (!server_->installed()) {
    skipped_ = true;
    problem_ = server_->error();
    return;
  }
  // The && chain stops at the first failing step, and problem_ then takes the server's message for
  // that step.
  const bool ok =
      server_->start() && server_->exec("CREATE DATABASE vu_zerudav CHARACTER SET latin1") &&
      server_->exec("CREATE USER 'vu_zerudav'@'127.0.0.1' IDENTIFIED BY 'kwtp5390'") &&
      server_->exec("GRANT SELECT ON vu_zerudav.* TO 'vu_zerudav'@'127.0.0.1'") &&
      server_->exec("CREATE TABLE vu_zerudav.user (id VARCHAR(40) PRIMARY KEY, "
                    "password2 VARCHAR(40) NOT NULL, hidden INT NOT NULL DEFAULT 0)") &&
      server_->exec("CREATE TABLE vu_zerudav.user_mac (no INT AUTO_INCREMENT PRIMARY KEY, "
                    "user_id VARCHAR(40), mac_addr VARCHAR(20) NOT NULL, block INT NOT NULL DEFAULT 0)");
  if (!ok) problem_ = server_->error();
}

QString CompanyDb::host() const { return QStringLiteral("127.0.0.1:%1").arg(server_->port()); }

void CompanyDb::clear() {
  server_->exec("DELETE FROM vu_zerudav.user");
  server_->exec("DELETE FROM vu_zerudav.user_mac");
  // Emptying the log keeps statements() and connections() to the current test.
  server_->exec("TRUNCATE mysql.general_log");
}

void CompanyDb::addUser(const QByteArray& id, const QByteArray& password, int hidden) {
  // For id ann and password pw this sends INSERT ... VALUES ('ann', SHA1('pw'), 0), so the server
  // computes the digest.
  server_->exec("INSERT INTO vu_zerudav.user VALUES (" + quoted(id) + ", SHA1(" + quoted(password) +
                "), " + QByteArray::number(hidden) + ")");
}

void CompanyDb::addMac(const QByteArray& userId, const QByteArray& mac, int block) {
  server_->exec("INSERT INTO vu_zerudav.user_mac (user_id, mac_addr, block) VALUES (" + quoted(userId) +
                ", " + quoted(mac) + ", " + QByteArray::number(block) + ")");
}

QList<QByteArray> CompanyDb::statements() {
  QList<QByteArray> out;
  // Takes the thread ids of every logged connection by the account, then the queries those threads
  // sent, in time order. Root's own statements from this class stay out.
  const auto rows = server_->rows(
      "SELECT argument FROM mysql.general_log WHERE command_type='Query' AND thread_id IN "
      "(SELECT thread_id FROM mysql.general_log WHERE command_type='Connect' "
      "AND argument LIKE 'vu_zerudav@%') ORDER BY event_time");
  for (const auto& row : rows) out << row.value(0);
  return out;
}

int CompanyDb::connections() {
  return server_
      ->value("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Connect' "
              "AND argument LIKE 'vu_zerudav@%'")
      .toInt();
}

}  // namespace loftwing::test

#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

#include "mysql/Recordset.h"

struct st_mysql;
struct st_mysql_res;

namespace loftwing {

// Which server process a connection reached, as read when it was made.
struct ServerIdentity {
  QByteArray hostname;
  QByteArray port;
  qint64 startedAtMs = 0;  // on the program's monotonic clock
  bool known = false;
};

// What a member of cMySQL raises when a call of the client library fails: the library's
// error number, "cMysql::" and the member's name, and the library's error text.
class MySqlError : public std::runtime_error {
 public:
  MySqlError(long number, QString source, QString description);
  long number;
  QString source;
  QString description;
};

// One connection to the company's MySQL server. The object owns the connection; releasing
// it closes the connection. Statements go through query(), whose results come back as
// in-memory recordsets that the caller owns and that outlive the connection.
//
// Texts travel to and from the server in the ANSI code page (CP949), over a latin1
// connection, so that the code-page bytes reach the server's columns unchanged.
//
// Every wait on the server is bounded: a connection attempt by 10 seconds or the configured
// `db_timeout` when that is shorter, each read and write of a statement by `db_timeout`.
//
// Only real_connect() and query() report failures themselves (by message box and result);
// every other member raises MySqlError to its caller.
class cMySQL {
 public:
  // Fails with MySqlError 512 ("cMysql::Initialize") when the library cannot prepare a
  // connection.
  cMySQL();
  ~cMySQL();
  cMySQL(const cMySQL&) = delete;
  cMySQL& operator=(const cMySQL&) = delete;

  // Lets free_result() release the current result.
  void DoMemFree(bool bTF);

  // Connects; true when connected. Non-empty texts, a port other than 3306 and a non-zero
  // flag are stored first, and the stored values stand in for empty texts, so a second call
  // with empty texts connects as the first did. The port argument itself is what the
  // connection uses. Records the server thread id in "config.ini" beside the program, and
  // asks the server who it is ("SELECT @@hostname, @@port" and its uptime), so that a
  // reconnection ends a lost thread only on the server that had it.
  // A failure shows a message box unless `NoErrMsg`; this never raises.
  bool real_connect(const QString& host, const QString& user, const QString& passwd,
                    const QString& db, qint32 port, const QString& unix_socket, qint32 clientflag,
                    bool NoErrMsg, const QString& sCharSet);

  // Rows of the last result, or rows changed by the last statement; -1 after a failure.
  qint32 affected_rows();
  void create_db(const QString& db);
  void debug_push(const QString& DBUG_PUSH);
  void dump_debug_info();
  bool eof();
  qint32 err_no();
  QString err_description();
  // Escapes the first `from_length` bytes of `from_` (in the code page) into `to_`.
  void escape_string(QString& to_, const QString& from_, qint32 from_length);
  void free_result();
  QString get_client_info();
  QString get_host_info();
  QString get_proto_info();
  QVariant get_server_info();
  QString info();
  qint32 insert_id();
  void Kill(qint32 PID);
  std::unique_ptr<Recordset> list_dbs(const QString& wild);
  std::unique_ptr<Recordset> list_fields(const QString& table, const QString& wild);
  std::unique_ptr<Recordset> list_processes();
  std::unique_ptr<Recordset> list_tables(const QString& wild);
  qint32 num_fields();
  qint32 num_rows();
  void ping();
  // Runs one statement; its rows as a recordset, or none for a statement without rows or
  // a failure (shown in a message box unless `Silent`). A connection the server dropped is
  // made again once with the stored settings and the statement repeated; the lost server
  // thread is ended when it is certainly on the same server. When the repeat is lost too,
  // its thread is ended the same way from one more, quiet, connection.
  std::unique_ptr<Recordset> query(const QString& SQL, bool Silent = false);
  std::unique_ptr<Recordset> real_query(const QString& query, qint32 Length);
  void Refresh(qint32 refresh_options);
  void select_db(const QString& db);
  void shutdown();
  QString stat();
  qint32 thread_id();
  qint32 thread_safe();

  // Stored settings; writing one does not reconnect.
  void user(const QString& sUsername) { user_ = sUsername; }
  QString user() const { return user_; }
  void password(const QString& sPassword) { password_ = sPassword; }
  QString password() const { return password_; }
  void host(const QString& sHost) { host_ = sHost; }
  QString host() const { return host_; }
  void port(qint32 sPORT) { port_ = sPORT; }
  qint32 port() const { return port_; }
  void db(const QString& sDB) { db_ = sDB; }
  QString db() const { return db_; }
  void ClientFlags(qint32 sClientFlags) { clientFlags_ = sClientFlags; }
  qint32 ClientFlags() const { return clientFlags_; }
  void unix_socket(const QString& sUnix_socket) { unixSocket_ = sUnix_socket; }
  QString unix_socket() const { return unixSocket_; }

 private:
  qint32 RunQuery(std::unique_ptr<Recordset>& rs, const QString& SQL);
  qint32 RunCommand(const QString& SQL);
  static void CloseRecordset(std::unique_ptr<Recordset>& rs);
  std::unique_ptr<Recordset> ResultToRecordset(st_mysql_res* result);
  static QString PtrToString(const char* text);

  st_mysql* conn();
  void prepare();
  void closeConnection();
  void setCurrentResult(st_mysql_res* result);
  std::unique_ptr<Recordset> takeResult(st_mysql_res* result);
  std::unique_ptr<Recordset> takeStatementResult(const char* member);
  void discardMoreResults(const char* member);
  void killLostThread(unsigned long oldThread, const ServerIdentity& oldServer, qint64 oldAge);
  bool reconnectEndingLostThread(bool quiet);
  [[noreturn]] void raise(const char* member);
  void setUpCharacterSet();

  std::unique_ptr<st_mysql> mysql_;
  st_mysql* connectHandle_ = nullptr;
  st_mysql_res* currentResult_ = nullptr;
  bool prepared_ = false;
  QString user_;
  QString password_;
  QString host_;
  QString db_;
  QString unixSocket_;
  qint32 clientFlags_ = 0;
  qint32 port_ = 0;
  QString sCharSet_;
  bool noErrMsg_ = false;
  bool doMemFree_ = false;
  bool inRealQuery_ = false;
  int reconnecting_ = 0;
  QElapsedTimer connectedAt_;  // since the current connection was made
  ServerIdentity identity_;    // the server of the current connection
  // Rows of the first result of a statement that returned several; affected_rows() of the
  // library would otherwise answer for the last one.
  std::optional<unsigned long long> storedRows_;
  // The error of a failed connect, kept for err_no()/err_description() because the failed
  // connection is released at once; the next library call forgets it.
  bool haveSavedError_ = false;
  qint32 savedErrNo_ = 0;
  QString savedError_;
};

// True for a server version text whose major number is 5 or more: servers from 5.0 on
// know the character_set_client variable and "set names".
bool ServerKnowsSetNames(const QString& version);

}  // namespace loftwing

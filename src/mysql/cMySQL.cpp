#include "mysql/cMySQL.h"

#include <mysql.h>
#include <errmsg.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/AppFolder.h"
#include "platform/CodePage.h"
#include "platform/Config.h"
#include "platform/ConfigSecurity.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SecretMask.h"

namespace loftwing {

namespace {

constexpr long kInitializeFailed = 512;
constexpr unsigned kServerGone = CR_SERVER_GONE_ERROR;  // 2006
constexpr unsigned kServerLost = CR_SERVER_LOST;        // 2013
constexpr unsigned kConnectionError = CR_CONNECTION_ERROR;  // 2002
constexpr unsigned kHostUnreachable = CR_CONN_HOST_ERROR;   // 2003
// Over TLS, a connection that the server dropped or that timed out is reported as a TLS
// failure ("unexpected eof while reading") instead of 2013: it is as lost.
constexpr unsigned kTlsBroken = CR_SSL_CONNECTION_ERROR;    // 2026

// Before "set names" the connection speaks latin1, which hands the code-page bytes of the
// program's texts to the server without any conversion.
constexpr const char* kConnectionCharset = "latin1";

const QString kCannotConnect = QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.");
const QString kCheckInternet = QStringLiteral("인터넷이 연결되어 있는지 확인 해 주세요.");
const QString kCheckFirewall = QStringLiteral(
    "인터넷이 연결되어 있다면 방화벽이나 각종 스파이웨어 차단 프로그램이 가동중인지 확인해 "
    "주세요.");
const QString kMayInterfere =
    QStringLiteral("관련 프로그램이 데이터베이스 접속을 방해하는 경우 일 수도 있습니다.");
const QString kCrLf = QStringLiteral("\r\n");

// Library counts are 64-bit; callers see the low 32 bits as a signed number, so the
// library's "no count" (all ones) reads as -1.
qint32 low32(unsigned long long value) {
  return static_cast<qint32>(static_cast<quint32>(value & 0xFFFFFFFFu));
}

// Empty texts go to the library as "not given", so that it applies its own defaults.
const char* orNull(const QByteArray& bytes) { return bytes.isEmpty() ? nullptr : bytes.constData(); }

// No wait on the company database may be endless: a server that accepts and never
// answers, a stopped server or a lock held by another session would otherwise block the
// window for good. Reads and writes of a statement wait at most `db_timeout` seconds; a
// connection attempt at most 10 seconds, or `db_timeout` when that is shorter. A read that
// times out ends as a lost connection, which query() meets with its one reconnection.
constexpr int kDefaultDbTimeout = 30;
constexpr int kLongestConnectWait = 10;

int dbTimeoutSeconds() { return platform::ConfigSeconds(QStringLiteral("db_timeout"), kDefaultDbTimeout); }

// The server's uptime in seconds from its status text ("Uptime: 1234  Threads: ..."), or
// -1 when the text carries none.
long long uptimeOf(const char* status) {
  if (!status) return -1;
  const QByteArray text(status);
  const qsizetype at = text.indexOf("Uptime:");
  if (at < 0) return -1;
  bool ok = false;
  const long long seconds =
      text.mid(at + 7).trimmed().split(' ').value(0).toLongLong(&ok);
  return ok ? seconds : -1;
}

// Milliseconds on the program's monotonic clock.
qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Asks the server who it is: its host name and port, and when it started. Nothing is
// shown when it cannot tell (an old server, a refused variable); the identity is then
// unknown and no thread is ever ended on its word.
ServerIdentity readServerIdentity(MYSQL* mysql) {
  ServerIdentity identity;
  static constexpr char kSql[] = "SELECT @@hostname, @@port";
  if (mysql_real_query(mysql, kSql, sizeof kSql - 1) != 0) return identity;
  MYSQL_RES* result = mysql_store_result(mysql);
  if (!result) return identity;
  QByteArray hostname;
  QByteArray port;
  if (const MYSQL_ROW row = mysql_num_fields(result) == 2 ? mysql_fetch_row(result) : nullptr; row) {
    hostname = row[0];
    port = row[1];
  }
  mysql_free_result(result);
  if (hostname.isEmpty() || port.isEmpty()) return identity;
  const char* status = mysql_stat(mysql);
  const long long uptime = mysql_errno(mysql) == 0 ? uptimeOf(status) : -1;
  if (uptime < 0) return identity;
  identity.hostname = hostname;
  identity.port = port;
  identity.startedAtMs = steadyMs() - uptime * 1000;
  identity.known = true;
  return identity;
}

// The same server process: same host name and port, started at the same moment. The
// uptime counts whole seconds and each reading takes a round trip, so two readings of one
// start may be apart by a little more than a second.
bool sameServer(const ServerIdentity& a, const ServerIdentity& b) {
  constexpr qint64 kStartJitterMs = 2000;
  return a.known && b.known && a.hostname == b.hostname && a.port == b.port &&
         std::abs(a.startedAtMs - b.startedAtMs) <= kStartJitterMs;
}

QString configIniPath() {
  return platform::PathJoin(platform::ApplicationFolder(), QStringLiteral("config.ini"));
}

// The thread id record: the previous id moves to "LPID2", the new one goes to "LPID".
// Whether the file could be written does not matter to the connection.
void RecordThreadId(const QString& user, unsigned long threadId) {
  const QString file = configIniPath();
  QString previous = platform::ReadIniString(QStringLiteral("LPID"), user, QString(), file);
  previous.truncate(99);
  qsizetype blanks = 0;
  while (blanks < previous.size() && previous[blanks] == QLatin1Char(' ')) ++blanks;
  previous.remove(0, blanks);
  platform::WriteIniString(QStringLiteral("LPID2"), user, previous, file);
  platform::WriteIniString(QStringLiteral("LPID"), user, QString::number(threadId), file);
}

// The length of a library text up to its NUL, without trailing blanks. A blank byte is
// never part of a double-byte character of the code page, so the blanks can go before
// decoding.
qsizetype trimmedLength(const char* text) {
  qsizetype length = static_cast<qsizetype>(std::strlen(text));
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// Plain ASCII reads the same in the code page and in Latin-1, which Qt converts fastest.
bool isAscii(const char* text, qsizetype length) {
  unsigned char any = 0;
  for (qsizetype i = 0; i < length; ++i) any |= static_cast<unsigned char>(text[i]);
  return any < 0x80;
}

// Number and text of the failure being handled, for the members that report failures
// themselves instead of raising them.
void describeFailure(long& number, QString& description) {
  try {
    throw;
  } catch (const MySqlError& error) {
    number = error.number;
    description = error.description;
  } catch (const RecordsetError& error) {
    number = error.number();
    description = error.description();
  } catch (const std::bad_alloc&) {
    number = 7;
    description = QStringLiteral("Out of memory");
  } catch (const std::exception& error) {
    number = 0;
    description = QString::fromLocal8Bit(error.what());
  }
}

// Whether "localhost" still means the Unix socket. The library would take it so and drop
// the port without a word; a port other than the default names a server of its own, so
// then the connection goes over TCP to that port, as it would to any other host.
bool localhostMeansSocket(const QString& host, qint32 port, const QString& socket) {
  return host == QLatin1String("localhost") && (port == 0 || port == 3306 || !socket.isEmpty());
}

// A connection goes over TCP unless the host is empty or "localhost" (the Unix socket).
bool connectsOverTcp(const QString& host, qint32 port, const QString& socket) {
  return !host.isEmpty() && !localhostMeansSocket(host, port, socket);
}

// TLS as the site configures it ("db_tls", "db_tls_ca"). "prefer" asks for TLS, which
// the library then uses when the server offers it and otherwise goes on in the clear;
// "verify" refuses a server without TLS, a certificate that does not chain to the CA and
// one that names another host (all reported as error 2026).
void applyTls(MYSQL* mysql) {
  const platform::TlsSettings tls = platform::ConfigTls(QStringLiteral("db"));
  switch (tls.mode) {
    case platform::TlsMode::Off:
      return;
    case platform::TlsMode::Prefer:
      mysql_ssl_set(mysql, nullptr, nullptr, nullptr, nullptr, nullptr);
      return;
    case platform::TlsMode::Verify: {
      const my_bool on = 1;
      mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
      mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
      if (!tls.caFile.isEmpty()) mysql_options(mysql, MYSQL_OPT_SSL_CA, QFile::encodeName(tls.caFile).constData());
      return;
    }
  }
}

}  // namespace

MySqlError::MySqlError(long number_, QString source_, QString description_)
    : std::runtime_error(QStringLiteral("%1 (%2) %3")
                             .arg(number_)
                             .arg(description_, source_)
                             .toStdString()),
      number(number_),
      source(std::move(source_)),
      description(std::move(description_)) {}

bool ServerKnowsSetNames(const QString& version) {
  qsizetype digits = 0;
  while (digits < version.size() && version[digits].isDigit() && digits < 9) ++digits;
  if (digits == 0 || digits >= version.size() || version[digits] != QLatin1Char('.')) {
    return false;
  }
  return version.left(digits).toInt() >= 5;
}

cMySQL::cMySQL() : mysql_(std::make_unique<MYSQL>()) { prepare(); }

cMySQL::~cMySQL() {
  if (currentResult_) mysql_free_result(currentResult_);
  if (prepared_) mysql_close(mysql_.get());
}

void cMySQL::prepare() {
  if (prepared_) return;
  std::memset(mysql_.get(), 0, sizeof(MYSQL));
  if (!mysql_init(mysql_.get())) {
    throw MySqlError(kInitializeFailed, QStringLiteral("cMysql::Initialize"),
                     QStringLiteral("Cannot Initialize a mysql record::Fatal"));
  }
  mysql_options(mysql_.get(), MYSQL_SET_CHARSET_NAME, kConnectionCharset);
  const unsigned int statementWait = static_cast<unsigned int>(dbTimeoutSeconds());
  const unsigned int connectWait = std::min<unsigned int>(statementWait, kLongestConnectWait);
  mysql_options(mysql_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectWait);
  mysql_options(mysql_.get(), MYSQL_OPT_READ_TIMEOUT, &statementWait);
  mysql_options(mysql_.get(), MYSQL_OPT_WRITE_TIMEOUT, &statementWait);
  applyTls(mysql_.get());
  prepared_ = true;
}

// Every library call on the connection goes through here: it forgets the error of an
// earlier failed connect and prepares a connection that was closed.
MYSQL* cMySQL::conn() {
  haveSavedError_ = false;
  storedRows_.reset();
  prepare();
  return mysql_.get();
}

void cMySQL::closeConnection() {
  if (prepared_) mysql_close(mysql_.get());
  prepared_ = false;
  connectHandle_ = nullptr;
}

void cMySQL::raise(const char* member) {
  MYSQL* mysql = mysql_.get();
  throw MySqlError(static_cast<long>(mysql_errno(mysql)),
                   QStringLiteral("cMysql::") + QLatin1String(member),
                   PtrToString(mysql_error(mysql)));
}

void cMySQL::DoMemFree(bool bTF) { doMemFree_ = bTF; }

bool cMySQL::real_connect(const QString& host, const QString& user, const QString& passwd,
                          const QString& db, qint32 port, const QString& unix_socket,
                          qint32 clientflag, bool NoErrMsg, const QString& sCharSet) {
  long number = 0;
  QString description;
  try {
    if (!host.isEmpty()) host_ = host;
    if (!user.isEmpty()) user_ = user;
    if (!passwd.isEmpty()) password_ = passwd;
    platform::AddSecret(password_);  // never in a message, whatever the library's text says
    if (!db.isEmpty()) db_ = db;
    if (!unix_socket.isEmpty()) unixSocket_ = unix_socket;
    // 3306 is the library's default; storing it would add nothing to a reconnection.
    if (port != 3306) port_ = port;
    if (clientflag != 0) clientFlags_ = clientflag;
    if (!sCharSet.isEmpty()) sCharSet_ = sCharSet;
    noErrMsg_ = NoErrMsg;

    // A connected object is connected afresh: the old connection would otherwise stay
    // open on the server with nothing left to close it.
    if (connectHandle_) closeConnection();
    MYSQL* mysql = conn();
    if (host_ == QLatin1String("localhost") && !localhostMeansSocket(host_, port, unixSocket_)) {
      const unsigned int tcp = MYSQL_PROTOCOL_TCP;
      mysql_options(mysql, MYSQL_OPT_PROTOCOL, &tcp);
    }
    const QByteArray hostBytes = platform::ToAnsi(host_);
    const QByteArray userBytes = platform::ToAnsi(user_);
    const QByteArray passwordBytes = platform::ToAnsi(password_);
    const QByteArray dbBytes = platform::ToAnsi(db_);
    const QByteArray socketBytes = platform::ToAnsi(unixSocket_);
    connectHandle_ = mysql_real_connect(
        mysql, orNull(hostBytes), orNull(userBytes), orNull(passwordBytes), orNull(dbBytes),
        static_cast<unsigned int>(port), orNull(socketBytes),
        static_cast<unsigned long>(static_cast<quint32>(clientFlags_)));

    if (connectHandle_) {
      connectedAt_.start();
      identity_ = readServerIdentity(mysql);
      RecordThreadId(user, mysql_thread_id(mysql));
      if (!sCharSet_.isEmpty()) setUpCharacterSet();
      return true;
    }

    unsigned errorNumber = mysql_errno(mysql);
    const QString libraryText = PtrToString(mysql_error(mysql));
    // This library reports a TCP server that cannot be reached as a general connection
    // error; the operator's advice belongs to exactly that case.
    if (errorNumber == kConnectionError && connectsOverTcp(host_, port, unixSocket_)) errorNumber = kHostUnreachable;
    QString message = kCannotConnect;
    if (errorNumber == kTlsBroken) {
      message = kCannotConnect + kCrLf + kCrLf + platform::TlsFailureAdvice(platform::ConfigTls(QStringLiteral("db")));
    } else if (errorNumber == kHostUnreachable) {
      message = kCannotConnect + kCrLf + kCrLf + kCheckInternet + kCrLf + kCrLf + kCheckFirewall +
                kCrLf + kMayInterfere;
    }
    // A failed connect keeps memory until the connection is closed; close it now and keep
    // the error for err_no() and err_description().
    closeConnection();
    identity_ = {};
    haveSavedError_ = true;
    savedErrNo_ = static_cast<qint32>(errorNumber);
    savedError_ = libraryText;
    throw MySqlError(static_cast<long>(errorNumber), QStringLiteral("cMysql::real_connect"),
                     libraryText + kCrLf + kCrLf + message);
  } catch (...) {
    describeFailure(number, description);
  }
  if (!noErrMsg_) {
    platform::MsgBox(QStringLiteral("Error ") + QString::number(number) + QLatin1Char(' ') +
                     description);
  }
  return false;
}

void cMySQL::setUpCharacterSet() {
  std::unique_ptr<Recordset> rs;
  QString version;
  if (RunQuery(rs, QStringLiteral("SHOW VARIABLES LIKE 'version'")) >= 1 && rs) {
    version = rs->Fields(1).Value();
  }
  CloseRecordset(rs);
  // Every server from 5.0 on (MariaDB 10 and 11, MySQL 8 included) takes "set names".
  if (!ServerKnowsSetNames(version)) return;
  if (RunQuery(rs, QStringLiteral("SHOW VARIABLES like 'character_set_client'")) > 0 && rs &&
      rs->Fields(1).Value() != sCharSet_) {
    RunCommand(QStringLiteral("set names ") + sCharSet_);
  }
  CloseRecordset(rs);
}

qint32 cMySQL::affected_rows() {
  if (storedRows_) return low32(*storedRows_);
  return low32(mysql_affected_rows(conn()));
}

// A statement may return more than one result (a stored procedure that selects rows ends
// with a status of its own). The results after the first are read and dropped, or every
// later statement on the connection would fail with "Commands out of sync". The count of
// the first result stays what affected_rows() answers. Raises when a later result failed.
void cMySQL::discardMoreResults(const char* member) {
  MYSQL* mysql = mysql_.get();
  if (!mysql_more_results(mysql)) return;
  const my_ulonglong firstCount = mysql_affected_rows(mysql);
  for (;;) {
    const int next = mysql_next_result(mysql);
    if (next > 0) raise(member);
    if (next < 0) break;
    if (MYSQL_RES* extra = mysql_store_result(mysql)) mysql_free_result(extra);
    else if (mysql_field_count(mysql) != 0) raise(member);
  }
  storedRows_ = firstCount;
}

// Ends the server thread of the lost connection, which may still hold locks or wait on
// one, but only when it is certainly that connection's. The thread id alone names a
// thread only on the server that gave it: behind the same address another server may
// answer now (a fail-over, round-robin DNS), and after a restart the ids start again from
// low numbers, so the old id may belong to another client's live connection or to the
// new connection itself.
void cMySQL::killLostThread(unsigned long oldThread, const ServerIdentity& oldServer, qint64 oldAge) {
  MYSQL* mysql = conn();
  if (oldThread == 0 || oldThread == mysql_thread_id(mysql)) return;
  if (!sameServer(oldServer, identity_)) return;
  const char* status = mysql_stat(mysql);
  const long long uptime = mysql_errno(mysql) == 0 ? uptimeOf(status) : -1;
  // The uptime counts whole seconds and may run up to one ahead; only a server that was
  // certainly up before the old connection was made still holds that connection.
  if (uptime < 0 || uptime * 1000 <= oldAge + 1000) return;
  mysql_kill(mysql, oldThread);
}

// Connects again with the stored settings and ends the server thread of the connection
// that was lost, when it is certainly that connection's. `quiet` keeps a failure to
// connect from showing a message; the object's own setting for that stays as it was.
bool cMySQL::reconnectEndingLostThread(bool quiet) {
  const unsigned long lostThread = prepared_ ? mysql_thread_id(mysql_.get()) : 0;
  const ServerIdentity lostServer = identity_;
  const qint64 lostAge = connectedAt_.isValid() ? connectedAt_.elapsed() : 0;
  closeConnection();
  const bool noErrMsg = noErrMsg_;
  ++reconnecting_;
  const bool connected = real_connect(host_, user_, password_, db_, port_, QString(), 0, quiet, sCharSet_);
  --reconnecting_;
  noErrMsg_ = noErrMsg;
  if (connected) killLostThread(lostThread, lostServer, lostAge);
  return connected;
}

std::unique_ptr<Recordset> cMySQL::query(const QString& SQL, bool Silent) {
  bool retried = reconnecting_ > 0;  // statements of a reconnection do not reconnect again
  bool repeated = false;              // this call sent its statement a second time
  for (;;) {
    long number = 0;
    QString description;
    try {
      const QByteArray statement = platform::ToAnsi(SQL);
      MYSQL* mysql = conn();
      if (mysql_query(mysql, statement.constData()) != 0) raise("query");
      return takeStatementResult("query");
    } catch (...) {
      describeFailure(number, description);
    }

    if ((number == kServerLost || number == kServerGone || number == kTlsBroken) && !retried) {
      if (!reconnectEndingLostThread(noErrMsg_)) return nullptr;
      retried = true;
      repeated = true;
      continue;
    }
    // The repeated statement was lost as well (a second time-out, say on a lock): its server
    // thread would go on waiting, up to the server's lock wait limit, holding a connection
    // slot. A quiet connection of its own ends it, and stays the object's connection for
    // the next statement.
    if ((number == kServerLost || number == kServerGone) && repeated) reconnectEndingLostThread(true);
    if (!Silent) {
      platform::MsgBox(QStringLiteral("Error ") + QString::number(number) + QStringLiteral(" (") +
                       description + QStringLiteral(") in procedure query of Module cMySQL") +
                       kCrLf + kCrLf + SQL);
    }
    return nullptr;
  }
}

qint32 cMySQL::RunQuery(std::unique_ptr<Recordset>& rs, const QString& SQL) {
  rs = query(SQL, false);
  return affected_rows();
}

qint32 cMySQL::RunCommand(const QString& SQL) {
  std::unique_ptr<Recordset> rs = query(SQL, false);
  const qint32 count = affected_rows();
  CloseRecordset(rs);
  return count;
}

void cMySQL::CloseRecordset(std::unique_ptr<Recordset>& rs) {
  if (rs && rs->State() == Recordset::kAdStateOpen) rs->Close();
  rs.reset();
}

void cMySQL::setCurrentResult(MYSQL_RES* result) {
  // The replaced result is no longer reachable through the object; keeping it would only
  // hold its rows in memory for the life of the connection.
  if (currentResult_ && currentResult_ != result) mysql_free_result(currentResult_);
  currentResult_ = result;
}

std::unique_ptr<Recordset> cMySQL::takeStatementResult(const char* member) {
  MYSQL* mysql = mysql_.get();
  MYSQL_RES* result = mysql_store_result(mysql);
  if (!result) {
    // No result for a statement that has columns: the rows could not be read (the
    // connection broke while they came). That is a failure, not an empty answer.
    if (mysql_field_count(mysql) != 0 || mysql_errno(mysql) != 0) raise(member);
    discardMoreResults(member);
    return nullptr;
  }
  setCurrentResult(result);
  discardMoreResults(member);
  return ResultToRecordset(result);
}

std::unique_ptr<Recordset> cMySQL::takeResult(MYSQL_RES* result) {
  if (!result) return nullptr;
  setCurrentResult(result);
  return ResultToRecordset(result);
}

std::unique_ptr<Recordset> cMySQL::ResultToRecordset(MYSQL_RES* result) {
  auto rs = std::make_unique<Recordset>();
  const unsigned columns = mysql_num_fields(result);
  const qint32 rows = low32(mysql_num_rows(result));

  // Columns of the same name are told apart by their table: "a.id", "b.id".
  struct Column {
    QString name;
    QString table;
    long width = 0;
    bool qualified = false;
  };
  QList<Column> described(columns);
  if (const MYSQL_FIELD* fields = mysql_fetch_fields(result)) {
    for (unsigned i = 0; i < columns; ++i) {
      Column& column = described[i];
      column.name = PtrToString(fields[i].name);
      column.table = PtrToString(fields[i].table);
      column.width = low32(fields[i].length);
      bool hit = false;
      for (unsigned j = 0; j < i; ++j) {
        Column& earlier = described[j];
        if (earlier.name != column.name) continue;
        hit = true;
        if (!earlier.qualified) {
          earlier.name = earlier.table + QLatin1Char('.') + earlier.name;
          earlier.qualified = true;
        }
      }
      if (hit) {
        column.name = column.table + QLatin1Char('.') + column.name;
        column.qualified = true;
      }
    }
  }
  for (const Column& column : described) {
    rs->AppendField(column.name, Recordset::kAdBSTR, column.width, Recordset::kAdFldUnspecified);
  }

  rs->Open();
  if (rows > 0) rs->Reserve(rows);
  for (qint32 r = 0; r < rows; ++r) {
    MYSQL_ROW row = mysql_fetch_row(result);
    if (!row) continue;
    rs->AddNew();
    for (unsigned k = 0; k < columns; ++k) {
      // The same text as PtrToString, without a copy for the usual plain-ASCII value.
      const char* value = row[k];
      if (!value) {  // NULL: empty text, marked so that a caller can tell it from ''
        rs->SetNull(static_cast<int>(k));
        continue;
      }
      const qsizetype length = trimmedLength(value);
      if (length == 0) continue;
      if (isAscii(value, length)) {
        rs->SetValue(static_cast<int>(k), QLatin1String(value, length));
      } else {
        rs->SetValue(static_cast<int>(k), platform::FromAnsi(QByteArrayView(value, length)));
      }
    }
  }
  rs->UpdateBatch();
  if (rs->RecordCount() > 1) rs->MoveFirst();
  return rs;
}

QString cMySQL::PtrToString(const char* text) {
  if (!text) return {};
  const qsizetype length = trimmedLength(text);
  if (length == 0) return {};
  if (isAscii(text, length)) return QString::fromLatin1(text, length);
  return platform::FromAnsi(QByteArrayView(text, length));
}

void cMySQL::free_result() {
  if (!doMemFree_ || !currentResult_) return;
  mysql_free_result(currentResult_);
  currentResult_ = nullptr;
}

qint32 cMySQL::err_no() {
  if (haveSavedError_) return savedErrNo_;
  if (!prepared_) return 0;
  return static_cast<qint32>(mysql_errno(mysql_.get()));
}

QString cMySQL::err_description() {
  if (haveSavedError_) return savedError_;
  if (!prepared_) return {};
  return PtrToString(mysql_error(mysql_.get()));
}

void cMySQL::create_db(const QString& db) {
  // The library no longer has a call of its own for this; the statement does the same.
  QString name = db;
  name.replace(QLatin1Char('`'), QStringLiteral("``"));
  const QByteArray statement =
      platform::ToAnsi(QStringLiteral("CREATE DATABASE `") + name + QLatin1Char('`'));
  MYSQL* mysql = conn();
  if (mysql_real_query(mysql, statement.constData(), static_cast<unsigned long>(statement.size())) !=
      0) {
    raise("create_db");
  }
}

void cMySQL::debug_push(const QString& DBUG_PUSH) {
  const QByteArray options = platform::ToAnsi(DBUG_PUSH);
  mysql_debug(options.constData());
}

void cMySQL::dump_debug_info() {
  if (mysql_dump_debug_info(conn()) != 0) raise("dump_debug_info");
}

bool cMySQL::eof() { return currentResult_ && mysql_eof(currentResult_) != 0; }

void cMySQL::escape_string(QString& to_, const QString& from_, qint32 from_length) {
  const QByteArray from = platform::ToAnsi(from_);
  // Never read past the converted text, whatever length the caller passed.
  const qsizetype length = std::clamp<qsizetype>(from_length, 0, from.size());
  QByteArray buffer(2 * length + 1, '\0');
  mysql_escape_string(buffer.data(), from.constData(), static_cast<unsigned long>(length));
  to_ = platform::FromAnsi(QByteArrayView(buffer.constData(),
                                          static_cast<qsizetype>(std::strlen(buffer.constData()))));
}

QString cMySQL::get_client_info() { return PtrToString(mysql_get_client_info()); }

QString cMySQL::get_host_info() {
  const char* text = mysql_get_host_info(conn());
  if (!text) raise("get_host_info");
  return PtrToString(text);
}

QString cMySQL::get_proto_info() {
  const unsigned version = mysql_get_proto_info(conn());
  if (version == 0) raise("get_proto_info");
  return QString::number(version);
}

QVariant cMySQL::get_server_info() {
  const char* text = mysql_get_server_info(conn());
  if (!text) raise("get_server_info");
  return QVariant(PtrToString(text));
}

QString cMySQL::info() { return PtrToString(mysql_info(conn())); }

qint32 cMySQL::insert_id() { return low32(mysql_insert_id(conn())); }

void cMySQL::Kill(qint32 PID) {
  mysql_kill(conn(), static_cast<unsigned long>(static_cast<quint32>(PID)));
}

std::unique_ptr<Recordset> cMySQL::list_dbs(const QString& wild) {
  const QByteArray pattern = platform::ToAnsi(wild);
  return takeResult(mysql_list_dbs(conn(), orNull(pattern)));
}

std::unique_ptr<Recordset> cMySQL::list_fields(const QString& table, const QString& wild) {
  const QByteArray tableBytes = platform::ToAnsi(table);
  const QByteArray pattern = platform::ToAnsi(wild);
  return takeResult(mysql_list_fields(conn(), tableBytes.constData(), orNull(pattern)));
}

std::unique_ptr<Recordset> cMySQL::list_processes() {
  return takeResult(mysql_list_processes(conn()));
}

std::unique_ptr<Recordset> cMySQL::list_tables(const QString& wild) {
  const QByteArray pattern = platform::ToAnsi(wild);
  return takeResult(mysql_list_tables(conn(), orNull(pattern)));
}

qint32 cMySQL::num_fields() {
  return currentResult_ ? static_cast<qint32>(mysql_num_fields(currentResult_)) : 0;
}

qint32 cMySQL::num_rows() { return currentResult_ ? low32(mysql_num_rows(currentResult_)) : 0; }

void cMySQL::ping() {
  if (inRealQuery_) return;
  if (mysql_ping(conn()) != 0) raise("ping");
}

std::unique_ptr<Recordset> cMySQL::real_query(const QString& query, qint32 Length) {
  inRealQuery_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{inRealQuery_};
  const QByteArray statement = platform::ToAnsi(query);
  // Never send bytes past the converted text, whatever length the caller passed.
  const qsizetype length = std::clamp<qsizetype>(Length, 0, statement.size());
  MYSQL* mysql = conn();
  if (mysql_real_query(mysql, statement.constData(), static_cast<unsigned long>(length)) != 0) {
    raise("real_query");
  }
  return takeStatementResult("real_query");
}

void cMySQL::Refresh(qint32 refresh_options) {
  if (mysql_refresh(conn(), static_cast<unsigned>(refresh_options)) != 0) raise("refresh");
}

void cMySQL::select_db(const QString& db) {
  const QByteArray name = platform::ToAnsi(db);
  const int answer = mysql_select_db(conn(), name.constData());
  // A later reconnection uses the name given here, accepted or not.
  db_ = db;
  if (answer != 0) raise("select_db");
}

void cMySQL::shutdown() {
  if (mysql_shutdown(conn(), SHUTDOWN_DEFAULT) != 0) raise("shutdown");
}

QString cMySQL::stat() {
  MYSQL* mysql = conn();
  const char* text = mysql_stat(mysql);
  // This library answers a failed call with its error text instead of none.
  if (!text || mysql_errno(mysql) != 0) raise("stat");
  return PtrToString(text);
}

qint32 cMySQL::thread_id() {
  const unsigned long id = mysql_thread_id(conn());
  if (id == 0) raise("thread_id");
  return static_cast<qint32>(static_cast<quint32>(id));
}

qint32 cMySQL::thread_safe() { return mysql_thread_safe() != 0 ? 1 : 0; }

}  // namespace loftwing

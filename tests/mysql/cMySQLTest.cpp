#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <optional>

#include "MariaDbServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "mysql/cMySQL.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "startup/modMain.h"

using loftwing::cMySQL;
using loftwing::MySqlError;
using loftwing::Recordset;
using loftwing::platform::MessageBoxRecorder;
using loftwing::test::MariaDbServer;
using loftwing::test::TempUser;

namespace {

const QString kUser = QStringLiteral("loft");
const QString kPassword = QStringLiteral("loftpw");
const QString kDatabase = QStringLiteral("loftdb");
const QString kCannotConnect = QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.");

template <typename Action>
std::optional<MySqlError> raised(Action action) {
  try {
    action();
  } catch (const MySqlError& error) {
    return error;
  }
  return std::nullopt;
}

QStringList fieldNames(const Recordset& rs) {
  QStringList names;
  for (int i = 0; i < rs.FieldCount(); ++i) names << rs.Fields(i).Name();
  return names;
}

// One server for the whole program; it logs every statement into mysql.general_log so
// that tests can see what a connection sent.
class MySqlTest : public ::testing::Test {
 protected:
  static inline std::unique_ptr<MariaDbServer> server;
  static inline QString skipReason;
  static inline QString startFailure;

  static void SetUpTestSuite() {
    server = std::make_unique<MariaDbServer>(
        QStringList{QStringLiteral("--general-log=1"), QStringLiteral("--log-output=TABLE")});
    if (!server->installed()) {
      skipReason = server->error();
      return;
    }
    if (!server->start() || !server->createAccount(kUser, kPassword) ||
        !server->exec("CREATE DATABASE loftdb")) {
      startFailure = server->error();
    }
  }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    if (!skipReason.isEmpty()) GTEST_SKIP() << skipReason.toStdString();
    ASSERT_TRUE(startFailure.isEmpty()) << startFailure.toStdString();
    tempUser = std::make_unique<TempUser>();
  }

  static qint32 port() { return server->port(); }

  bool connect(cMySQL& db, bool noErrMsg = true, const QString& charSet = {}) {
    return db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, port(), QString(), 0,
                           noErrMsg, charSet);
  }

  QString configIni() const { return tempUser->appFolder() + QStringLiteral("/config.ini"); }
  QString record(const char* section) const {
    return loftwing::platform::ReadIniString(QString::fromLatin1(section), kUser,
                                             QStringLiteral("<none>"), configIni());
  }

  // The statements a server thread received, in order.
  static QStringList statementsOf(qint32 threadId, MariaDbServer* on = nullptr) {
    QStringList statements;
    const auto rows = (on ? on : server.get())->rows("SELECT argument FROM mysql.general_log WHERE command_type='Query' "
                                   "AND thread_id=" + QByteArray::number(threadId));
    for (const auto& row : rows) statements << QString::fromUtf8(row.value(0));
    return statements;
  }

  static bool threadAlive(qint32 threadId) {
    return !server->value("SELECT ID FROM information_schema.PROCESSLIST WHERE ID=" +
                          QByteArray::number(threadId))
                .isNull();
  }

  std::unique_ptr<TempUser> tempUser;
  MessageBoxRecorder boxes;
};

// --- connection -------------------------------------------------------------------------

TEST_F(MySqlTest, StoresSettingsButNotPort3306AndReconnectsWithThem) {
  cMySQL fresh;
  fresh.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, 3306, QString(), 0, true, QString());
  EXPECT_EQ(fresh.port(), 0);

  cMySQL db;
  ASSERT_TRUE(connect(db));
  EXPECT_EQ(db.port(), port());
  EXPECT_EQ(db.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(db.user(), kUser);
  EXPECT_EQ(db.password(), kPassword);
  EXPECT_EQ(db.db(), kDatabase);
  const qint32 first = db.thread_id();

  // Empty texts: the stored ones are used; the port argument is used as given.
  ASSERT_TRUE(db.real_connect({}, {}, {}, {}, port(), {}, 0, false, {}));
  EXPECT_NE(db.thread_id(), first);
  auto rs = db.query(QStringLiteral("SELECT CURRENT_USER(), DATABASE()"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(0).Value(), QStringLiteral("loft@127.0.0.1"));
  EXPECT_EQ(rs->Fields(1).Value(), kDatabase);
  EXPECT_TRUE(boxes.calls().isEmpty());
  // The connection the second call replaced is closed, not left behind on the server.
  EXPECT_TRUE(loftwing::test::WaitUntil([&] { return !threadAlive(first); }, 10000));
}

TEST_F(MySqlTest, RecordsThreadIdsInConfigIniAndKeepsTheFilesOtherContent) {
  const QByteArray other = "; kept\r\n[Other]\r\nname=" + loftwing::platform::ToAnsi(QStringLiteral("우편")) + "\r\n";
  {
    QFile file(configIni());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(other);
  }
  cMySQL first;
  ASSERT_TRUE(connect(first));
  EXPECT_EQ(record("LPID"), QString::number(first.thread_id()));
  EXPECT_EQ(record("LPID2"), QString());

  cMySQL second;
  ASSERT_TRUE(connect(second));
  EXPECT_EQ(record("LPID"), QString::number(second.thread_id()));
  EXPECT_EQ(record("LPID2"), QString::number(first.thread_id()));

  QFile file(configIni());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith(other));
}

TEST_F(MySqlTest, AnUnwritableApplicationFolderChangesNothingAndShowsNothing) {
  const QString blocker = tempUser->home() + QStringLiteral("/not-a-folder");
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  tempUser->env().set("LOFTWING_APP_FOLDER", blocker);
  cMySQL db;
  EXPECT_TRUE(connect(db, false));
  EXPECT_TRUE(boxes.calls().isEmpty());
  EXPECT_EQ(QFile(blocker).size(), 0);
}

TEST_F(MySqlTest, ARefusedConnectionIs2003WithTheAdvice) {
  const quint16 closedPort = loftwing::test::FreeLoopbackPort();
  for (bool noErrMsg : {false, true}) {
    boxes.clear();
    cMySQL db;
    EXPECT_FALSE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, closedPort, {}, 0,
                                 noErrMsg, {}));
    EXPECT_EQ(db.err_no(), 2003);
    EXPECT_TRUE(db.err_description().contains(QStringLiteral("127.0.0.1"))) << db.err_description().toStdString();
    if (noErrMsg) {
      EXPECT_TRUE(boxes.calls().isEmpty());
      continue;
    }
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text,
              QStringLiteral("Error 2003 ") + db.err_description() +
                  QStringLiteral("\r\n\r\n데이터베이스 서버에 접속할 수 없습니다.\r\n\r\n"
                                 "인터넷이 연결되어 있는지 확인 해 주세요.\r\n\r\n"
                                 "인터넷이 연결되어 있다면 방화벽이나 각종 스파이웨어 차단 "
                                 "프로그램이 가동중인지 확인해 주세요.\r\n"
                                 "관련 프로그램이 데이터베이스 접속을 방해하는 경우 일 수도 "
                                 "있습니다."));
    EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Loftwing"));
    EXPECT_EQ(boxes.calls()[0].icon, loftwing::platform::MsgIcon::None);
  }
}

TEST_F(MySqlTest, AccessDeniedShowsNoAdviceAndKeepsSettingsForTheNextTry) {
  cMySQL db;
  EXPECT_FALSE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, QStringLiteral("wrong"), kDatabase, port(), {},
                               0, false, {}));
  EXPECT_EQ(db.err_no(), 1045);
  ASSERT_EQ(boxes.calls().size(), 1);
  EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("Error 1045 ") + db.err_description() +
                                       QStringLiteral("\r\n\r\n") + kCannotConnect);
  EXPECT_EQ(record("LPID"), QStringLiteral("<none>"));

  EXPECT_TRUE(db.real_connect({}, {}, kPassword, {}, port(), {}, 0, false, {}));
  EXPECT_EQ(db.err_no(), 0);
}

// --- query and recordsets ---------------------------------------------------------------

TEST_F(MySqlTest, ValuesArriveAsTextWithNullEmptyTrailingBlanksGoneAndCutAtNul) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  ASSERT_TRUE(server->exec("CREATE TABLE loftdb.vals (id INT, c CHAR(10), v VARCHAR(20), b BLOB, "
                           "t LONGTEXT, d DATE)"));
  ASSERT_TRUE(server->exec("INSERT INTO loftdb.vals VALUES (7, '  c', '  lead  ', 'ab\\0cd', "
                           "'tab\\t', '2024-01-31'), (8, NULL, '', NULL, NULL, NULL)"));

  auto rs = db.query(QStringLiteral("SELECT * FROM vals ORDER BY id"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(fieldNames(*rs), QStringList({"id", "c", "v", "b", "t", "d"}));
  EXPECT_EQ(rs->Fields(QStringLiteral("V")).DefinedSize(), 20);
  EXPECT_EQ(rs->Fields(QStringLiteral("t")).DefinedSize(), -1);  // 4294967295 as signed
  EXPECT_EQ(rs->Fields(0).Value(), QStringLiteral("7"));
  EXPECT_EQ(rs->Fields(1).Value(), QStringLiteral("  c"));
  EXPECT_EQ(rs->Fields(2).Value(), QStringLiteral("  lead"));
  EXPECT_EQ(rs->Fields(3).Value(), QStringLiteral("ab"));
  EXPECT_EQ(rs->Fields(4).Value(), QStringLiteral("tab\t"));
  EXPECT_EQ(rs->Fields(5).Value(), QStringLiteral("2024-01-31"));
  rs->MoveNext();
  for (int i = 1; i < rs->FieldCount(); ++i) EXPECT_EQ(rs->Fields(i).Value(), QString()) << i;
}

TEST_F(MySqlTest, NamesColumnsOfTheSameNameByTheirTablesAndRefusesTwins) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  for (const char* table : {"a", "b", "d"}) {
    ASSERT_TRUE(server->exec(QByteArray("CREATE TABLE loftdb.") + table + " (id INT, name CHAR(5))"));
    ASSERT_TRUE(server->exec(QByteArray("INSERT INTO loftdb.") + table + " VALUES (1, '" + table + "')"));
  }
  auto rs = db.query(QStringLiteral("SELECT a.id, a.name, b.id, d.id FROM a, b, d"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(fieldNames(*rs), QStringList({"a.id", "name", "b.id", "id"}));
  EXPECT_EQ(rs->Fields(QStringLiteral("B.ID")).Value(), QStringLiteral("1"));

  // Twins stay equal after the renaming; the recordset refuses the second one.
  for (const char* sql : {"SELECT id, id FROM a", "SELECT 1 AS n, 2 AS n", "SELECT 1 AS n, 2 AS N"}) {
    boxes.clear();
    EXPECT_EQ(db.query(QString::fromLatin1(sql), true), nullptr) << sql;
    EXPECT_TRUE(boxes.calls().isEmpty()) << sql;
  }
  EXPECT_EQ(db.query(QStringLiteral("SELECT id, id FROM a")), nullptr);
  ASSERT_EQ(boxes.calls().size(), 1);
  EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 3367 (Cannot append.")));
  EXPECT_TRUE(boxes.calls()[0].text.endsWith(
      QStringLiteral(") in procedure query of Module cMySQL\r\n\r\nSELECT id, id FROM a")));
}

TEST_F(MySqlTest, CurrentRowAndCountsForNoneOneAndSeveralRows) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  ASSERT_TRUE(server->exec("CREATE TABLE loftdb.rows3 (id INT PRIMARY KEY, user_id VARCHAR(10))"));
  ASSERT_TRUE(server->exec("INSERT INTO loftdb.rows3 VALUES (1,'kim'),(2,'lee'),(3,'park')"));

  auto none = db.query(QStringLiteral("SELECT user_id FROM rows3 WHERE id > 5"));
  ASSERT_TRUE(none);
  EXPECT_EQ(db.affected_rows(), 0);
  EXPECT_EQ(fieldNames(*none), QStringList({"user_id"}));
  EXPECT_TRUE(none->Eof());
  EXPECT_EQ(none->RecordCount(), 0);

  auto one = db.query(QStringLiteral("SELECT user_id FROM rows3 WHERE id = 2"));
  ASSERT_TRUE(one);
  EXPECT_EQ(db.affected_rows(), 1);
  EXPECT_EQ(one->Fields(QStringLiteral("user_id")).Value(), QStringLiteral("lee"));

  auto several = db.query(QStringLiteral("SELECT user_id FROM rows3 ORDER BY id"));
  ASSERT_TRUE(several);
  EXPECT_EQ(db.affected_rows(), 3);
  EXPECT_EQ(db.num_rows(), 3);
  QStringList seen;
  for (; !several->Eof(); several->MoveNext()) seen << several->Fields(0).Value();
  EXPECT_EQ(seen, QStringList({"kim", "lee", "park"}));

  // A statement without rows gives no recordset; the earlier result stays current.
  EXPECT_EQ(db.query(QStringLiteral("UPDATE rows3 SET user_id = 'x' WHERE id < 3")), nullptr);
  EXPECT_EQ(db.affected_rows(), 2);
  EXPECT_EQ(db.num_rows(), 3);
  EXPECT_EQ(db.num_fields(), 1);
  EXPECT_TRUE(db.eof());

  // The recordset outlives the connection.
  auto kept = db.query(QStringLiteral("SELECT user_id FROM rows3 WHERE id = 3"));
  {
    cMySQL other;
    ASSERT_TRUE(connect(other));
    kept = other.query(QStringLiteral("SELECT user_id FROM rows3 WHERE id = 3"));
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Fields(0).Value(), QStringLiteral("park"));
  loftwing::CloseAdoObject(kept);
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST_F(MySqlTest, AFailingStatementShowsItsErrorUnlessSilent) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  const QString sql = QStringLiteral("SELEC 1");
  EXPECT_EQ(db.query(sql, true), nullptr);
  EXPECT_TRUE(boxes.calls().isEmpty());
  EXPECT_EQ(db.affected_rows(), -1);

  EXPECT_EQ(db.query(sql), nullptr);
  EXPECT_EQ(db.err_no(), 1064);
  ASSERT_EQ(boxes.calls().size(), 1);
  EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("Error 1064 (") + db.err_description() +
                                       QStringLiteral(") in procedure query of Module cMySQL\r\n\r\n") + sql);
}

TEST_F(MySqlTest, KoreanTextTravelsInTheCodePageThroughALatin1Column) {
  const QString text = QStringLiteral("서울특별시 종로구 세종대로 209 ㄱ");
  ASSERT_TRUE(server->exec("CREATE TABLE loftdb.addr (v VARCHAR(60)) CHARACTER SET latin1"));
  cMySQL db;
  ASSERT_TRUE(connect(db));
  EXPECT_EQ(db.query(QStringLiteral("INSERT INTO addr VALUES ('") + text + QStringLiteral("')")), nullptr);
  EXPECT_EQ(db.affected_rows(), 1);
  auto rs = db.query(QStringLiteral("SELECT v FROM addr WHERE v = '") + text + QStringLiteral("'"));
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Fields(0).Value(), text);
  // The column holds the code-page bytes themselves, as other Windows clients wrote them.
  EXPECT_EQ(server->value("SELECT HEX(v) FROM loftdb.addr"),
            loftwing::platform::ToAnsi(text).toHex().toUpper());
}

// --- character-set set-up ----------------------------------------------------------------

TEST_F(MySqlTest, SetsNamesOnlyWhenTheServerReportsAnotherCharacterSet) {
  const QString showVersion = QStringLiteral("SHOW VARIABLES LIKE 'version'");
  const QString showClient = QStringLiteral("SHOW VARIABLES like 'character_set_client'");
  struct Case {
    QString charSet;
    QStringList sent;
  } cases[] = {
      {QString(), {}},
      {QStringLiteral("latin1"), {showVersion, showClient}},
      {QStringLiteral("euckr"), {showVersion, showClient, QStringLiteral("set names euckr")}},
  };
  for (const Case& c : cases) {
    cMySQL db;
    ASSERT_TRUE(connect(db, true, c.charSet));
    EXPECT_EQ(statementsOf(db.thread_id()), c.sent) << c.charSet.toStdString();
    auto rs = db.query(showClient);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields(1).Value(), c.charSet.isEmpty() ? QStringLiteral("latin1") : c.charSet);
  }
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST_F(MySqlTest, AsksAServerOlderThanFiveOnlyForItsVersion) {
  MariaDbServer old({QStringLiteral("--version=4.1.22-standard"), QStringLiteral("--general-log=1"),
                     QStringLiteral("--log-output=TABLE")});
  ASSERT_TRUE(old.start() && old.createAccount(kUser, kPassword)) << old.error().toStdString();
  cMySQL db;
  ASSERT_TRUE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(), old.port(), QString(), 0,
                              true, QStringLiteral("euckr")));
  EXPECT_EQ(statementsOf(db.thread_id(), &old), QStringList({"SHOW VARIABLES LIKE 'version'"}));
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST(ServerKnowsSetNames, TakesEveryMajorVersionFromFiveOn) {
  struct Case {
    const char* version;
    bool expected;
  } cases[] = {{"5.0.96-community", true}, {"5.7.44", true},   {"8.0.36", true},
               {"10.11.19-MariaDB-0+deb12u1", true},           {"11.4.2-MariaDB", true},
               {"4.1.22", false},          {"3.23.58", false}, {"", false},
               {"version", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(loftwing::ServerKnowsSetNames(QString::fromLatin1(c.version)), c.expected) << c.version;
  }
}

// --- reconnection ------------------------------------------------------------------------

TEST_F(MySqlTest, ReconnectsOnceAfterTheServerDroppedTheConnection) {
  cMySQL db;
  ASSERT_TRUE(connect(db, false, QStringLiteral("euckr")));
  const qint32 killed = db.thread_id();
  ASSERT_TRUE(server->exec("KILL " + QByteArray::number(killed)));  // next statement: 2013

  auto rs = db.query(QStringLiteral("SELECT 42 AS answer"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(QStringLiteral("answer")).Value(), QStringLiteral("42"));
  EXPECT_TRUE(boxes.calls().isEmpty());
  const qint32 second = db.thread_id();
  EXPECT_NE(second, killed);
  EXPECT_EQ(record("LPID"), QString::number(second));
  EXPECT_EQ(record("LPID2"), QString::number(killed));
  // The new connection ends the old server thread, sets the character set up again and
  // repeats the statement.
  EXPECT_EQ(statementsOf(second).mid(2), QStringList({"set names euckr", "KILL " + QString::number(killed),
                                                      "SELECT 42 AS answer"}));

  // A server that closed an idle connection (2006).
  ASSERT_EQ(db.query(QStringLiteral("SET SESSION wait_timeout = 1")), nullptr);
  ASSERT_TRUE(loftwing::test::WaitUntil([&] { return !threadAlive(second); }, 30000));
  rs = db.query(QStringLiteral("SELECT 43"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(0).Value(), QStringLiteral("43"));
  EXPECT_NE(db.thread_id(), second);
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST_F(MySqlTest, AFailedReconnectionShowsOnlyTheConnectionMessage) {
  for (bool noErrMsg : {false, true}) {
    boxes.clear();
    cMySQL db;
    ASSERT_TRUE(connect(db, noErrMsg));
    ASSERT_TRUE(server->exec("KILL " + QByteArray::number(db.thread_id())));
    db.password(QStringLiteral("changed"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT 1")), nullptr);
    EXPECT_EQ(db.err_no(), 1045);
    if (noErrMsg) {
      EXPECT_TRUE(boxes.calls().isEmpty());
    } else {
      ASSERT_EQ(boxes.calls().size(), 1);
      EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 1045 ")));
      EXPECT_TRUE(boxes.calls()[0].text.endsWith(QStringLiteral("\r\n\r\n") + kCannotConnect));
    }
  }
}

// --- wrappers ------------------------------------------------------------------------------

TEST_F(MySqlTest, WrappersRaiseTheLibraryErrorWithTheirSource) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  struct Case {
    const char* source;
    long number;
    std::function<void()> action;
  } cases[] = {
      {"cMysql::select_db", 1049, [&] { db.select_db(QStringLiteral("no_such_db")); }},
      {"cMysql::create_db", 1007, [&] { db.create_db(kDatabase); }},
      {"cMysql::real_query", 1064, [&] { db.real_query(QStringLiteral("SELEC 1"), 7); }},
  };
  for (const Case& c : cases) {
    const auto error = raised(c.action);
    ASSERT_TRUE(error) << c.source;
    EXPECT_EQ(error->source, QString::fromLatin1(c.source));
    EXPECT_EQ(error->number, c.number) << c.source;
    EXPECT_EQ(error->description, db.err_description()) << c.source;
  }
  // The rejected name is kept for a later reconnection.
  EXPECT_EQ(db.db(), QStringLiteral("no_such_db"));
  EXPECT_TRUE(boxes.calls().isEmpty());

  // real_query cleared its flag on the way out, so ping works again; after the server
  // dropped the connection ping raises.
  EXPECT_FALSE(raised([&] { db.ping(); }));
  ASSERT_TRUE(server->exec("KILL " + QByteArray::number(db.thread_id())));
  const auto pingError = raised([&] { db.ping(); });
  ASSERT_TRUE(pingError);
  EXPECT_EQ(pingError->source, QStringLiteral("cMysql::ping"));
  EXPECT_TRUE(pingError->number == 2006 || pingError->number == 2013) << pingError->number;
}

TEST_F(MySqlTest, WrappersAnswerFromTheConnectionAndTheCurrentResult) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  EXPECT_EQ(record("LPID"), QString::number(db.thread_id()));
  db.create_db(QStringLiteral("lw_made"));
  db.select_db(QStringLiteral("lw_made"));
  EXPECT_EQ(db.db(), QStringLiteral("lw_made"));
  ASSERT_EQ(db.query(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(9))")), nullptr);

  EXPECT_EQ(db.query(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')")), nullptr);
  EXPECT_EQ(db.info(), QStringLiteral("Records: 2  Duplicates: 0  Warnings: 0"));
  EXPECT_EQ(db.insert_id(), 1);  // the first id of a multi-row insert
  auto rs = db.real_query(QStringLiteral("SELECT name FROM t ORDER BY id; trailing"), 30);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(db.info(), QString());

  auto dbs = db.list_dbs(QStringLiteral("lw%"));
  ASSERT_TRUE(dbs);
  ASSERT_EQ(dbs->RecordCount(), 1);
  EXPECT_EQ(dbs->Fields(0).Value(), QStringLiteral("lw_made"));
  auto tables = db.list_tables(QString());
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->RecordCount(), 1);
  auto fields = db.list_fields(QStringLiteral("t"), QString());
  ASSERT_TRUE(fields);
  EXPECT_EQ(fieldNames(*fields), QStringList({"id", "name"}));
  EXPECT_EQ(fields->RecordCount(), 0);
  auto processes = db.list_processes();
  ASSERT_TRUE(processes);
  EXPECT_GE(processes->RecordCount(), 1);

  QString escaped = QStringLiteral("old");
  db.escape_string(escaped, QStringLiteral("it's \"한글\"\\ extra"), 12);
  EXPECT_EQ(escaped, QStringLiteral("it\\'s \\\"한글\\\"\\\\"));
  db.escape_string(escaped, QStringLiteral("ab"), 99);  // a length past the text is cut to it
  EXPECT_EQ(escaped, QStringLiteral("ab"));

  EXPECT_EQ(db.get_proto_info(), QStringLiteral("10"));
  EXPECT_TRUE(db.get_server_info().toString().contains(QStringLiteral("MariaDB")));
  EXPECT_TRUE(db.get_host_info().contains(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(db.stat().startsWith(QStringLiteral("Uptime:")));
  EXPECT_FALSE(db.get_client_info().isEmpty());
  EXPECT_EQ(db.thread_safe(), 1);
  db.Refresh(0);
  db.Kill(0x7FFFFFF0);  // no such thread: the answer is ignored

  // free_result releases the current result only when allowed to.
  db.free_result();
  EXPECT_EQ(db.num_rows(), processes->RecordCount());
  db.DoMemFree(true);
  db.free_result();
  EXPECT_EQ(db.num_rows(), 0);
  EXPECT_FALSE(db.eof());
  db.free_result();
  EXPECT_TRUE(boxes.calls().isEmpty());
}

}  // namespace

/*
 * Runs cMySQL against a real MariaDB server that is started once for the suite and logs each
 * statement to a table, so statementsOf can read back what a connection thread sent. Each test
 * gets a TempUser, whose application folder holds config.ini, and a MessageBoxRecorder that
 * captures boxes. Connections record their thread ids in config.ini under LPID and LPID2. Tests
 * that stop, restart or redirect a server use ownServer, TcpRelay or a silent QTcpServer, which
 * leaves the shared server usable. The expectations cover connection settings, recordset building,
 * character-set set-up, wrappers and the single reconnection after a lost connection.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <csignal>
#include <list>
#include <memory>
#include <optional>

#include "MariaDbServer.h"
#include "ServerProcess.h"
#include "TcpRelay.h"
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
using loftwing::test::ScopedEnv;
using loftwing::test::TempUser;

namespace {

const QString kUser = QStringLiteral("loft");
const QString kPassword = QStringLiteral("loftpw");
const QString kDatabase = QStringLiteral("loftdb");
const QString kCannotConnect = QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.");
// statementsOf removes this question when it comes first in a thread's log.
const QString kIdentityQuestion = QStringLiteral("SELECT @@hostname, @@port");

// Returns a copy of the caught MySqlError, or nullopt when the action completes; other exception
// types propagate.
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
  // Shared by every test of the fixture; each test creates its own tables or databases on it.
  static inline std::unique_ptr<MariaDbServer> server;
  // A missing installation skips every test, while a failed start makes each test fail in SetUp.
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
    // Gives the test its own application folder (configIni) and environment (env).
    tempUser = std::make_unique<TempUser>();
  }

  static qint32 port() { return server->port(); }

  // noErrMsg defaults to true so set-up connections stay silent; tests that check boxes pass
  // false.
  bool connect(cMySQL& db, bool noErrMsg = true, const QString& charSet = {}) {
    return db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, port(), QString(), 0,
                           noErrMsg, charSet);
  }

  QString configIni() const { return tempUser->appFolder() + QStringLiteral("/config.ini"); }
  QString record(const char* section) const {
    return loftwing::platform::ReadIniString(QString::fromLatin1(section), kUser,
                                             QStringLiteral("<none>"), configIni());
  }

  // The statements a server thread received, in order, without the question every
  // connection asks first (which server it reached).
  static QStringList statementsOf(qint32 threadId, MariaDbServer* on = nullptr) {
    QStringList statements;
    const auto rows = (on ? on : server.get())->rows("SELECT argument FROM mysql.general_log WHERE command_type='Query' "
                                   "AND thread_id=" + QByteArray::number(threadId));
    for (const auto& row : rows) statements << QString::fromUtf8(row.value(0));
    // Only a leading identity question is removed, so one in the middle stays in the list.
    if (!statements.isEmpty() && statements.first() == kIdentityQuestion) statements.removeFirst();
    return statements;
  }

  static bool threadAlive(qint32 threadId) {
    // No PROCESSLIST row gives a null value, which means the thread has ended.
    return !server->value("SELECT ID FROM information_schema.PROCESSLIST WHERE ID=" +
                          QByteArray::number(threadId))
                .isNull();
  }

  // A reconnection ends the old server thread only on a server that was certainly up
  // before the old connection was made; a company server has been up for long.
  static void serverUpForAWhile() {
    // Polls for up to 20000 ms until the server reports at least 6 seconds of uptime.
    ASSERT_TRUE(loftwing::test::WaitUntil(
        [] {
          return server->value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                               "WHERE VARIABLE_NAME = 'UPTIME'")
                     .toInt() >= 6;
        },
        20000));
  }

  std::unique_ptr<TempUser> tempUser;
  MessageBoxRecorder boxes;
};

// --- connection -------------------------------------------------------------------------

TEST_F(MySqlTest, StoresSettingsButNotPort3306AndReconnectsWithThem) {
  cMySQL fresh;
  fresh.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, 3306, QString(), 0, true, QString());
  // 3306 is never stored, so the port reads 0 whether or not that connection succeeded.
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
  // A new thread id shows that the call opened a new connection.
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
  // Written as code-page bytes, so the test also shows that the record update leaves non-UTF-8
  // content alone.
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
  // Each new connection moves the previous LPID value to LPID2.
  EXPECT_EQ(record("LPID2"), QString::number(first.thread_id()));

  QFile file(configIni());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith(other));
}

TEST_F(MySqlTest, AnUnwritableApplicationFolderChangesNothingAndShowsNothing) {
  // A file where the application folder should be makes config.ini impossible to write.
  const QString blocker = tempUser->home() + QStringLiteral("/not-a-folder");
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  tempUser->env().set("LOFTWING_APP_FOLDER", blocker);
  cMySQL db;
  // Even with boxes allowed, the unwritable record neither fails the connection nor shows
  // anything.
  EXPECT_TRUE(connect(db, false));
  EXPECT_TRUE(boxes.calls().isEmpty());
  EXPECT_EQ(QFile(blocker).size(), 0);
}

TEST_F(MySqlTest, ARefusedConnectionIs2003WithTheAdvice) {
  // Nothing listens on this loopback port, so the connection is refused.
  const quint16 closedPort = loftwing::test::FreeLoopbackPort();
  for (bool noErrMsg : {false, true}) {
    boxes.clear();
    cMySQL db;
    EXPECT_FALSE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, closedPort, {}, 0,
                                 noErrMsg, {}));
    EXPECT_EQ(db.err_no(), 2003);
    // The library's description names the host it tried.
    EXPECT_TRUE(db.err_description().contains(QStringLiteral("127.0.0.1"))) << db.err_description().toStdString();
    if (noErrMsg) {
      EXPECT_TRUE(boxes.calls().isEmpty());
      continue;
    }
    ASSERT_EQ(boxes.calls().size(), 1);
    // The box is "Error N " plus the description, then the cannot-connect message followed by the
    // network advice, with blank lines between the parts.
    EXPECT_EQ(boxes.calls()[0].text,
              QStringLiteral("Error 2003 ") + db.err_description() +
                  QStringLiteral("\r\n\r\n데이터베이스 서버에 접속할 수 없습니다.\r\n\r\n"
                                 "인터넷이 연결되어 있는지 확인 해 주세요.\r\n\r\n"
                                 "인터넷이 연결되어 있다면 방화벽이나 각종 스파이웨어 차단 "
                                 "프로그램이 가동중인지 확인해 주세요.\r\n"
                                 "관련 프로그램이 데이터베이스 접속을 방해하는 경우 일 수도 "
                                 "있습니다."));
    EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Loftwing"));
    // The caption is fixed too, and the box has no icon.
    EXPECT_EQ(boxes.calls()[0].icon, loftwing::platform::MsgIcon::None);
  }
}

TEST_F(MySqlTest, AccessDeniedShowsNoAdviceAndKeepsSettingsForTheNextTry) {
  cMySQL db;
  EXPECT_FALSE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, QStringLiteral("wrong"), kDatabase, port(), {},
                               0, false, {}));
  EXPECT_EQ(db.err_no(), 1045);
  ASSERT_EQ(boxes.calls().size(), 1);
  // Access denied gets the cannot-connect message without the network advice, and no thread id is
  // recorded.
  EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("Error 1045 ") + db.err_description() +
                                       QStringLiteral("\r\n\r\n") + kCannotConnect);
  EXPECT_EQ(record("LPID"), QStringLiteral("<none>"));

  // Only the password is given; the host, user and database rejected a moment ago come from what
  // the failed call stored.
  EXPECT_TRUE(db.real_connect({}, {}, kPassword, {}, port(), {}, 0, false, {}));
  EXPECT_EQ(db.err_no(), 0);
}

// --- query and recordsets ---------------------------------------------------------------

TEST_F(MySqlTest, ValuesArriveAsTextWithNullEmptyTrailingBlanksGoneAndCutAtNul) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  ASSERT_TRUE(server->exec("CREATE TABLE loftdb.vals (id INT, c CHAR(10), v VARCHAR(20), b BLOB, "
                           "t LONGTEXT, d DATE)"));
  // Row 7 holds leading blanks in CHAR, blanks on both sides in VARCHAR, a NUL inside the BLOB and
  // a tab at the end of the text. Row 8 holds NULLs and one empty string.
  ASSERT_TRUE(server->exec("INSERT INTO loftdb.vals VALUES (7, '  c', '  lead  ', 'ab\\0cd', "
                           "'tab\\t', '2024-01-31'), (8, NULL, '', NULL, NULL, NULL)"));

  auto rs = db.query(QStringLiteral("SELECT * FROM vals ORDER BY id"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(fieldNames(*rs), QStringList({"id", "c", "v", "b", "t", "d"}));
  EXPECT_EQ(rs->Fields(QStringLiteral("V")).DefinedSize(), 20);
  EXPECT_EQ(rs->Fields(QStringLiteral("t")).DefinedSize(), -1);  // 4294967295 as signed
  EXPECT_EQ(rs->Fields(0).Value(), QStringLiteral("7"));
  // CHAR keeps its leading blanks.
  EXPECT_EQ(rs->Fields(1).Value(), QStringLiteral("  c"));
  // "  lead  " loses only its trailing blanks and becomes "  lead".
  EXPECT_EQ(rs->Fields(2).Value(), QStringLiteral("  lead"));
  // The BLOB value stops at the NUL, so "ab\0cd" reads as "ab".
  EXPECT_EQ(rs->Fields(3).Value(), QStringLiteral("ab"));
  // Only blanks are trimmed; the trailing tab stays.
  EXPECT_EQ(rs->Fields(4).Value(), QStringLiteral("tab\t"));
  EXPECT_EQ(rs->Fields(5).Value(), QStringLiteral("2024-01-31"));
  rs->MoveNext();
  // NULL and the empty VARCHAR both read as an empty string; field 0, the id, is skipped.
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
  // Of the three id columns, a.id and b.id get their table prefix and the last one, d.id, keeps
  // the bare name; the unique "name" stays bare.
  EXPECT_EQ(fieldNames(*rs), QStringList({"a.id", "name", "b.id", "id"}));
  EXPECT_EQ(rs->Fields(QStringLiteral("B.ID")).Value(), QStringLiteral("1"));

  // Twins stay equal after the renaming; the recordset refuses the second one.
  for (const char* sql : {"SELECT id, id FROM a", "SELECT 1 AS n, 2 AS n", "SELECT 1 AS n, 2 AS N"}) {
    boxes.clear();
    // With the silent flag the refused recordset gives null and no box.
    EXPECT_EQ(db.query(QString::fromLatin1(sql), true), nullptr) << sql;
    EXPECT_TRUE(boxes.calls().isEmpty()) << sql;
  }
  // Without it the recordset's 3367 is shown in the query message format, the statement last.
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

  // An empty result still yields a recordset that has its fields and is at Eof.
  auto none = db.query(QStringLiteral("SELECT user_id FROM rows3 WHERE id > 5"));
  ASSERT_TRUE(none);
  // affected_rows after a SELECT follows the row count: 0, 1 and then 3.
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
  // The UPDATE's count replaces affected_rows, while num_rows, num_fields and eof still answer for
  // the SELECT before it.
  EXPECT_EQ(db.affected_rows(), 2);
  EXPECT_EQ(db.num_rows(), 3);
  EXPECT_EQ(db.num_fields(), 1);
  EXPECT_TRUE(db.eof());

  // The recordset outlives the connection.
  auto kept = db.query(QStringLiteral("SELECT user_id FROM rows3 WHERE id = 3"));
  {
    cMySQL other;
    ASSERT_TRUE(connect(other));
    // The first recordset is replaced by one from a connection that is destroyed at the end of the
    // block; reading it afterwards shows it holds its own rows.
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
  // A silent failure leaves no box and sets affected_rows to -1.
  EXPECT_EQ(db.query(sql, true), nullptr);
  EXPECT_TRUE(boxes.calls().isEmpty());
  EXPECT_EQ(db.affected_rows(), -1);

  EXPECT_EQ(db.query(sql), nullptr);
  EXPECT_EQ(db.err_no(), 1064);
  ASSERT_EQ(boxes.calls().size(), 1);
  // The message is "Error 1064 (description) in procedure query of Module cMySQL", a blank line,
  // then the statement.
  EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("Error 1064 (") + db.err_description() +
                                       QStringLiteral(") in procedure query of Module cMySQL\r\n\r\n") + sql);
}

TEST_F(MySqlTest, KoreanTextTravelsInTheCodePageThroughALatin1Column) {
  const QString text = QStringLiteral("서울특별시 종로구 세종대로 209 ㄱ");
  ASSERT_TRUE(server->exec("CREATE TABLE loftdb.addr (v VARCHAR(60)) CHARACTER SET latin1"));
  cMySQL db;
  ASSERT_TRUE(connect(db));
  // An INSERT has no rows, so query gives null while affected_rows reports the one row.
  EXPECT_EQ(db.query(QStringLiteral("INSERT INTO addr VALUES ('") + text + QStringLiteral("')")), nullptr);
  EXPECT_EQ(db.affected_rows(), 1);
  auto rs = db.query(QStringLiteral("SELECT v FROM addr WHERE v = '") + text + QStringLiteral("'"));
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  // The text comes back unchanged although the column is latin1.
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
  // With no character set nothing is asked. With latin1 the server already reports it, so only the
  // two questions go out. With euckr "set names euckr" follows them.
  for (const Case& c : cases) {
    cMySQL db;
    ASSERT_TRUE(connect(db, true, c.charSet));
    EXPECT_EQ(statementsOf(db.thread_id()), c.sent) << c.charSet.toStdString();
    auto rs = db.query(showClient);
    ASSERT_TRUE(rs);
    // The session's client character set ends up as requested, or stays latin1 when none is given.
    EXPECT_EQ(rs->Fields(1).Value(), c.charSet.isEmpty() ? QStringLiteral("latin1") : c.charSet);
  }
  EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST_F(MySqlTest, AsksAServerOlderThanFiveOnlyForItsVersion) {
  // The server reports version 4.1.22, which puts it below 5.
  MariaDbServer old({QStringLiteral("--version=4.1.22-standard"), QStringLiteral("--general-log=1"),
                     QStringLiteral("--log-output=TABLE")});
  ASSERT_TRUE(old.start() && old.createAccount(kUser, kPassword)) << old.error().toStdString();
  cMySQL db;
  ASSERT_TRUE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(), old.port(), QString(), 0,
                              true, QStringLiteral("euckr")));
  // Only the version is asked, even though euckr was requested.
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
    // The cases expect the major number compared as a number, so 10 and 11 pass while 4 and 3
    // fail, and text without a leading number fails.
    EXPECT_EQ(loftwing::ServerKnowsSetNames(QString::fromLatin1(c.version)), c.expected) << c.version;
  }
}

// --- reconnection ------------------------------------------------------------------------

TEST_F(MySqlTest, ReconnectsOnceAfterTheServerDroppedTheConnection) {
  serverUpForAWhile();
  cMySQL db;
  ASSERT_TRUE(connect(db, false, QStringLiteral("euckr")));
  const qint32 killed = db.thread_id();
  ASSERT_TRUE(server->exec("KILL " + QByteArray::number(killed)));  // next statement: 2013

  // The killed connection is replaced without a box, and the statement runs on the new one.
  auto rs = db.query(QStringLiteral("SELECT 42 AS answer"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(QStringLiteral("answer")).Value(), QStringLiteral("42"));
  EXPECT_TRUE(boxes.calls().isEmpty());
  const qint32 second = db.thread_id();
  EXPECT_NE(second, killed);
  EXPECT_EQ(record("LPID"), QString::number(second));
  // The log check below drops the first two statements, the version and character-set questions
  // asked on connecting.
  EXPECT_EQ(record("LPID2"), QString::number(killed));
  // The new connection ends the old server thread, sets the character set up again and
  // repeats the statement.
  EXPECT_EQ(statementsOf(second).mid(2), QStringList({"set names euckr", "KILL " + QString::number(killed),
                                                      "SELECT 42 AS answer"}));

  // A server that closed an idle connection (2006).
  ASSERT_EQ(db.query(QStringLiteral("SET SESSION wait_timeout = 1")), nullptr);
  // Waits for up to 30000 ms until the server has ended the idle thread after its one-second
  // timeout.
  ASSERT_TRUE(loftwing::test::WaitUntil([&] { return !threadAlive(second); }, 30000));
  // The single reconnection applies per statement, so a second lost connection is recovered as
  // well.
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
    // The changed stored password makes the reconnection fail with 1045.
    db.password(QStringLiteral("changed"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT 1")), nullptr);
    EXPECT_EQ(db.err_no(), 1045);
    if (noErrMsg) {
      EXPECT_TRUE(boxes.calls().isEmpty());
    } else {
      // The box is the connection message only, with no query message added after it.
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
    // The raised description equals what err_description reports afterwards.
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
  // Either lost-connection number, 2006 or 2013, is accepted.
  EXPECT_TRUE(pingError->number == 2006 || pingError->number == 2013) << pingError->number;
}

TEST_F(MySqlTest, WrappersAnswerFromTheConnectionAndTheCurrentResult) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  EXPECT_EQ(record("LPID"), QString::number(db.thread_id()));
  db.create_db(QStringLiteral("lw_made"));
  db.select_db(QStringLiteral("lw_made"));
  EXPECT_EQ(db.db(), QStringLiteral("lw_made"));
  // CREATE TABLE returns no rows, so query gives null.
  ASSERT_EQ(db.query(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(9))")), nullptr);

  EXPECT_EQ(db.query(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')")), nullptr);
  EXPECT_EQ(db.info(), QStringLiteral("Records: 2  Duplicates: 0  Warnings: 0"));
  // The two rows get ids 1 and 2, and insert_id reports the first.
  EXPECT_EQ(db.insert_id(), 1);  // the first id of a multi-row insert
  // A length of 30 covers exactly "SELECT name FROM t ORDER BY id", so "; trailing" is never sent.
  auto rs = db.real_query(QStringLiteral("SELECT name FROM t ORDER BY id; trailing"), 30);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 2);
  // A SELECT leaves no info text.
  EXPECT_EQ(db.info(), QString());

  auto dbs = db.list_dbs(QStringLiteral("lw%"));
  ASSERT_TRUE(dbs);
  ASSERT_EQ(dbs->RecordCount(), 1);
  EXPECT_EQ(dbs->Fields(0).Value(), QStringLiteral("lw_made"));
  auto tables = db.list_tables(QString());
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->RecordCount(), 1);
  // list_fields describes the columns and carries no rows.
  auto fields = db.list_fields(QStringLiteral("t"), QString());
  ASSERT_TRUE(fields);
  EXPECT_EQ(fieldNames(*fields), QStringList({"id", "name"}));
  EXPECT_EQ(fields->RecordCount(), 0);
  auto processes = db.list_processes();
  ASSERT_TRUE(processes);
  EXPECT_GE(processes->RecordCount(), 1);

  QString escaped = QStringLiteral("old");
  // The cut after "\\" fits a length of 12 counted in code-page bytes: ten characters, two of them
  // Hangul syllables taking two bytes each. The previous content "old" is replaced, not appended
  // to.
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
  // Without DoMemFree, free_result leaves the current result, still the process list, in place.
  EXPECT_EQ(db.num_rows(), processes->RecordCount());
  db.DoMemFree(true);
  db.free_result();
  // Once allowed, the result is released, num_rows drops to 0 and eof reads false.
  EXPECT_EQ(db.num_rows(), 0);
  EXPECT_FALSE(db.eof());
  // A second release on an already freed result raises nothing and shows nothing.
  db.free_result();
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// --- waits, lost connections and other clients --------------------------------------------

// A server of one test's own, for faults that would disturb the shared one (a stopped or
// restarted server).
std::unique_ptr<MariaDbServer> ownServer() {
  // On failure it records a test failure and returns null, so callers must ASSERT on the result.
  auto own = std::make_unique<MariaDbServer>(
      QStringList{QStringLiteral("--general-log=1"), QStringLiteral("--log-output=TABLE")});
  if (!own->start() || !own->createAccount(kUser, kPassword)) {
    ADD_FAILURE() << own->error().toStdString();
    return nullptr;
  }
  return own;
}

// True once every thread of the process has stopped (a stop signal takes effect on each
// thread as the system gets to it, not at once).
bool allThreadsStopped(qint64 pid) {
  // Each thread has a directory under /proc/<pid>/task with a stat file.
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // No thread entries, as for a process that is gone, counts as not stopped.
  if (ids.isEmpty()) return false;
  for (const QString& id : ids) {
    QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself hold ')', so the state letter is found after the
    // last one; 'T' means stopped.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || line.mid(close + 2, 1) != "T") return false;
  }
  return true;
}

bool connectTo(cMySQL& db, quint16 port) {
  return db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(), port, QString(), 0, true,
                         QString());
}

TEST_F(MySqlTest, NoWaitIsEndlessAndATimeOutEndsInTheUsualMessage) {
  // Sets a time-out of 2 for this test's connections.
  tempUser->env().set("LOFTWING_DB_TIMEOUT", QStringLiteral("2"));
  // Generous for a loaded machine; without the time-outs each case waits for good.
  constexpr qint64 kBoundMs = 45000;

  // A server that accepts the connection and never says a word.
  QTcpServer silent;
  // The socket listens but nothing ever answers, so the handshake never comes.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  {
    cMySQL db;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, kDatabase, silent.serverPort(),
                                 {}, 0, false, {}));
    EXPECT_LT(clock.elapsed(), kBoundMs);
    ASSERT_EQ(boxes.calls().size(), 1);
    // Any 20xx client error is accepted here, as long as the cannot-connect message follows.
    EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 20"))) << boxes.calls()[0].text.toStdString();
    EXPECT_TRUE(boxes.calls()[0].text.contains(kCannotConnect));
  }

  // A table locked by another session: the statement times out, is sent once more on a
  // new connection, times out again and is reported. Neither server thread goes on
  // waiting for the lock: the first is ended from the second connection, the second from
  // a third, which stays the object's connection.
  ASSERT_TRUE(server->exec("CREATE TABLE loftdb.locked (id INT)"));
  serverUpForAWhile();
  // The lock is held by the server helper's own session until UNLOCK TABLES.
  ASSERT_TRUE(server->exec("LOCK TABLES loftdb.locked WRITE"));
  {
    boxes.clear();
    cMySQL db;
    ASSERT_TRUE(connect(db, false));
    const qint32 first = db.thread_id();
    const QString sql = QStringLiteral("SELECT id FROM locked");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(db.query(sql), nullptr);
    EXPECT_LT(clock.elapsed(), kBoundMs);
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 2013 ("))) << boxes.calls()[0].text.toStdString();
    EXPECT_TRUE(boxes.calls()[0].text.endsWith(QStringLiteral(") in procedure query of Module cMySQL\r\n\r\n") + sql));
    // LPID2 holds the second connection's id and LPID the third's, which shows two reconnections
    // took place.
    const qint32 second = record("LPID2").toInt();
    const qint32 third = db.thread_id();
    EXPECT_EQ(record("LPID"), QString::number(third));
    EXPECT_NE(second, first);
    EXPECT_NE(third, second);
    // Checked while the lock is still held: a thread left waiting would still be there.
    EXPECT_TRUE(loftwing::test::WaitUntil([&] { return !threadAlive(first) && !threadAlive(second); }, 10000))
        << "first alive: " << threadAlive(first) << ", second alive: " << threadAlive(second);
    EXPECT_TRUE(threadAlive(third));
    ASSERT_TRUE(server->exec("UNLOCK TABLES"));  // the log table cannot be read under the lock
    // Sent at most twice: once on each connection; each lost thread ended by the next one.
    EXPECT_EQ(statementsOf(first).count(sql), 1);
    EXPECT_EQ(statementsOf(second).count(sql), 1);
    EXPECT_EQ(statementsOf(third).count(sql), 0);
    EXPECT_TRUE(statementsOf(second).contains(QStringLiteral("KILL ") + QString::number(first)));
    EXPECT_TRUE(statementsOf(third).contains(QStringLiteral("KILL ") + QString::number(second)));
    // The object is connected again: the next statement runs without a reconnection.
    EXPECT_TRUE(db.query(QStringLiteral("SELECT 1")));
    EXPECT_EQ(db.thread_id(), third);
    EXPECT_EQ(boxes.calls().size(), 1);
  }
  server->exec("UNLOCK TABLES");

  // A stopped server: the statement times out and the reconnection cannot get an answer.
  auto own = ownServer();
  ASSERT_TRUE(own);
  {
    boxes.clear();
    cMySQL db;
    ASSERT_TRUE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(), own->port(), {}, 0,
                                false, {}));
    // SIGSTOP freezes the server so that it neither answers nor closes sockets.
    ASSERT_EQ(::kill(static_cast<pid_t>(own->pid()), SIGSTOP), 0);
    // The wait ensures the query starts only once every server thread is frozen.
    ASSERT_TRUE(loftwing::test::WaitUntil([&] { return allThreadsStopped(own->pid()); }, 10000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(db.query(QStringLiteral("SELECT 1")), nullptr);
    const qint64 waited = clock.elapsed();
    ::kill(static_cast<pid_t>(own->pid()), SIGCONT);
    EXPECT_LT(waited, kBoundMs);
    ASSERT_EQ(boxes.calls().size(), 1);  // the reconnection's own message, nothing more
    EXPECT_TRUE(boxes.calls()[0].text.contains(kCannotConnect)) << boxes.calls()[0].text.toStdString();
  }
}

TEST_F(MySqlTest, AReconnectionNeverEndsAConnectionThatIsNotItsOwn) {
  auto own = ownServer();
  ASSERT_TRUE(own);
  // Some connections first, so that the program's connection does not get the lowest id.
  std::list<cMySQL> earlier(6);
  for (cMySQL& c : earlier) ASSERT_TRUE(connectTo(c, own->port()));
  cMySQL db;
  ASSERT_TRUE(connectTo(db, own->port()));
  // Only db stays connected; its id is above the lowest ones.
  earlier.clear();

  // After a restart the ids start again from low numbers. Case 1: another client's live
  // connection has come to carry the old id.
  qint32 oldId = db.thread_id();
  // After the restart db's old connection is gone, and the ids start again from low numbers.
  ASSERT_TRUE(own->restart()) << own->error().toStdString();
  std::list<cMySQL> others;
  cMySQL* victim = nullptr;
  // Opens connections until one gets db's old id. ASSERT_LE ends the loop if the ids pass it
  // without a match.
  while (!victim) {
    cMySQL& other = others.emplace_back();
    ASSERT_TRUE(connectTo(other, own->port()));
    ASSERT_LE(other.thread_id(), oldId) << "ids after the restart went past the old one";
    if (other.thread_id() == oldId) victim = &other;
  }
  auto rs = db.query(QStringLiteral("SELECT 1"));
  ASSERT_TRUE(rs);
  // The other client's connection that now carries the old id is still alive, so the reconnection
  // did not end it.
  EXPECT_NO_THROW(victim->ping());
  EXPECT_TRUE(boxes.calls().isEmpty());

  // Case 2: the new connection itself gets the old id.
  oldId = db.thread_id();
  others.clear();
  ASSERT_TRUE(own->restart()) << own->error().toStdString();
  for (;;) {
    cMySQL& other = others.emplace_back();
    ASSERT_TRUE(connectTo(other, own->port()));
    ASSERT_LT(other.thread_id(), oldId) << "ids after the restart went past the old one";
    // Stops once oldId - 1 is taken, so db's reconnection is the next connection and receives
    // oldId itself.
    if (other.thread_id() == oldId - 1) break;
  }
  rs = db.query(QStringLiteral("SELECT 2"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(0).Value(), QStringLiteral("2"));
  // The reconnection holds the old id and still works, so it did not end itself.
  EXPECT_EQ(db.thread_id(), oldId);
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// Another server behind the same address (a fail-over, round-robin DNS): the lost
// connection's thread id means nothing there, and may name another client's connection.
TEST_F(MySqlTest, AReconnectionToAnotherServerBehindTheSameAddressEndsNothingThere) {
  auto standby = ownServer();
  ASSERT_TRUE(standby);
  // Up for longer than the program's connection will be: a server's uptime alone would
  // let the old thread id pass.
  ASSERT_TRUE(loftwing::test::WaitUntil(
      [&] {
        return standby->value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                              "WHERE VARIABLE_NAME = 'UPTIME'").toInt() >= 4;
      },
      20000));
  auto primary = ownServer();
  ASSERT_TRUE(primary);
  // The program connects through the relay, which first points at the primary.
  loftwing::test::TcpRelay address(primary->port());
  ASSERT_TRUE(address.listening());

  // Some connections first, so that the program's id is past the standby's first ones.
  std::list<cMySQL> earlier(6);
  // These go to the primary directly, pushing its ids past the standby's first ones.
  for (cMySQL& c : earlier) ASSERT_TRUE(connectTo(c, primary->port()));
  cMySQL db;
  ASSERT_TRUE(connectTo(db, address.port()));
  const qint32 oldId = db.thread_id();
  std::list<cMySQL> others;
  cMySQL* victim = nullptr;
  // Opens standby connections until one of them carries oldId.
  while (!victim) {
    cMySQL& other = others.emplace_back();
    ASSERT_TRUE(connectTo(other, standby->port()));
    ASSERT_LE(other.thread_id(), oldId) << "the standby's ids went past the old one";
    if (other.thread_id() == oldId) victim = &other;
  }

  address.setTarget(standby->port());
  // The target is switched first, then every relayed connection is dropped, so the reconnection
  // reaches the standby.
  address.dropAll();
  auto rs = db.query(QStringLiteral("SELECT @@port"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(0).Value(), QString::number(standby->port()));
  // The standby client holding oldId is still alive.
  EXPECT_NO_THROW(victim->ping());
  // No KILL for the old id was sent on the standby.
  EXPECT_FALSE(statementsOf(db.thread_id(), standby.get()).contains(QStringLiteral("KILL ") + QString::number(oldId)));
  EXPECT_TRUE(boxes.calls().isEmpty());
}

// The connection breaks while the rows come in: the statement failed, it is no statement
// without rows. Once: reconnected and repeated without a word; twice: the query's message.
TEST_F(MySqlTest, AConnectionLostWhileRowsAreReadIsRetriedThenReported) {
  loftwing::test::TcpRelay relay(port());
  ASSERT_TRUE(relay.listening());
  cMySQL db;
  ASSERT_TRUE(connectTo(db, relay.port()));
  const QString sql = QStringLiteral("SELECT REPEAT('x', 200000) AS big");

  relay.cutAfter(4096, 1);  // past the column descriptions, well before the end of the row
  const qint32 lost = db.thread_id();
  auto rs = db.query(sql);
  // The first attempt was cut once, and the repeat completed with all 200000 characters.
  EXPECT_EQ(relay.cuts(), 1);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Fields(QStringLiteral("big")).Value().size(), 200000);
  EXPECT_NE(db.thread_id(), lost);
  EXPECT_TRUE(boxes.calls().isEmpty());

  // Two cuts break both the attempt and its repeat; the running total becomes 3.
  relay.cutAfter(4096, 2);
  EXPECT_EQ(db.query(sql), nullptr);
  EXPECT_EQ(relay.cuts(), 3);
  ASSERT_EQ(boxes.calls().size(), 1);
  EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 2013 ("))) << boxes.calls()[0].text.toStdString();
  EXPECT_TRUE(boxes.calls()[0].text.endsWith(QStringLiteral(") in procedure query of Module cMySQL\r\n\r\n") + sql));
  // And the next statement finds its way again.
  EXPECT_TRUE(db.query(QStringLiteral("SELECT 1")));
}

TEST_F(MySqlTest, AStatementWithSeveralResultsKeepsTheFirstAndLeavesTheConnectionUsable) {
  cMySQL db;
  ASSERT_TRUE(connect(db));
  ASSERT_TRUE(server->exec("CREATE PROCEDURE loftdb.two_rows() SELECT 'a' AS v UNION ALL SELECT 'b'"));
  ASSERT_TRUE(server->exec("CREATE PROCEDURE loftdb.two_sets() BEGIN SELECT 1 AS n; SELECT 2 AS m, 3 AS k; END"));
  ASSERT_TRUE(server->exec("CREATE PROCEDURE loftdb.then_fails() BEGIN SELECT 1 AS n; "
                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'late failure'; END"));
  struct Case {
    const char* sql;
    QStringList fields;
    int rows;
  } cases[] = {{"CALL two_rows()", {"v"}, 2}, {"CALL two_sets()", {"n"}, 1}};
  // The first result's fields and row count are kept: "v" with 2 rows, and "n" with 1 row out of
  // two result sets.
  for (const Case& c : cases) {
    auto rs = db.query(QString::fromLatin1(c.sql));
    ASSERT_TRUE(rs) << c.sql;
    EXPECT_EQ(fieldNames(*rs), c.fields) << c.sql;
    EXPECT_EQ(rs->RecordCount(), c.rows) << c.sql;
    EXPECT_EQ(db.affected_rows(), c.rows) << c.sql;
    // A following statement working shows the remaining results were consumed.
    auto next = db.query(QStringLiteral("SELECT 7"));
    ASSERT_TRUE(next) << c.sql;
    EXPECT_EQ(next->Fields(0).Value(), QStringLiteral("7"));
  }
  // A length of 15 covers exactly "CALL two_sets()".
  auto rs = db.real_query(QStringLiteral("CALL two_sets()"), 15);
  ASSERT_TRUE(rs);
  EXPECT_EQ(fieldNames(*rs), QStringList{"n"});
  EXPECT_TRUE(db.query(QStringLiteral("SELECT 8")));
  EXPECT_TRUE(boxes.calls().isEmpty());

  // A later result that fails makes the statement fail, and the connection still works.
  EXPECT_EQ(db.query(QStringLiteral("CALL then_fails()")), nullptr);
  ASSERT_EQ(boxes.calls().size(), 1);
  // The SIGNAL in the second result makes the whole statement fail with 1644 and its message.
  EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 1644 (late failure)")));
  EXPECT_TRUE(db.query(QStringLiteral("SELECT 9")));
  EXPECT_EQ(boxes.calls().size(), 1);
}

TEST_F(MySqlTest, TheRecordKeyIsTheUserArgumentAndAnyNameReadsBack) {
  // The name holds "=", "]", a line break and "[", all characters with meaning in an INI file.
  const QString odd = QStringLiteral("o=d]d\n[x");
  ASSERT_TRUE(server->createAccount(odd, kPassword)) << server->error().toStdString();
  cMySQL db;
  ASSERT_TRUE(db.real_connect(QStringLiteral("127.0.0.1"), odd, kPassword, QString(), port(), {}, 0, true, {}));
  const QString first = QString::number(db.thread_id());
  EXPECT_EQ(loftwing::platform::ReadIniString(QStringLiteral("LPID"), odd, {}, configIni()), first);
  // Neither a key "o" nor a section "[x" came out of the name.
  EXPECT_EQ(loftwing::platform::ReadIniString(QStringLiteral("LPID"), QStringLiteral("o"), QStringLiteral("<none>"),
                                              configIni()),
            QStringLiteral("<none>"));
  EXPECT_EQ(loftwing::platform::ReadIniString(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("<none>"),
                                              configIni()),
            QStringLiteral("<none>"));

  // A second call with an empty user connects as the stored user but records under the
  // empty key, the argument exactly as passed.
  ASSERT_TRUE(db.real_connect({}, {}, {}, {}, port(), {}, 0, true, {}));
  // The stored user connects, but the record is keyed by the empty argument, while the odd name's
  // entry keeps the first id.
  EXPECT_EQ(db.user(), odd);
  EXPECT_EQ(loftwing::platform::ReadIniString(QStringLiteral("LPID"), QString(), {}, configIni()),
            QString::number(db.thread_id()));
  EXPECT_EQ(loftwing::platform::ReadIniString(QStringLiteral("LPID"), odd, {}, configIni()), first);
}

TEST_F(MySqlTest, ThePortArgumentIsWhatTheConnectionUsesNotTheStoredPort) {
  // Something answering on 3306 would make the expected failure succeed.
  if (loftwing::test::PortAccepts(3306)) GTEST_SKIP() << "something listens on port 3306 here";
  cMySQL db;
  ASSERT_TRUE(connect(db));
  // 3306 is never stored, so the stored port stays the server's, yet the call goes to 3306.
  EXPECT_FALSE(db.real_connect({}, {}, {}, {}, 3306, {}, 0, true, {}));
  // The stored port is unchanged, yet the refusal, 2003, shows the call went to 3306.
  EXPECT_EQ(db.port(), port());
  EXPECT_EQ(db.err_no(), 2003);
}

TEST_F(MySqlTest, LocalhostWithAPortOfItsOwnConnectsOverTcpToThatPort) {
  cMySQL db;
  ASSERT_TRUE(db.real_connect(QStringLiteral("localhost"), kUser, kPassword, kDatabase, port(), {}, 0, true, {}))
      << db.err_description().toStdString();
  // "localhost" with an explicit port goes over TCP, as get_host_info reports.
  EXPECT_TRUE(db.get_host_info().contains(QStringLiteral("TCP"))) << db.get_host_info().toStdString();
  // The reconnection goes the same way.
  const qint32 killed = db.thread_id();
  ASSERT_TRUE(server->exec("KILL " + QByteArray::number(killed)));
  // The reconnection uses the same TCP route.
  ASSERT_TRUE(db.query(QStringLiteral("SELECT 1")));
  EXPECT_NE(db.thread_id(), killed);
  EXPECT_TRUE(boxes.calls().isEmpty());

  // Nothing there: the TCP refusal with its advice, not a socket error.
  cMySQL closed;
  EXPECT_FALSE(closed.real_connect(QStringLiteral("localhost"), kUser, kPassword, kDatabase,
                                   loftwing::test::FreeLoopbackPort(), {}, 0, true, {}));
  // A closed port gives the TCP refusal 2003.
  EXPECT_EQ(closed.err_no(), 2003) << closed.err_description().toStdString();
}

TEST_F(MySqlTest, AFailingSetNamesIsShownAndTheConnectionStillSucceeds) {
  cMySQL db;
  EXPECT_TRUE(connect(db, false, QStringLiteral("nosuchset")));
  ASSERT_EQ(boxes.calls().size(), 1);
  // 1115 is the server's unknown character set error; it is shown in the query format, yet the
  // connection stands.
  EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Error 1115 (")));
  EXPECT_TRUE(boxes.calls()[0].text.endsWith(
      QStringLiteral(") in procedure query of Module cMySQL\r\n\r\nset names nosuchset")));
  EXPECT_TRUE(db.query(QStringLiteral("SELECT 1")));
}

TEST_F(MySqlTest, WrappersWithoutAConnectionRaiseWithTheirSource) {
  struct Case {
    const char* source;
    std::function<void(cMySQL&)> action;
  } cases[] = {
      {"cMysql::stat", [](cMySQL& db) { db.stat(); }},
      {"cMysql::get_host_info", [](cMySQL& db) { db.get_host_info(); }},
      {"cMysql::get_server_info", [](cMySQL& db) { db.get_server_info(); }},
      {"cMysql::get_proto_info", [](cMySQL& db) { db.get_proto_info(); }},
      {"cMysql::thread_id", [](cMySQL& db) { db.thread_id(); }},
      {"cMysql::refresh", [](cMySQL& db) { db.Refresh(0); }},
  };
  const quint16 closedPort = loftwing::test::FreeLoopbackPort();
  // Each wrapper is tried on an object that never connected and on one whose connection failed.
  // Either way the raised number and description equal err_no and err_description.
  for (bool triedToConnect : {false, true}) {
    for (const Case& c : cases) {
      cMySQL db;
      if (triedToConnect) {
        ASSERT_FALSE(db.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, {}, closedPort, {}, 0, true, {}));
      }
      const auto error = raised([&] { c.action(db); });
      ASSERT_TRUE(error) << c.source;
      EXPECT_EQ(error->source, QString::fromLatin1(c.source));
      EXPECT_EQ(error->number, db.err_no()) << c.source;
      EXPECT_EQ(error->description, db.err_description()) << c.source;
    }
  }
  EXPECT_TRUE(boxes.calls().isEmpty());
}

}  // namespace

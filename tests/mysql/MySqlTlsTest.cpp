// TLS to the company database ("db_tls", "db_tls_ca") against real MariaDB servers with
// certificates from a throwaway authority.
#include <gtest/gtest.h>

#include <memory>

#include "MariaDbServer.h"
#include "RecordingProxy.h"
#include "TestEnv.h"
#include "TlsServers.h"
#include "login/SignIn.h"
#include "mysql/cMySQL.h"
#include "platform/MessageBox.h"

namespace loftwing::test {
namespace {

const QString kUser = QStringLiteral("tls_site_user");
const QString kPassword = QStringLiteral("Tls-Account-Pw-7");

// Three servers: TLS with a certificate for 127.0.0.1, TLS with a certificate for another
// host name, and one without TLS.
class MySqlTls : public TlsServers<MariaDbServer> {
 protected:
  static void SetUpTestSuite() {
    startServers([](std::unique_ptr<MariaDbServer>& server, const QString& certificate, const QString& key) {
      const QStringList arguments =
          certificate.isEmpty()
              ? QStringList{QStringLiteral("--skip-ssl")}
              : QStringList{QStringLiteral("--ssl-cert=") + certificate, QStringLiteral("--ssl-key=") + key};
      server = std::make_unique<MariaDbServer>(arguments);
      if (!server->installed()) {
        skipReason = server->error();
        return false;
      }
      if (!server->start() || !server->createAccount(kUser, kPassword)) {
        problem = server->error();
        return false;
      }
      return true;
    });
  }

  // The cipher of a connected connection's session; empty over a plain connection.
  static QString cipher(cMySQL& connection) {
    std::unique_ptr<Recordset> rs = connection.query(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"), false);
    return rs ? rs->Fields(1).Value() : QString();
  }

  TempUser user_;
};

TEST_F(MySqlTls, ModesAgainstGoodWrongAndMissingCertificates) {
  // System: no "db_tls_ca", and the good authority stands in for the system's own
  // (OpenSSL's SSL_CERT_FILE), which proves the system's authorities are what is used.
  enum Ca { None, Good, Wrong, System };
  struct Case {
    const char* name;
    MariaDbServer* server;
    const char* mode;
    Ca ca;
    bool connects;
    bool encrypted;
  } cases[] = {
      {"verify, the site's authority", tlsServer.get(), "verify", Good, true, true},
      {"verify, another authority", tlsServer.get(), "verify", Wrong, false, false},
      {"verify, the system's authorities", tlsServer.get(), "verify", None, false, false},
      {"verify, the system's authorities include it", tlsServer.get(), "verify", System, true, true},
      {"verify, certificate for another host", otherHostServer.get(), "verify", Good, false, false},
      {"verify, server without TLS", plainServer.get(), "verify", Good, false, false},
      {"prefer, TLS offered", tlsServer.get(), "prefer", None, true, true},
      {"prefer, another host's certificate", otherHostServer.get(), "prefer", Wrong, true, true},
      {"prefer, server without TLS", plainServer.get(), "prefer", None, true, false},
      {"off", tlsServer.get(), "off", Good, true, false},
      {"unset", tlsServer.get(), "", None, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("LOFTWING_DB_TLS", QString::fromLatin1(c.mode));
    const QString ca = c.ca == Good ? certificates->caFile() : c.ca == Wrong ? certificates->wrongCaFile() : QString();
    env.set("LOFTWING_DB_TLS_CA", ca);
    if (c.ca == System) env.set("SSL_CERT_FILE", certificates->caFile());
    const platform::MessageBoxRecorder boxes;
    cMySQL connection;
    const bool connected = connection.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(),
                                                   c.server->port(), QString(), 0, false, QString());
    ASSERT_EQ(connected, c.connects) << qPrintable(boxes.texts().join('\n'));
    if (connected) {
      EXPECT_EQ(boxes.texts(), QStringList());
      EXPECT_EQ(!cipher(connection).isEmpty(), c.encrypted) << qPrintable(cipher(connection));
      continue;
    }
    // Refused as a connection that could not be made, with what to check.
    EXPECT_EQ(connection.err_no(), 2026);
    ASSERT_EQ(boxes.texts().size(), 1);
    const QString text = boxes.texts().first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error 2026 "))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("데이터베이스 서버에 접속할 수 없습니다.\r\n\r\nTLS 연결을 만들 수 없습니다.")))
        << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("(설정: db_tls=verify)"))) << qPrintable(text);
    if (!ca.isEmpty()) {
      EXPECT_TRUE(text.contains(QStringLiteral("db_tls_ca=") + ca)) << qPrintable(text);
    }
  }
}

// A connection the server ended is made again, with the same protection. Over TLS the
// library reports the loss as a TLS error (2026), not as 2013.
TEST_F(MySqlTls, AReconnectionStaysProtected) {
  ScopedEnv env("LOFTWING_DB_TLS", QStringLiteral("verify"));
  env.set("LOFTWING_DB_TLS_CA", certificates->caFile());
  const platform::MessageBoxRecorder boxes;
  cMySQL connection;
  ASSERT_TRUE(connection.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(), tlsServer->port(),
                                      QString(), 0, false, QString()));
  const qint32 first = connection.thread_id();
  ASSERT_TRUE(tlsServer->exec("KILL " + QByteArray::number(first)));
  EXPECT_FALSE(cipher(connection).isEmpty()) << qPrintable(boxes.texts().join('\n'));
  EXPECT_NE(connection.thread_id(), first);
  EXPECT_EQ(boxes.texts(), QStringList());
}

// Through a proxy that records every byte: with TLS nothing of the account, the statement
// or the password inside it crosses in clear; without it (the control) all of them do.
TEST_F(MySqlTls, NothingOfTheSignInCrossesInClear) {
  const QByteArray statement = "SELECT SHA1('Secret-Sign-In-Pw-42') AS digest";
  for (const char* mode : {"verify", "off"}) {
    SCOPED_TRACE(mode);
    RecordingProxy proxy;
    if (!proxy.start(tlsServer->port())) GTEST_SKIP() << qPrintable(proxy.error());
    ScopedEnv env("LOFTWING_DB_TLS", QString::fromLatin1(mode));
    env.set("LOFTWING_DB_TLS_CA", certificates->caFile());
    const platform::MessageBoxRecorder boxes;
    {
      cMySQL connection;
      ASSERT_TRUE(connection.real_connect(QStringLiteral("127.0.0.1"), kUser, kPassword, QString(), proxy.port(),
                                          QString(), 0, false, QString()))
          << qPrintable(boxes.texts().join('\n'));
      std::unique_ptr<Recordset> rs = connection.query(QString::fromLatin1(statement), false);
      ASSERT_TRUE(rs);
      // The sign-in's own statement (this server has no such table; it crosses all the same).
      connection.query(PasswordCheckSql(QStringLiteral("kim-sign-in"), QStringLiteral("Secret-Sign-In-Pw-42")), true);
    }
    ASSERT_TRUE(WaitUntil([&] { return proxy.recorded().size() > 0; }, 5000));
    const QByteArray wire = proxy.recorded();
    const bool clear = std::string_view(mode) == "off";
    EXPECT_EQ(wire.contains("Secret-Sign-In-Pw-42"), clear);
    EXPECT_EQ(wire.contains("SELECT SHA1"), clear);
    EXPECT_EQ(wire.contains("svrtime"), clear);
    EXPECT_EQ(wire.contains("kim-sign-in"), clear);
    EXPECT_EQ(wire.contains(kUser.toLatin1()), clear);
  }
}

}  // namespace
}  // namespace loftwing::test

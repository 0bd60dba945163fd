// TLS to the company FTP server ("ftp_tls", "ftp_tls_ca") against real vsftpd servers that
// require it, with certificates from a throwaway authority.
#include <gtest/gtest.h>

#include <QFile>

#include <memory>

#include "RecordingProxy.h"
#include "TestEnv.h"
#include "TlsServers.h"
#include "VsftpdServer.h"
#include "ftp/modFTP.h"
#include "platform/MessageBox.h"

namespace loftwing::test {
namespace {

// Folder created on every started server; every upload, listing, read-back and rename in these
// tests happens inside it.
const QString kFolder = QStringLiteral("/public_html/download");

// Fixture whose servers are started once for the whole suite through startServers, while each test
// opens its own connection; TearDown closes it even when an assertion stopped the test between
// FTP_Open and its own FTP_Close.
class FtpTls : public TlsServers<VsftpdServer> {
 protected:
  static void SetUpTestSuite() {
    // An empty certificate leaves that server without TLS; the factory returns false, with
    // skipReason filled in, when the server does not start, and also returns false when the shared
    // folder cannot be made.
    startServers([](std::unique_ptr<VsftpdServer>& server, const QString& certificate, const QString& key) {
      server = std::make_unique<VsftpdServer>();
      if (!certificate.isEmpty()) server->useTls(certificate, key);
      if (!server->start()) {
        skipReason = server->reason();
        return false;
      }
      return server->makeFolder(kFolder);
    });
  }
  void TearDown() override { ftp::FTP_Close(); }

  // Truncating matters because the same path is reused on every call: a shorter content must not
  // keep the tail of an earlier one. A failed open or short write returns an empty path, so the
  // upload that follows fails.
  QString localFile(const QByteArray& content) {
    const QString path = user_.home() + QStringLiteral("/upload.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return {};
    return path;
  }
  // Upload, listing, read-back and rename over the open connection: every data connection
  // the upload run makes.
  void useTheConnection(FtpTestServer& server, const QString& name) {
    // 200 KiB (204800 bytes) of one letter, well under the 1 MiB limit (1 << 20) later given to
    // FTP_ReadFile, so the read-back is never refused for length.
    const QByteArray content(200 * 1024, 'z');
    // Stored under name + "_2" and renamed to the plain name at the end, so the last check proves
    // the rename as well as the bytes.
    ASSERT_TRUE(ftp::FTP_UPLoad(localFile(content), kFolder, name + QStringLiteral("_2"), nullptr));
    QStringList names;
    ASSERT_TRUE(ftp::FTP_ListFolder(kFolder, &names));
    EXPECT_TRUE(names.contains(name + QStringLiteral("_2")));
    QByteArray readBack;
    ASSERT_TRUE(ftp::FTP_ReadFile(kFolder + QLatin1Char('/') + name + QStringLiteral("_2"), &readBack, 1 << 20));
    EXPECT_EQ(readBack, content);
    ASSERT_TRUE(ftp::FTP_Rename(kFolder + QLatin1Char('/') + name + QStringLiteral("_2"), kFolder + QLatin1Char('/') + name));
    // Reads the file on the server's side rather than through the connection, so this check does
    // not rest on the client being tested.
    EXPECT_EQ(server.readFile(kFolder + QLatin1Char('/') + name), content);
  }

  TempUser user_;
};

// The servers here demand TLS for the login and for every data connection, and the
// control connection's session on the data connections: a run that completes used them.
// Active mode asked for still works: the data connections are passive under TLS.
TEST_F(FtpTls, VerifiedTlsCarriesTheWholeRunPassiveAndActive) {
  // Both settings hold for the two passes of the loop: verification against the test authority's
  // CA file.
  ScopedEnv env("LOFTWING_FTP_TLS", QStringLiteral("verify"));
  env.set("LOFTWING_FTP_TLS_CA", certificates->caFile());
  // 1 asks for passive data connections, 0 for active; each pass uploads its own name,
  // dbPost_1.zip then dbPost_0.zip.
  for (const int passive : {1, 0}) {
    SCOPED_TRACE(passive);
    // Made anew for each pass, so a box from the first pass cannot fail the second; any box shown
    // fails the pass, and its texts are printed if the open fails.
    const platform::MessageBoxRecorder boxes;
    ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, tlsServer->port(), passive))
        << qPrintable(boxes.texts().join('\n'));
    useTheConnection(*tlsServer, QStringLiteral("dbPost_%1.zip").arg(passive));
    ftp::FTP_Close();
    EXPECT_EQ(boxes.texts(), QStringList());
  }
  // Checked after both passes: the TLS setup commands must appear, and neither EPRT nor PORT, so
  // the pass that asked for active mode still used passive connections.
  const QString log = tlsServer->log();
  for (const char* command : {"\"AUTH TLS\"", "\"PBSZ 0\"", "\"PROT P\""}) {
    EXPECT_TRUE(log.contains(QLatin1String(command))) << command;
  }
  EXPECT_FALSE(log.contains(QStringLiteral("\"EPRT ")) || log.contains(QStringLiteral("\"PORT ")));
}

TEST_F(FtpTls, ModesAgainstGoodWrongAndMissingCertificates) {
  enum Ca { None, Good, Wrong };
  struct Case {
    const char* name;
    VsftpdServer* server;
    const char* mode;
    Ca ca;
    const char* refusedWith;  // the error number shown, or none: it connects
  } cases[] = {
      {"verify, another authority", tlsServer.get(), "verify", Wrong, "12045"},
      {"verify, the system's authorities", tlsServer.get(), "verify", None, "12045"},
      {"verify, certificate for another host", otherHostServer.get(), "verify", Good, "12038"},
      {"verify, server without TLS", plainServer.get(), "verify", Good, "12157"},
      {"prefer, TLS required by the server", tlsServer.get(), "prefer", None, nullptr},
      {"prefer, another host's certificate", otherHostServer.get(), "prefer", Wrong, nullptr},
      {"prefer, server without TLS", plainServer.get(), "prefer", None, nullptr},
      {"off, server without TLS", plainServer.get(), "off", Good, nullptr},
  };
  // Numbers the cases that connect, so each uploads under its own name: dbPost_m1.zip,
  // dbPost_m2.zip and so on.
  int uploads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("LOFTWING_FTP_TLS", QString::fromLatin1(c.mode));
    // The None case sets the variable to an empty string rather than leaving it unset.
    const QString ca = c.ca == Good ? certificates->caFile() : c.ca == Wrong ? certificates->wrongCaFile() : QString();
    env.set("LOFTWING_FTP_TLS_CA", ca);
    const platform::MessageBoxRecorder boxes;
    const bool opened = ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, c.server->port(), 1);
    if (!c.refusedWith) {
      ASSERT_TRUE(opened) << qPrintable(boxes.texts().join('\n'));
      useTheConnection(*c.server, QStringLiteral("dbPost_m%1.zip").arg(++uploads));
      ftp::FTP_Close();
      continue;
    }
    // A refused open must leave no connection handle and exactly one warning box whose text starts
    // with the failure header, the case's number and the TLS line, and ends with the mode; the CA
    // path appears only when one was set.
    EXPECT_FALSE(opened);
    EXPECT_EQ(ftp::hConnect, 0U);
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls().first().icon, platform::MsgIcon::Warning);
    const QString text = boxes.calls().first().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("서버 접속 실패!\r\n오류번호: ") + QLatin1String(c.refusedWith) +
                                QStringLiteral("\r\n\r\nTLS 연결을 만들 수 없습니다.")))
        << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("(설정: ftp_tls=verify)"))) << qPrintable(text);
    if (!ca.isEmpty()) {
      EXPECT_TRUE(text.contains(QStringLiteral("ftp_tls_ca=") + ca)) << qPrintable(text);
    }
  }
}

// Through a proxy that records every byte of the control connection: with TLS neither the
// account nor its password crosses in clear; without it (the control) both do.
TEST_F(FtpTls, NeitherUserNorPasswordCrossesInClear) {
  for (const char* mode : {"verify", "off"}) {
    SCOPED_TRACE(mode);
    // "off" against the plain server is the control: there the account, password and STOR must
    // show in the recorded bytes, under "verify" none may, so each EXPECT_EQ below checks both
    // directions.
    const bool clear = std::string_view(mode) == "off";
    VsftpdServer& server = clear ? *plainServer : *tlsServer;
    RecordingProxy proxy;
    if (!proxy.start(server.port())) GTEST_SKIP() << qPrintable(proxy.error());
    ScopedEnv env("LOFTWING_FTP_TLS", QString::fromLatin1(mode));
    env.set("LOFTWING_FTP_TLS_CA", certificates->caFile());
    const platform::MessageBoxRecorder boxes;
    // Connects to the proxy's port, so every byte of the control connection passes through the
    // recording.
    ASSERT_TRUE(ftp::FTP_Open(QStringLiteral("127.0.0.1"), kFtpUser, kFtpPassword, proxy.port(), 1))
        << qPrintable(boxes.texts().join('\n'));
    useTheConnection(server, QStringLiteral("dbPost_proxy_%1.zip").arg(QLatin1String(mode)));
    ftp::FTP_Close();
    const QByteArray wire = proxy.recorded();
    EXPECT_EQ(wire.contains(kFtpPassword.toLatin1()), clear);
    EXPECT_EQ(wire.contains("PASS "), clear);
    EXPECT_EQ(wire.contains(kFtpUser.toLatin1()), clear);
    EXPECT_EQ(wire.contains("STOR "), clear);
  }
}

}  // namespace
}  // namespace loftwing::test

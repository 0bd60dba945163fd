// An update server reached over HTTPS: its certificate is checked, against the system's
// authorities or the one named by update_ca_file. A throwaway authority made with openssl
// signs the certificate of a real lighttpd.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "HttpServer.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "update/modAutoUpdateV1_Download.h"
#include "update/modAutoUpdateV1_Launcher.h"

using namespace loftwing;
using loftwing::test::ReadFile;
using loftwing::test::WriteFile;

namespace {

// Runs openssl in `folder`; on a timeout, crash or non-zero exit it returns false and puts the
// tool's merged output into `error`.
bool openssl(const QString& folder, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(test::FindProgram(QStringLiteral("openssl")), arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *error = QString::fromUtf8(process.readAll());
    return false;
  }
  return true;
}

// An authority "<name>-ca.pem" (with its key), and when `server` is set a certificate for
// 127.0.0.1 that it signed: "server.pem", "server.key".
bool makeAuthority(const QString& folder, const QString& name, bool server, QString* error) {
  // A P-256 key left unencrypted by -nodes, so later steps and the server need no passphrase.
  const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
  // A self-signed authority that is valid for two days.
  if (!openssl(folder,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), name + QStringLiteral("-ca.key"), QStringLiteral("-out"),
                               name + QStringLiteral("-ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Loftwing test authority ") + name},
               error)) {
    return false;
  }
  if (!server) return true;
  // The client checks the IP in subjectAltName, not the common name, so without this extension the
  // certificate would not match 127.0.0.1.
  WriteFile(folder + QStringLiteral("/san.ext"), "subjectAltName=IP:127.0.0.1\n");
  // Makes a request for the server key and then has the named authority sign it; -CAcreateserial
  // writes the serial file the first signing needs.
  return openssl(folder,
                 QStringList{QStringLiteral("req")} + ec +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                 QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                 error) &&
         openssl(folder,
                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                  QStringLiteral("-CA"), name + QStringLiteral("-ca.pem"), QStringLiteral("-CAkey"),
                  name + QStringLiteral("-ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                  QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                  QStringLiteral("san.ext")},
                 error);
}

TEST(HttpsUpdate, CertificateIsCheckedAgainstTheConfiguredAuthority) {
  if (test::FindProgram(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "openssl is not installed";
  QTemporaryDir pki;
  QString error;
  ASSERT_TRUE(makeAuthority(pki.path(), QStringLiteral("site"), true, &error)) << error.toStdString();
  // The second authority signed nothing that the server uses, so trusting it alone must not be
  // enough.
  ASSERT_TRUE(makeAuthority(pki.path(), QStringLiteral("other"), false, &error)) << error.toStdString();

  test::HttpServer server;
  server.serveTls(pki.path() + QStringLiteral("/server.pem"), pki.path() + QStringLiteral("/server.key"));
  // "/moved/…" sends the client to the same file over plain HTTP.
  server.addConfig(QStringLiteral("server.modules += (\"mod_redirect\")\n"
                                  "url.redirect = (\"^/moved/(.*)$\" => \"http://127.0.0.1:{port}/$1\")"));
  if (!server.start()) GTEST_SKIP() << server.error().toStdString();
  const QString folder = QStringLiteral("download/자동업데이트_v1/");
  ASSERT_TRUE(server.put(folder + QStringLiteral("UpdateAgentV1_lastver.txt"), "13\r\n"));
  // The served checker is a real built program patched to revision 13, so a trusted case can
  // compare the installed file byte for byte.
  const QByteArray checker = test::SiblingAtRevision(QStringLiteral("UpdateAgentV1.exe"), 13);
  ASSERT_TRUE(server.put(folder + QStringLiteral("UpdateAgentV1.exe"), checker));
  ASSERT_TRUE(server.put(folder + QStringLiteral("swapper.exe"), test::SiblingAtRevision(QStringLiteral("swapper.exe"), 4)));

  const QString base = server.tlsBaseUrl() + QLatin1Char('/') + folder;
  // Only the authority that signed the server certificate makes the connection trusted; the system
  // authorities do not know the throwaway one.
  const struct {
    const char* name;
    QString caFile;  // empty: the system's authorities only
    bool trusted;
  } cases[] = {
      {"the site's authority", pki.path() + QStringLiteral("/site-ca.pem"), true},
      {"the system's authorities", QString(), false},
      {"another authority", pki.path() + QStringLiteral("/other-ca.pem"), false},
  };
  // An address reached over HTTPS is never followed to plain HTTP; a plain address may
  // still be redirected.
  {
    test::TempUser user;
    ForgetUrlEncoding();
    user.env().set("LOFTWING_UPDATE_CA_FILE", pki.path() + QStringLiteral("/site-ca.pem"));
    // Over HTTPS the redirect to plain HTTP is not followed, so the read returns empty.
    EXPECT_EQ(ReadUrlText(server.tlsBaseUrl() + QStringLiteral("/moved/") + folder + QStringLiteral("UpdateAgentV1_lastver.txt")),
              QString());
    // The same redirect from a plain address is followed and returns the served file's content.
    EXPECT_EQ(ReadUrlText(server.baseUrl() + QStringLiteral("/moved/") + folder + QStringLiteral("UpdateAgentV1_lastver.txt")),
              QStringLiteral("13\r\n"));
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh user for each case, so files and environment from one case cannot carry into the
    // next.
    test::TempUser user;
    ForgetUrlEncoding();
    if (c.caFile.isEmpty()) {
      user.env().unset("LOFTWING_UPDATE_CA_FILE");
    } else {
      user.env().set("LOFTWING_UPDATE_CA_FILE", c.caFile);
    }
    // An untrusted certificate makes the read return empty instead of the published "13".
    EXPECT_EQ(ReadUrlText(base + QStringLiteral("UpdateAgentV1_lastver.txt")), c.trusted ? QStringLiteral("13\r\n") : QString());

    // The whole self-update over HTTPS.
    platform::MessageBoxRecorder boxes;
    user.env().set("LOFTWING_UPDATE_URL", server.tlsBaseUrl());
    // The trusted case must return -1 and install the exact checker bytes with no box; every
    // untrusted case returns 0, installs nothing, and shows exactly one box saying the checker's
    // latest version could not be read.
    EXPECT_EQ(AutoUpdaterSelfUpdate(), c.trusted ? -1 : 0);
    EXPECT_EQ(ReadFile(user.appFolder() + QStringLiteral("/UpdateAgentV1.exe")), c.trusted ? checker : QByteArray());
    EXPECT_EQ(boxes.texts(), c.trusted ? QStringList{}
                                       : QStringList{QStringLiteral("UpdateAgentV1.exe의 최신버전 정보를 읽어올 수 없습니다!")});
  }
}

}  // namespace

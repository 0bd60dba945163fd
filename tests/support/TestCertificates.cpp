/*
 * Builds throwaway certificates with the openssl command line in a temporary folder. make() checks
 * for openssl and the folder, creates two self-signed authorities, then two server certificates
 * signed by the first, stopping at the first failed step. Each openssl call runs with the folder
 * as working directory, so relative names such as "ca.pem" resolve there. File modes are then
 * widened so other users can read the results.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

#include "ServerProcess.h"

namespace loftwing::test {

bool TestCertificates::openssl(const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(dir_.path());
  process.start(QStringLiteral("openssl"), arguments);
  // Fails on timeout, crash or non-zero exit; the error holds the command line and openssl's
  // standard error.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    error_ = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
             QString::fromLocal8Bit(process.readAllStandardError());
    return false;
  }
  return true;
}

bool TestCertificates::make() {
  if (FindProgram(QStringLiteral("openssl")).isEmpty()) {
    error_ = QStringLiteral("openssl is not installed (apt-get install openssl)");
    return false;
  }
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return false;
  }
  // req -x509 makes a key and a self-signed certificate in one step, valid for two days, with an
  // unencrypted key (-nodes).
  const auto authority = [&](const QString& key, const QString& certificate, const QString& name) {
    return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
  };
  const auto server = [&](const QString& stem, const QString& name, const QString& altNames) {
    // Both server certificates rewrite the same ext.cnf; this works because the calls run one
    // after another and each is read before the next rewrite.
    QFile extensions(path("ext.cnf"));
    if (!extensions.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    extensions.write("subjectAltName=" + altNames.toLatin1() + "\n");
    extensions.close();
    // Two steps: a key and signing request, then the request signed with ca.key and the
    // extensions; -CAcreateserial writes a serial file on first use.
    return openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), stem + QStringLiteral(".key"), QStringLiteral("-out"),
                    stem + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name}) &&
           openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), stem + QStringLiteral(".csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), stem + QStringLiteral(".pem"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")});
  };
  // Order matters, since ca.key must exist before either server certificate is signed; || stops at
  // the first failure, and openssl() sets error_ for its own failures.
  if (!authority(QStringLiteral("ca.key"), QStringLiteral("ca.pem"), QStringLiteral("Loftwing Test CA")) ||
      !authority(QStringLiteral("wrong-ca.key"), QStringLiteral("wrong-ca.pem"), QStringLiteral("Another Test CA")) ||
      !server(QStringLiteral("server"), QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1,DNS:localhost")) ||
      !server(QStringLiteral("other-host"), QStringLiteral("wrong.example"), QStringLiteral("DNS:wrong.example"))) {
    return false;
  }
  // Servers that drop their privileges (vsftpd's session processes) still read them.
  for (const char* name : {"ca.pem", "wrong-ca.pem", "server.pem", "server.key", "other-host.pem", "other-host.key"}) {
    // Mode 0644, private keys included; the result of setPermissions is not checked.
    QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther);
  }
  return true;
}

}  // namespace loftwing::test

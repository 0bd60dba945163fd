#pragma once

#include <QString>

namespace loftwing::platform {

// How a connection to one of the company's servers is protected, from the keys "db_tls"
// and "ftp_tls":
//   off     plain connection (the default, and how every site worked before)
//   prefer  TLS when the server offers it, without checking its certificate: the wire is
//           private against onlookers, not against someone who answers in the server's place
//   verify  TLS or no connection; the certificate must chain to the system's certificate
//           authorities, or to the PEM file in "db_tls_ca" / "ftp_tls_ca", and name the host
enum class TlsMode { Off, Prefer, Verify };

struct TlsSettings {
  TlsMode mode = TlsMode::Off;
  QString caFile;  // empty: the system's certificate authorities
  QString modeKey;  // the configuration keys, for messages that tell what to check
  QString caKey;
};

// The settings under `prefix` + "_tls" and `prefix` + "_tls_ca" ("db" or "ftp"). Values
// that ConfigurationProblem() refuses never get this far.
TlsSettings ConfigTls(const QString& prefix);

// The sentence an operator reads when a TLS connection that the configuration asks for
// could not be made: which setting asked for it and what to check.
QString TlsFailureAdvice(const TlsSettings& tls);

// What stops the site's security settings from being used, as a message for the operator,
// or empty:
//  - a configuration file that holds a password (db_password, ftp_password) and that the
//    group or others may read or write, named with its full path and its mode, as ssh
//    refuses a private key others can read;
//  - a configuration file that exists but cannot be read;
//  - a database or FTP account name without its password;
//  - a TLS mode other than off, prefer and verify, or a CA file that cannot be read.
QString SecurityConfigurationProblem();

}  // namespace loftwing::platform

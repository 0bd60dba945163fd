#pragma once

#include <QString>
#include <QTemporaryDir>

namespace loftwing::test {

// Throwaway certificates made with openssl for one test program: a certificate authority,
// a server certificate it signed for 127.0.0.1 and localhost, one it signed for another
// host name, and a second authority that signed nothing of these.
class TestCertificates {
 public:
  // False with `error()` when openssl is missing or fails.
  bool make();
  QString error() const { return error_; }

  QString caFile() const { return path("ca.pem"); }
  QString wrongCaFile() const { return path("wrong-ca.pem"); }
  QString serverCertificate() const { return path("server.pem"); }
  QString serverKey() const { return path("server.key"); }
  // Signed by the good authority, but for "wrong.example" only.
  QString otherHostCertificate() const { return path("other-host.pem"); }
  QString otherHostKey() const { return path("other-host.key"); }

 private:
  QString path(const char* name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name); }
  bool openssl(const QStringList& arguments);

  QTemporaryDir dir_;
  QString error_;
};

}  // namespace loftwing::test

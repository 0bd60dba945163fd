#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <memory>

#include "TestCertificates.h"
#include "startup/modMain.h"

namespace loftwing::test {

// A test suite against three servers of one kind, started once for the suite with
// throwaway certificates: TLS with a certificate for 127.0.0.1, TLS with a certificate for
// another host name, and one without TLS. A server that is not installed skips the tests
// (`skipReason`); anything else that fails them (`problem`).
template <class Server>
class TlsServers : public ::testing::Test {
 protected:
  // Makes the certificates, then starts the servers in that order with
  // `start(server, certificate, key)` (both empty for the one without TLS) until one of
  // them returns false; `start` sets `skipReason` or `problem` when it does.
  template <class Start>
  static void startServers(Start start) {
    certificates = std::make_unique<TestCertificates>();
    if (!certificates->make()) {
      problem = certificates->error();
      return;
    }
    start(tlsServer, certificates->serverCertificate(), certificates->serverKey()) &&
        start(otherHostServer, certificates->otherHostCertificate(), certificates->otherHostKey()) &&
        start(plainServer, QString(), QString());
  }
  static void TearDownTestSuite() {
    tlsServer.reset();
    otherHostServer.reset();
    plainServer.reset();
    certificates.reset();
  }
  void SetUp() override {
    if (!skipReason.isEmpty()) GTEST_SKIP() << qPrintable(skipReason);
    ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);
    SetAppTitle(QStringLiteral("Loftwing"));
  }

  static inline std::unique_ptr<TestCertificates> certificates;
  static inline std::unique_ptr<Server> tlsServer;
  static inline std::unique_ptr<Server> otherHostServer;
  static inline std::unique_ptr<Server> plainServer;
  static inline QString skipReason;
  static inline QString problem;
};

}  // namespace loftwing::test

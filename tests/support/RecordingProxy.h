#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include "ServerProcess.h"

namespace loftwing::test {

// A TCP proxy on a loopback port that passes every connection on to 127.0.0.1:target and
// keeps every byte that crossed, both ways, for checking what a client sent in clear
// (socat with raw dumps).
class RecordingProxy {
 public:
  // False with `error()` when socat is missing or does not start.
  bool start(quint16 target);
  QString error() const { return error_; }
  quint16 port() const { return port_; }
  // Everything client and server sent so far.
  QByteArray recorded() const;

 private:
  QTemporaryDir dir_;
  ServerProcess process_;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace loftwing::test

#pragma once

#include <QtGlobal>

#include <memory>

namespace loftwing::test {

// A TCP relay on a free loopback port in front of a real server, for the network faults
// that a server cannot be asked to make: a connection that breaks part-way through an
// answer, or another server answering behind the same address. Runs on a thread of its
// own, so that the code under test may block on the connection.
class TcpRelay {
 public:
  explicit TcpRelay(quint16 targetPort);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  // False when the relay could not listen.
  bool listening() const;
  quint16 port() const;

  // Connections made from now on go to `targetPort`.
  void setTarget(quint16 targetPort);
  // Closes every relayed connection, both ways.
  void dropAll();
  // The next `times` connections to carry server data are cut: `bytes` more bytes of what
  // the server sends are passed on, then the connection is closed both ways. The count
  // starts afresh (at `bytes`) after each cut.
  void cutAfter(qint64 bytes, int times = 1);
  // How many connections were cut so far.
  int cuts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace loftwing::test

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace loftwing::test {

// A port on 127.0.0.1 that nothing listens on right now (bound to port 0, then released).
quint16 FreeLoopbackPort();

// True when a TCP connection to 127.0.0.1:port is accepted.
bool PortAccepts(quint16 port);

// Polls `ready` every 20 ms until it is true, `process` has ended, or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs, const QProcess* process = nullptr);

// A test server run as a child process of the test: started in its own folder, stopped
// (kill, then wait) by its destructor, never left behind.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts `program`; false (with `error()` set) when it cannot be started.
  bool start(const QString& program, const QStringList& arguments, const QString& workingFolder,
             const QString& logFile);
  void stop();
  bool running() const { return process_.state() != QProcess::NotRunning; }
  QProcess& process() { return process_; }
  QString error() const { return error_; }
  QString log() const;  // the server's output so far, for failure messages

 private:
  QProcess process_;
  QString logFile_;
  QString error_;
};

// The path of an installed program, or an empty text when it is not installed.
QString FindProgram(const QString& name);

}  // namespace loftwing::test

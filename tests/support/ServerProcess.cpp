/*
 * Helpers for running test servers as child processes: a free-port finder, a connect probe, a
 * polling wait, and ServerProcess, which starts a program with its output appended to a log file
 * and kills it on stop or destruction. RecordingProxy pairs start() with WaitUntil on PortAccepts,
 * passing the process so that a server that dies ends the wait early.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace loftwing::test {

quint16 FreeLoopbackPort() {
  QTcpServer server;
  // Port 0 lets the kernel choose; the listener closes on return, so the port is free only at the
  // moment of the call. Returns 0 if listening fails.
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

bool PortAccepts(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(500);
}

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs, const QProcess* process) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (ready()) return true;
    // Once the watched process has ended, one last check is made instead of waiting out the
    // timeout, so a dead server fails fast.
    if (process && process->state() == QProcess::NotRunning) return ready();
    QThread::msleep(20);
  }
  // A final check after the deadline catches a condition that became true during the last sleep.
  return ready();
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const QString& program, const QStringList& arguments,
                          const QString& workingFolder, const QString& logFile) {
  logFile_ = logFile;
  process_.setWorkingDirectory(workingFolder);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  // Output is appended, so log() returns everything written to that file, including output of
  // earlier starts that used it.
  process_.setStandardOutputFile(logFile, QIODevice::Append);
  // A test program that is killed or aborts must not leave its servers running: the
  // server gets SIGKILL when the test program ends, however it ends.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_.start(program, arguments);
  if (!process_.waitForStarted(10000)) {
    error_ = program + QStringLiteral(": ") + process_.errorString();
    return false;
  }
  return true;
}

void ServerProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // On Unix kill() sends SIGKILL, so the server gets no chance to clean up.
  process_.kill();
  process_.waitForFinished(10000);
}

QString ServerProcess::log() const {
  QFile file(logFile_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString FindProgram(const QString& name) {
  QString found = QStandardPaths::findExecutable(name);
  if (found.isEmpty()) {
    // Falls back to system folders that PATH may not include.
    found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                  QStringLiteral("/usr/bin")});
  }
  return found;
}

}  // namespace loftwing::test

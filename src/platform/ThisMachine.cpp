#include "platform/ThisMachine.h"

#include <QSysInfo>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace loftwing::platform {

QString HostName() { return QSysInfo::machineHostName(); }

qint64 ProcessId() { return static_cast<qint64>(::getpid()); }

bool ProcessRunning(qint64 pid) {
  if (pid <= 0) return false;
  // EPERM: it exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace loftwing::platform

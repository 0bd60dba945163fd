#pragma once

#include <QString>

namespace loftwing::platform {

// What names this PC and this process to others (a lock on a shared server).

// The PC's host name.
QString HostName();

// This process's id.
qint64 ProcessId();

// True when a process with this id runs on this PC (whoever it belongs to).
bool ProcessRunning(qint64 pid);

}  // namespace loftwing::platform

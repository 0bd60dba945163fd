#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/RoutineError.h"

namespace loftwing::platform {

// Ends the process at once: no window gets a close event, nothing is saved, open
// connections drop with the process. Exit status 0, as for a program that ended itself.
[[noreturn]] void EndProcess();

// Tests replace the ending through a hook. The hook must not return normally (throw, or
// end the process itself); if it does return, the process ends anyway.
using EndProcessHook = std::function<void()>;
EndProcessHook SetEndProcessHook(EndProcessHook hook);

// Starts a program with an argument vector (no shell: each argument stays one argument)
// and does not wait for it. False when it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments);

// Starts a program as StartDetached does, and calls `failed` (later, from the event loop)
// when it could not be started or ended with a status other than 0. The program's output
// goes where this process's goes. The start hook below stands in for it too: a hook that
// answers false counts as a failed start.
void StartReportingFailure(const QString& program, const QStringList& arguments, std::function<void()> failed);

// Tests see what would have been started, instead of starting it.
using StartDetachedHook = std::function<bool(const QString& program, const QStringList& arguments)>;
StartDetachedHook SetStartDetachedHook(StartDetachedHook hook);

// Why `program` (a path, or a name looked up in PATH) cannot be started, in the numbers
// the operator's error boxes use: 53 File not found, 70 Permission denied, otherwise 5.
RoutineFailure StartFailureOf(const QString& program);

// A program started as a child that the caller watches: it learns when the child ends
// and can stop it. When the caller itself ends, the child runs on.
class WatchedProcess {
 public:
  WatchedProcess() = default;
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  // Starts `program` with `arguments` (no shell) in `folder`, with the environment of this
  // process plus `environment` (name, value; a name given here replaces the inherited
  // one). False, with error(), when the program could not be executed at all (missing,
  // not executable, not a program for this machine).
  bool start(const QString& program, const QStringList& arguments, const QString& folder,
             const QList<QPair<QByteArray, QByteArray>>& environment);
  QString error() const { return error_; }

  // True once the child has ended (and then reaped); `description` tells how.
  bool ended(QString* description = nullptr);
  // Ends the child at once and waits for it.
  void kill();

 private:
  qint64 pid_ = 0;
  bool ended_ = false;
  QString how_;
  QString error_;
};

}  // namespace loftwing::platform

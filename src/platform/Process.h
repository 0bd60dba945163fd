#pragma once

#include <QString>
#include <QStringList>
#include <functional>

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

// Tests see what would have been started, instead of starting it.
using StartDetachedHook = std::function<bool(const QString& program, const QStringList& arguments)>;
StartDetachedHook SetStartDetachedHook(StartDetachedHook hook);

}  // namespace loftwing::platform

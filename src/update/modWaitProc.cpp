/*
 * Runs a program and waits for it to end. ExecuteAndWait is the unlimited case of
 * ExecuteAndWaitAtMost, which starts the process on the caller's own console streams, reports a
 * failed start in a message box and stops a process that outlives its bound.
 */
#include "update/modWaitProc.h"

#include <QFileInfo>
#include <QProcess>

#include "platform/MessageBox.h"

namespace loftwing {

void ExecuteAndWait(const QString& file, quintptr ownerWindow, const QString& parameters,
                    const QString& directory, short hidden, short minimized) {
  ExecuteAndWaitAtMost(file, ownerWindow, parameters, directory, hidden, minimized, -1);
}

bool ExecuteAndWaitAtMost(const QString& file, quintptr /*ownerWindow*/, const QString& parameters,
                          const QString& directory, short /*hidden*/, short /*minimized*/, int seconds) {
  QProcess process;
  process.setProgram(file);
  if (!parameters.isEmpty()) process.setArguments({parameters});
  if (!directory.isEmpty()) process.setWorkingDirectory(directory);
  // Forwarded channels send the child's output to this process's console instead of capturing it,
  // so no unread buffer builds up while we wait.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.start();
  if (!process.waitForStarted(-1)) {
    // What the desktop says when it cannot start a program; the caller goes on.
    platform::MsgBox(QStringLiteral("'%1'을(를) 실행할 수 없습니다.\r\n\r\n%2")
                         .arg(file, process.errorString()),
                     platform::MsgIcon::Critical, QFileInfo(file).fileName());
    return true;
  }
  // A negative bound becomes -1, which Qt reads as no timeout; 30 seconds, for example, gives
  // 30000 ms.
  if (process.waitForFinished(seconds < 0 ? -1 : seconds * 1000)) return true;
  process.kill();
  // Waiting after the kill lets the process end before the QProcess on the stack goes out of
  // scope.
  process.waitForFinished(-1);
  return false;
}

}  // namespace loftwing

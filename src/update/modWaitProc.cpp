#include "update/modWaitProc.h"

#include <QFileInfo>
#include <QProcess>

#include "platform/MessageBox.h"

namespace loftwing {

void ExecuteAndWait(const QString& file, quintptr /*ownerWindow*/, const QString& parameters,
                    const QString& directory, short /*hidden*/, short /*minimized*/) {
  QProcess process;
  process.setProgram(file);
  if (!parameters.isEmpty()) process.setArguments({parameters});
  if (!directory.isEmpty()) process.setWorkingDirectory(directory);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.start();
  if (!process.waitForStarted(-1)) {
    // What the desktop says when it cannot start a program; the caller goes on.
    platform::MsgBox(QStringLiteral("'%1'을(를) 실행할 수 없습니다.\r\n\r\n%2")
                         .arg(file, process.errorString()),
                     platform::MsgIcon::Critical, QFileInfo(file).fileName());
    return;
  }
  process.waitForFinished(-1);
}

}  // namespace loftwing

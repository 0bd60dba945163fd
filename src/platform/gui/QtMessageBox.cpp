#include "platform/gui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace loftwing::platform {

namespace {
QMessageBox::Icon toQt(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

void present(const MessageBoxCall& call) {
  QString text = call.text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QMessageBox box(toQt(call.icon), call.caption, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  // A box during an upload run takes a click while the run's wait cursor is up: show the
  // ordinary pointer over it, and the wait cursor again once it is answered.
  const bool waiting = QApplication::overrideCursor() != nullptr;
  if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (waiting) QApplication::restoreOverrideCursor();
}
}  // namespace

void InstallQtMessageBoxPresenter() { SetMessageBoxPresenter(present); }

}  // namespace loftwing::platform

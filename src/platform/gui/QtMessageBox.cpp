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
  box.exec();
}
}  // namespace

void InstallQtMessageBoxPresenter() { SetMessageBoxPresenter(present); }

}  // namespace loftwing::platform

/*
 * Delivers every event inside a catch-all, so an escaping failure is reported under the receiver's
 * object name (or its class name when unnamed) and the process ends.
 */
#include "startup/Main.h"

#include <QWidget>

#include "startup/UnexpectedFailure.h"

namespace loftwing {

namespace {
QString nameOf(const QObject* object) {
  return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                        : object->objectName();
}
}  // namespace

bool LoftwingApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const QString procedure = receiver ? nameOf(receiver) : QStringLiteral("notify");
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    // That report never returns, so the modMain report below runs only when the receiver is not a
    // widget of a named window.
    if (widget && widget->window() && !widget->window()->objectName().isEmpty()) {
      EndAfterUnexpectedFailure(procedure, widget->window()->objectName(), QStringLiteral("Form"));
    }
    EndAfterUnexpectedFailure(procedure, QStringLiteral("modMain"));
  }
}

}  // namespace loftwing

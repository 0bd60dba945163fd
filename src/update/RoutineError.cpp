/*
 * Formats a RoutineFailure with the procedure and module names into one operator message and shows
 * it through the platform message box.
 */
#include "update/RoutineError.h"

#include "platform/MessageBox.h"

namespace loftwing {

void ShowRoutineError(const RoutineFailure& failure, const char* procedure, const char* module) {
  platform::MsgBox(QStringLiteral("Error %1 (%2) in procedure %3 of Module %4")
                       .arg(failure.number)
                       .arg(failure.description, QLatin1String(procedure), QLatin1String(module)));
}

}  // namespace loftwing

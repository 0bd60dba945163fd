#include "platform/RoutineError.h"

#include "platform/MessageBox.h"

namespace loftwing::platform {

void ShowRoutineError(const RoutineFailure& failure, const QString& procedure, const QString& module,
                      const QString& ownerKind) {
  MsgBox(QStringLiteral("Error %1 (%2) in procedure %3 of %4 %5")
             .arg(failure.number)
             .arg(failure.description, procedure, ownerKind, module));
}

}  // namespace loftwing::platform

#pragma once

#include <QString>

#include "platform/RoutineError.h"

namespace loftwing {

// Number and description of the failure being handled; call only inside a catch block.
// The database class's errors keep their own number; anything else unexpected is 51
// ("Internal error") with what the failure says of itself.
platform::RoutineFailure CurrentFailure();

// The last guard of the program, for a failure that escaped every routine: shows it in
// the usual "Error … in procedure … of Module …" box and ends the program. Call only
// inside a catch block.
[[noreturn]] void EndAfterUnexpectedFailure(const QString& procedure, const QString& owner,
                                            const QString& ownerKind = QStringLiteral("Module"));

}  // namespace loftwing

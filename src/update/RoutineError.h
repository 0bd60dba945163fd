#pragma once

#include <QString>

namespace loftwing {

// An unexpected failure inside a routine that guards itself: a number and a description
// in the form the operator's messages have always used.
struct RoutineFailure {
  int number;
  QString description;
};

inline const RoutineFailure kInvalidArgument{5, QStringLiteral("Invalid procedure call or argument")};
inline const RoutineFailure kOverflow{6, QStringLiteral("Overflow")};
inline const RoutineFailure kSubscriptOutOfRange{9, QStringLiteral("Subscript out of range")};

// Shows "Error <number> (<description>) in procedure <procedure> of Module <module>" in a
// message box with no icon.
void ShowRoutineError(const RoutineFailure& failure, const char* procedure, const char* module);

}  // namespace loftwing

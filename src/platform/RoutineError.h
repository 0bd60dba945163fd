#pragma once

#include <QString>

namespace loftwing::platform {

// An unexpected failure inside a routine that guards itself: a number and a description
// in the form the operator's messages have always used.
struct RoutineFailure {
  int number;
  QString description;
};

inline const RoutineFailure kInvalidArgument{5, QStringLiteral("Invalid procedure call or argument")};
inline const RoutineFailure kOverflow{6, QStringLiteral("Overflow")};
inline const RoutineFailure kSubscriptOutOfRange{9, QStringLiteral("Subscript out of range")};

inline const RoutineFailure kOutOfMemory{7, QStringLiteral("Out of memory")};
inline const RoutineFailure kPathFileAccessError{75, QStringLiteral("Path/File access error")};
inline const RoutineFailure kFileNotFound{53, QStringLiteral("File not found")};
inline const RoutineFailure kPermissionDenied{70, QStringLiteral("Permission denied")};
inline const RoutineFailure kDeviceIoError{57, QStringLiteral("Device I/O error")};

// Shows "Error <number> (<description>) in procedure <procedure> of Module <module>" in a
// message box with no icon; a window's routines name "Form" instead of "Module".
void ShowRoutineError(const RoutineFailure& failure, const QString& procedure, const QString& module,
                      const QString& ownerKind = QStringLiteral("Module"));

}  // namespace loftwing::platform

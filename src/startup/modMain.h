#pragma once

#include <QString>
#include <concepts>

namespace loftwing {

// The application title, recorded by Main before any window loads; empty until then.
// The main window keeps its settings under this name.
const QString& AppTitle();
void SetAppTitle(const QString& title);

// The title the program is built with ("Loftwing").
QString ApplicationTitle();

// What the operator is told when the single-instance lock cannot be made in `folder`.
QString LockFolderUnusableMessage(const QString& folder);

// Ends the process at once; nothing after the call runs.
[[noreturn]] void EndProgram();

// Anything that can be closed the way a recordset is: State() 1 means open.
template <typename T>
concept AdoObject = requires(T& object) {
  { object.State() } -> std::convertible_to<int>;
  object.Close();
};

// Closes an open recordset (or anything with State and Close) and clears the reference.
// An unset reference is left as it is.
template <typename Ref>
  requires requires(Ref& ref) {
    { static_cast<bool>(ref) };
    ref.reset();
    requires AdoObject<std::remove_reference_t<decltype(*ref)>>;
  }
void CloseAdoObject(Ref& ref) {
  if (!ref) return;
  if (ref->State() == 1) ref->Close();
  ref.reset();
}

}  // namespace loftwing

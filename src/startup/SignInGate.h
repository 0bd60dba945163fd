#pragma once

namespace loftwing {

// Shows the login window modally and waits until it is hidden or closed. Returns true
// when the user signed in; the login window (and its database connection) is gone by
// then either way.
bool RunSignInGate();

}  // namespace loftwing

/*
 * Runs the login dialog to its end and reads its outcome before unloading it.
 */
#include "startup/SignInGate.h"

#include "login/frmLogin.h"

namespace loftwing {

bool RunSignInGate() {
  frmLogin login;
  login.exec();
  const bool succeeded = login.LoginSucceeded;
  login.Form_Unload();
  return succeeded;
}

}  // namespace loftwing

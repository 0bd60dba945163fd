#pragma once

#include "platform/MessageBox.h"

namespace loftwing::platform {

// Shows message boxes as modal QMessageBox windows with one OK button.
void InstallQtMessageBoxPresenter();

}  // namespace loftwing::platform

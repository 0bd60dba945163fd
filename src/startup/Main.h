#pragma once

namespace loftwing {

class FrmMain;

// The entry point: refuses a second instance, records the application title, runs the
// start-up gates and shows the main window. Returns once the window is shown; the
// program then lives on the window's events. Needs a QApplication.
void Main();

// The main window that Main opened, or nullptr.
FrmMain* MainWindow();

}  // namespace loftwing

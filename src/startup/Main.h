#pragma once

#include <QApplication>

namespace loftwing {

// The program's application object. Every event goes through notify(), so a failure that
// escapes the handler of any window or control ends here: it is shown in the usual
// "Error …" form, naming the control and its window, and the program ends instead of
// aborting with nothing said.
class LoftwingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

class FrmMain;

// The entry point: refuses a second instance, records the application title, runs the
// start-up gates and shows the main window. Returns once the window is shown; the
// program then lives on the window's events. A failure that escapes it is shown and ends
// the program. Needs a QApplication.
void Main();

// The main window that Main opened, or nullptr.
FrmMain* MainWindow();

}  // namespace loftwing

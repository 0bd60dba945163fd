// The last guard of the program: its own main(), because the guard is the application
// object itself.
#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>

#include <functional>
#include <new>
#include <stdexcept>

#include "mysql/cMySQL.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "startup/Main.h"

using namespace loftwing;

namespace {

struct Ended {};  // what ending the program does here, so that the test goes on

// A control whose event handler fails the way a routine without a guard would.
class Failing : public QWidget {
 public:
  Failing(const char* name, std::function<void()> fail, QWidget* parent = nullptr)
      : QWidget(parent), fail_(std::move(fail)) {
    setObjectName(QString::fromLatin1(name));
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) fail_();
    return QWidget::event(e);
  }

 private:
  std::function<void()> fail_;
};

}  // namespace

TEST(TopLevelFailure, IsShownInTheErrorFormAndEndsTheProgram) {
  platform::MessageBoxRecorder boxes;
  const auto previous = platform::SetEndProcessHook([] { throw Ended{}; });
  QWidget window;
  window.setObjectName(QStringLiteral("FrmMain"));
  struct Case {
    Failing* control;
    QString shown;
  } cases[] = {
      {new Failing("btnStart", [] { throw std::runtime_error("boom"); }, &window),
       QStringLiteral("Error 51 (boom) in procedure btnStart of Form FrmMain")},
      {new Failing("ChkPassive",
                   [] { throw MySqlError(2013, QStringLiteral("cMysql::ping"), QStringLiteral("Lost connection")); },
                   &window),
       QStringLiteral("Error 2013 (Lost connection) in procedure ChkPassive of Form FrmMain")},
      {new Failing("frmLogin", [] { throw std::bad_alloc(); }),  // a window's own handler
       QStringLiteral("Error 7 (Out of memory) in procedure frmLogin of Form frmLogin")},
      {new Failing("", [] { throw 42; }),
       QStringLiteral("Error 51 (Internal error) in procedure QWidget of Module modMain")},
  };
  for (const Case& c : cases) {
    boxes.clear();
    QEvent event(QEvent::User);
    EXPECT_THROW(QCoreApplication::sendEvent(c.control, &event), Ended) << c.shown.toStdString();
    EXPECT_EQ(boxes.texts().join(QLatin1Char('\n')).toStdString(), c.shown.toStdString());
    if (!c.control->parent()) delete c.control;
  }
  platform::SetEndProcessHook(previous);
}

int main(int argc, char** argv) {
  LoftwingApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// One press of the Upload button through the real upload run, in a process of its own,
// for tests that kill the program in the middle of a run.
//   upload_run_driver UPLOAD_FOLDER VERSION [USER_ID [yes]]
// The FTP server comes from the configuration (LOFTWING_FTP_HOST). Log lines go to
// standard output as "LOG <line>", message boxes as "BOX <icon> <text>" (answered at
// once; line breaks written as "\n"), yes/no questions as "ASK <text>", answered yes
// when "yes" is given, else no. USER_ID is the signed-in account the server lock names.
// Exit status: 0 published, 4 another run holds the server lock, 1 any other failure.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "ConsoleUploadWindow.h"
#include "platform/MessageBox.h"
#include "login/SignIn.h"
#include "upload/UploadRun.h"

namespace {

using namespace loftwing;

void print(const char* kind, const QString& text) {
  QString oneLine = text;
  oneLine.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  std::printf("%s %s\n", kind, qUtf8Printable(oneLine));
  std::fflush(stdout);
}

class ConsoleWindow final : public test::ConsoleUploadWindow {
 public:
  using ConsoleUploadWindow::ConsoleUploadWindow;
  void AddLog(const QString& message) override { print("LOG", message); }
  bool AskYesNo(const QString& text) override {
    print("ASK", text);
    return yes;
  }
  bool yes = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s UPLOAD_FOLDER VERSION [USER_ID [yes]]\n", argv[0]);
    return 2;
  }
  if (argc >= 4) SetSignedInUser(QString::fromLocal8Bit(argv[3]));
  platform::SetMessageBoxPresenter([](const platform::MessageBoxCall& call) {
    print("BOX", platform::IconName(call.icon) + QLatin1Char(' ') + call.text);
  });
  ConsoleWindow window(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  window.yes = argc == 5 && QByteArray(argv[4]) == "yes";
  upload::UploadRun run(window);
  if (run.btnStart_Click()) return 0;
  return run.Busy() ? 4 : 1;
}

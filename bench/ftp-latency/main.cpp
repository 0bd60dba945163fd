// One press of the Upload button through the real upload run, without a window, timed.
//   ftp_latency_bench UPLOAD_FOLDER VERSION
// The FTP server comes from the configuration (LOFTWING_FTP_HOST). Prints the run's log
// and message boxes, then "seconds=<s> published=<0|1>".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "ConsoleUploadWindow.h"
#include "platform/MessageBox.h"
#include "upload/UploadRun.h"

namespace {

using namespace loftwing;

class BenchWindow final : public test::ConsoleUploadWindow {
 public:
  using ConsoleUploadWindow::ConsoleUploadWindow;
  void AddLog(const QString& message) override { std::printf("LOG %s\n", qUtf8Printable(message)); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s UPLOAD_FOLDER VERSION\n", argv[0]);
    return 2;
  }
  platform::SetMessageBoxPresenter([](const platform::MessageBoxCall& call) {
    std::printf("BOX %s\n", qUtf8Printable(call.text));
  });
  BenchWindow window(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  QElapsedTimer timer;
  timer.start();
  const bool published = upload::UploadRun(window).btnStart_Click();
  std::printf("seconds=%.3f published=%d\n", static_cast<double>(timer.nsecsElapsed()) / 1e9, published ? 1 : 0);
  return published ? 0 : 1;
}

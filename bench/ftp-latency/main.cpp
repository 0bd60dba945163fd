// One press of the Upload button through the real upload run, without a window, timed.
//   ftp_latency_bench UPLOAD_FOLDER VERSION
// The FTP server comes from the configuration (LOFTWING_FTP_HOST). Prints the run's log
// and message boxes, then "seconds=<s> published=<0|1>".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "platform/MessageBox.h"
#include "platform/ProgressBar.h"
#include "upload/UploadRun.h"

namespace {

using namespace loftwing;

class BenchWindow final : public upload::UploadWindow {
 public:
  BenchWindow(QString folder, QString version) : folder_(std::move(folder)), version_(std::move(version)) {}
  void AddLog(const QString& message) override { std::printf("LOG %s\n", qUtf8Printable(message)); }
  void ClearLog() override {}
  QString UploadFolder() const override { return folder_; }
  QStringList& ZipFiles() override { return zipFiles_; }
  int PassiveValue() const override { return 1; }
  QString VersionText() const override { return version_; }
  platform::ProgressBar& ProgressBar1(int index) override { return bars_[index]; }
  void KeepPainting() override {}

 private:
  QString folder_;
  QString version_;
  QStringList zipFiles_;
  platform::MemoryProgressBar bars_[2];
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

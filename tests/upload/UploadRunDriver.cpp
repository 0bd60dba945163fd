// One press of the Upload button through the real upload run, in a process of its own,
// for tests that kill the program in the middle of a run.
//   upload_run_driver UPLOAD_FOLDER VERSION
// The FTP server comes from the configuration (LOFTWING_FTP_HOST). Log lines go to
// standard output as "LOG <line>", message boxes as "BOX <icon> <text>" (answered at
// once; line breaks written as "\n").
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "platform/MessageBox.h"
#include "platform/ProgressBar.h"
#include "upload/UploadRun.h"

namespace {

using namespace loftwing;

void print(const char* kind, const QString& text) {
  QString oneLine = text;
  oneLine.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  std::printf("%s %s\n", kind, qUtf8Printable(oneLine));
  std::fflush(stdout);
}

class ConsoleWindow final : public upload::UploadWindow {
 public:
  ConsoleWindow(QString folder, QString version) : folder_(std::move(folder)), version_(std::move(version)) {}
  void AddLog(const QString& message) override { print("LOG", message); }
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
    print("BOX", platform::IconName(call.icon) + QLatin1Char(' ') + call.text);
  });
  ConsoleWindow window(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  upload::UploadRun(window).btnStart_Click();
  return 0;
}

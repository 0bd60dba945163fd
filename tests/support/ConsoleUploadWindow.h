#pragma once

#include <QString>
#include <QStringList>

#include <utility>

#include "platform/ProgressBar.h"
#include "upload/UploadRun.h"

namespace loftwing::test {

// The window's side of an upload run in a program without a window: the upload folder
// and version as given, passive mode, bars that only keep their values, nothing to
// paint. What becomes of the log is the program's own.
class ConsoleUploadWindow : public upload::UploadWindow {
 public:
  ConsoleUploadWindow(QString folder, QString version) : folder_(std::move(folder)), version_(std::move(version)) {}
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

}  // namespace loftwing::test

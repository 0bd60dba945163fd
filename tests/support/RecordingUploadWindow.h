#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "platform/ProgressBar.h"
#include "upload/UploadRun.h"

namespace loftwing::test {

// The window's side of an upload run, recorded: the log as the main window would show
// it, the bars' values, and how often the run let the window paint.
class RecordingUploadWindow final : public upload::UploadWindow {
 public:
  void AddLog(const QString& message) override { log << message; }
  void ClearLog() override { log.clear(); }
  QString UploadFolder() const override { return folder; }
  QStringList& ZipFiles() override { return zipFiles; }
  int PassiveValue() const override { return passive; }
  QString VersionText() const override { return version; }
  platform::ProgressBar& ProgressBar1(int index) override { return bars[index]; }
  void KeepPainting() override {
    ++paints;
    if (onPaint) onPaint();
  }

  bool AskYesNo(const QString& text) override {
    asked << text;
    return answer;
  }

  QStringList log;
  QStringList asked;  // the yes/no questions, in order
  bool answer = false;
  QString folder;
  QStringList zipFiles;
  int passive = 1;
  QString version = QStringLiteral("2016-09-20");
  platform::MemoryProgressBar bars[2];
  int paints = 0;
  std::function<void()> onPaint;
};

}  // namespace loftwing::test

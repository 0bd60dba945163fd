#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/MessageBox.h"
#include "platform/ProgressBar.h"
#include "upload/UploadRun.h"

namespace loftwing::upload {

// The upload run's window on a console, for publishing without a display: the log lines
// (time stamp and message, as the window writes them) go to standard output, message
// boxes to standard error as text, and, when standard error is a terminal, one progress
// line there shows the archive, bytes sent of total, speed and time left, redrawn in place.
class ConsoleWindow final : public UploadWindow {
 public:
  struct Streams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progressLine = false;  // draw the progress line on `err`
    int columns = 80;           // width of the terminal the line is drawn on
  };

  ConsoleWindow(QString uploadFolder, QString version, int passiveValue, Streams streams);
  ~ConsoleWindow() override;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  void AddLog(const QString& message) override;
  // A console keeps what it printed; the run's start is the first line it prints.
  void ClearLog() override {}
  QString UploadFolder() const override { return uploadFolder_; }
  QStringList& ZipFiles() override { return zipFiles_; }
  int PassiveValue() const override { return passiveValue_; }
  QString VersionText() const override { return version_; }
  platform::ProgressBar& ProgressBar1(int index) override;
  void KeepPainting() override;
  void TransferProgress(const QString& name, qint64 sent, qint64 total) override;

  // A console cannot ask: the answer to taking over an abandoned lock on the server is
  // given beforehand (publish --break-lock). The question goes to standard error with it.
  bool AskYesNo(const QString& text) override;
  void SetBreakLock(bool breakLock) { breakLock_ = breakLock; }

  // A message box of the run, as text on standard error.
  void ShowMessage(const platform::MessageBoxCall& call);

  // True once the run logged its completion ("작업완료"), which it does only when every
  // archive and the version have been published.
  bool Completed() const { return completed_; }

  // The progress line's text for a transfer, without the redraw controls. A transfer that
  // continues an earlier one started at `resumedAt` bytes; its speed counts from there.
  static QString ProgressText(const QString& name, qint64 sent, qint64 total, qint64 elapsedMs, int columns,
                              qint64 resumedAt = 0);
  static QString FormatBytes(qint64 bytes);

  // Milliseconds since some fixed point; tests replace the monotonic clock.
  using Clock = std::function<qint64()>;
  void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }

 private:
  class FileBar;
  void blockSent();
  void draw(bool force);
  void clearLine();

  QString uploadFolder_;
  QString version_;
  int passiveValue_;
  Streams streams_;
  QStringList zipFiles_;
  platform::MemoryProgressBar wholeRun_;
  std::unique_ptr<FileBar> file_;
  bool completed_ = false;
  bool breakLock_ = false;

  Clock clock_;
  QString transferName_;
  qint64 transferTotal_ = -1;  // -1: no transfer under way
  qint64 transferSent_ = 0;
  qint64 transferResumedAt_ = 0;
  qint64 transferStartMs_ = 0;
  qint64 lastDrawMs_ = -1;
  bool lineShown_ = false;
};

}  // namespace loftwing::upload

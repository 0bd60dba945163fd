#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

#include "upload/UploadRun.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QCloseEvent;
class QProgressBar;
class QPushButton;

namespace loftwing::platform {
class QtProgressBar;
}

namespace loftwing {

// The program's working window: version date, passive-mode choice, the data-folder
// button, the Upload button, two progress bars and the time-stamped log. The upload run
// itself lives in upload::UploadRun, which sees the window through upload::UploadWindow.
class FrmMain : public QWidget, public upload::UploadWindow {
  Q_OBJECT

 public:
  explicit FrmMain(QWidget* parent = nullptr);
  ~FrmMain() override;

  // Runs once when start-up loads the window.
  void Form_Load();

  // Appends "hh:mm:ss " + message + line break at the caret of the log.
  void AddLog(const QString& message) override;
  void ClearLog() override;

  QString UploadFolder() const override { return uploadFolder_; }
  QStringList& ZipFiles() override { return zipFiles_; }

  // The check box's value: 0 unchecked, 1 checked, 2 grayed.
  int PassiveValue() const override;
  QString VersionText() const override;

  // ProgressBar1(0): whole run; ProgressBar1(1): current file.
  platform::ProgressBar& ProgressBar1(int index) override;

  // Repaints what changed; input stays queued and is dropped when the run ends.
  void KeepPainting() override;

  // A yes/no box (버튼 "예", "아니요"), for taking over an abandoned lock on the server.
  bool AskYesNo(const QString& text) override;

  // Runs one upload. While it runs the window keeps painting but takes no input and
  // cannot be closed.
  void btnStart_Click();
  bool RunInProgress() const { return running_; }

  void btnOpenFolder_Click();
  void btnClose_Click();
  void ChkPassive_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  bool running_ = false;

  QLabel* Label1_ = nullptr;
  QLineEdit* txtVer_ = nullptr;
  QPlainTextEdit* txtLog_ = nullptr;
  QPushButton* btnStart_ = nullptr;
  std::array<QProgressBar*, 2> progressWidgets_{};
  std::array<std::unique_ptr<platform::QtProgressBar>, 2> progressBars_;
  // What the run drives: the bars' values, shown on the widgets whenever the window
  // paints, not at every one of a large file's many thousand steps.
  void showProgress();
  void setRunning(bool running);
  QPushButton* btnClose_ = nullptr;
  QCheckBox* ChkPassive_ = nullptr;
  QPushButton* btnOpenFolder_ = nullptr;

  QString uploadFolder_;
  QStringList zipFiles_;
};

}  // namespace loftwing

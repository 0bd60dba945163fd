#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace loftwing::platform {
class QtProgressBar;
}

namespace loftwing {

// The program's working window: version date, passive-mode choice, the data-folder
// button, the Upload button, two progress bars and the time-stamped log.
class FrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit FrmMain(QWidget* parent = nullptr);
  ~FrmMain() override;

  // Runs once when start-up loads the window.
  void Form_Load();

  // Appends "hh:mm:ss " + message + line break at the caret of the log.
  void AddLog(const QString& message);

  QString UploadFolder() const { return uploadFolder_; }
  QStringList& ZipFiles() { return zipFiles_; }

  // The check box's value: 0 unchecked, 1 checked, 2 grayed.
  int PassiveValue() const;

  // ProgressBar1(0): whole run; ProgressBar1(1): current file.
  platform::QtProgressBar& ProgressBar1(int index);

  void btnOpenFolder_Click();
  void btnClose_Click();
  void ChkPassive_Click();

 private:
  void buildControls();

  QLabel* Label1_ = nullptr;
  QLineEdit* txtVer_ = nullptr;
  QPlainTextEdit* txtLog_ = nullptr;
  QPushButton* btnStart_ = nullptr;
  std::array<QProgressBar*, 2> progressWidgets_{};
  std::array<std::unique_ptr<platform::QtProgressBar>, 2> progressBars_;
  QPushButton* btnClose_ = nullptr;
  QCheckBox* ChkPassive_ = nullptr;
  QPushButton* btnOpenFolder_ = nullptr;

  QString uploadFolder_;
  QStringList zipFiles_;
};

}  // namespace loftwing

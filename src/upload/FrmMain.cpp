#include "upload/FrmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QValidator>
#include <QWindow>

#include "BuildInfo.h"
#include "platform/Clock.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtProgressBar.h"
#include "platform/gui/Twips.h"
#include "startup/modMain.h"
#include "upload/DataFolders.h"
#include "upload/MainSettings.h"

namespace loftwing {

using platform::PlaceInTwips;

namespace {

// What typing and pasting may do to the version box: add no line break and take it to no
// more than ten characters. A stored version is shown whole, as stored (setText is not
// checked), and a run publishes what is shown; edits of such a text may shorten it.
class VersionBoxRule : public QValidator {
 public:
  explicit VersionBoxRule(QLineEdit* box) : QValidator(box) {
    // The text as it stood before the edit being checked.
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
  }
  // The next text comes from the settings, not from the keyboard: let it in whole.
  void expect(const QString& text) const { before_ = text; }
  State validate(QString& input, int&) const override {
    if (lineBreaks(input) > lineBreaks(before_)) return Invalid;
    if (input.size() > kTypedLength && input.size() > before_.size()) return Invalid;
    return Acceptable;
  }

 private:
  static constexpr qsizetype kTypedLength = 10;
  static qsizetype lineBreaks(const QString& text) {
    return text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r')) +
           text.count(QChar(0x2028)) + text.count(QChar(0x2029));
  }
  mutable QString before_;
};

void showStoredVersion(QLineEdit* box, const QString& stored) {
  if (const auto* rule = dynamic_cast<const VersionBoxRule*>(box->validator())) rule->expect(stored);
  box->setText(stored);
}

// Shows the wait cursor over every window of the program while it lives, and puts the
// previous cursor back however the run ends (finished, failed or thrown out of).
class WaitCursor final {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Swallows every input event aimed at one window (its widgets included) while it lives,
// so that clicks and keys made during a run neither act nor wait to act afterwards.
class InputDropper final : public QObject {
 public:
  explicit InputDropper(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~InputDropper() override { qApp->removeEventFilter(this); }
  InputDropper(const InputDropper&) = delete;
  InputDropper& operator=(const InputDropper&) = delete;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    return isInput(event->type()) && belongsToWindow(target);
  }

 private:
  static bool isInput(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        return true;
      default:
        return false;
    }
  }
  bool belongsToWindow(QObject* target) const {
    if (auto* window = qobject_cast<QWindow*>(target)) return window == window_->windowHandle();
    // Shortcuts (Esc for the close button) are objects owned by a widget of the window.
    for (QObject* object = target; object; object = object->parent()) {
      if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == window_;
    }
    return false;
  }
  QWidget* window_;
};

Qt::CheckState toCheckState(int value) {
  switch (value) {
    case 1: return Qt::Checked;
    case 2: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}
}  // namespace

FrmMain::FrmMain(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(ApplicationTitle());
  buildControls();
}

FrmMain::~FrmMain() = default;

void FrmMain::buildControls() {
  setFixedSize(platform::TwipsToPixels(7620), platform::TwipsToPixels(6630));

  Label1_ = new QLabel(QStringLiteral("&DB버전(yyyy-mm-dd):"), this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  PlaceInTwips(Label1_, 3780, 120, 1950, 180);

  txtVer_ = new QLineEdit(this);
  txtVer_->setObjectName(QStringLiteral("txtVer"));
  txtVer_->setValidator(new VersionBoxRule(txtVer_));
  PlaceInTwips(txtVer_, 3780, 360, 2055, 315);
  Label1_->setBuddy(txtVer_);

  txtLog_ = new QPlainTextEdit(this);
  txtLog_->setObjectName(QStringLiteral("txtLog"));
  txtLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtLog_->setTabChangesFocus(true);
  PlaceInTwips(txtLog_, 180, 1920, 7275, 4575);

  btnStart_ = new QPushButton(QStringLiteral("업로드(&S)"), this);
  btnStart_->setObjectName(QStringLiteral("btnStart"));
  const QString family = platform::KoreanUiFontFamily();
  QFont bold(family.isEmpty() ? QStringLiteral("굴림") : family);
  bold.setPointSize(9);
  bold.setBold(true);
  btnStart_->setFont(bold);
  PlaceInTwips(btnStart_, 5940, 120, 1575, 555);

  // Index 1 (current file) stands above index 0 (whole run).
  const int tops[2] = {1500, 1140};
  for (int i = 0; i < 2; ++i) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("ProgressBar1_%1").arg(i));
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    PlaceInTwips(bar, 180, tops[i], 5655, 315);
    progressWidgets_[static_cast<size_t>(i)] = bar;
    progressBars_[static_cast<size_t>(i)] = std::make_unique<platform::QtProgressBar>(bar);
  }

  btnClose_ = new QPushButton(QStringLiteral("닫기(&C)"), this);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  PlaceInTwips(btnClose_, 5940, 1320, 1575, 555);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, btnClose_, &QPushButton::animateClick);

  ChkPassive_ = new QCheckBox(QStringLiteral("&FTP Passive Mode"), this);
  ChkPassive_->setObjectName(QStringLiteral("ChkPassive"));
  PlaceInTwips(ChkPassive_, 300, 390, 2025, 240);

  btnOpenFolder_ = new QPushButton(QStringLiteral("Data폴더 열기"), this);
  btnOpenFolder_->setObjectName(QStringLiteral("btnOpenFolder"));
  btnOpenFolder_->setToolTip(QStringLiteral("F2:받은파일 폴더"));
  PlaceInTwips(btnOpenFolder_, 5940, 720, 1575, 555);

  setTabOrder(txtVer_, txtLog_);
  setTabOrder(txtLog_, btnStart_);
  setTabOrder(btnStart_, btnClose_);
  setTabOrder(btnClose_, ChkPassive_);
  setTabOrder(ChkPassive_, btnOpenFolder_);

  connect(btnStart_, &QPushButton::clicked, this, &FrmMain::btnStart_Click);
  connect(btnClose_, &QPushButton::clicked, this, &FrmMain::btnClose_Click);
  connect(btnOpenFolder_, &QPushButton::clicked, this, &FrmMain::btnOpenFolder_Click);
  connect(ChkPassive_, &QCheckBox::stateChanged, this, [this](int state) {
    // A grayed box that the operator clicks becomes an ordinary two-state box again.
    if (state != Qt::PartiallyChecked) ChkPassive_->setTristate(false);
    ChkPassive_Click();
  });
}

void FrmMain::Form_Load() {
  setWindowTitle(ApplicationTitle() + QStringLiteral(" v%1.%2.%3")
                                          .arg(build::kVersionMajor)
                                          .arg(build::kVersionMinor)
                                          .arg(build::kVersionRevision));

  const int value = upload::StoredPassiveValue();
  if (value == 2) ChkPassive_->setTristate(true);
  ChkPassive_->setCheckState(toCheckState(value));

  showStoredVersion(txtVer_, platform::GetSetting(AppTitle(), upload::kMainSettingsSection, upload::kDBVerKey, QString()));

  upload::MakeDataRoot();

  uploadFolder_ = upload::UploadFolderPath();
}

void FrmMain::AddLog(const QString& message) {
  const QString stamp = platform::LocalNow().time().toString(QStringLiteral("HH:mm:ss "));
  // The log line ends in CR LF; the text box keeps lines apart with its own line break.
  const QString line = stamp + message + QStringLiteral("\r\n");
  QString shown = line;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QTextCursor cursor = txtLog_->textCursor();
  cursor.insertText(shown);
  txtLog_->setTextCursor(cursor);
  txtLog_->ensureCursorVisible();
}

void FrmMain::ClearLog() { txtLog_->clear(); }

QString FrmMain::VersionText() const { return txtVer_->text(); }

void FrmMain::showProgress() {
  for (auto& bar : progressBars_) bar->Refresh();
}

void FrmMain::KeepPainting() {
  showProgress();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool FrmMain::AskYesNo(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QMessageBox box(QMessageBox::Question, AppTitle(), shown, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  const bool waiting = QApplication::overrideCursor() != nullptr;
  if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const bool yes = box.exec() == QMessageBox::Yes;
  if (waiting) QApplication::restoreOverrideCursor();
  return yes;
}

void FrmMain::btnStart_Click() {
  if (running_) return;
  struct Running {
    FrmMain& window;
    explicit Running(FrmMain& w) : window(w) { window.setRunning(true); }
    ~Running() {
      window.setRunning(false);
      window.showProgress();
    }
  } running(*this);
  const WaitCursor waitCursor;
  const InputDropper dropper(this);
  upload::UploadRun run(*this);
  run.btnStart_Click();
  // Input that queued up during the run is delivered now, into the dropper.
  QCoreApplication::processEvents();
}

void FrmMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

int FrmMain::PassiveValue() const {
  switch (ChkPassive_->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    case Qt::Unchecked: break;
  }
  return 0;
}

platform::ProgressBar& FrmMain::ProgressBar1(int index) {
  return *progressBars_.at(static_cast<size_t>(index));
}

void FrmMain::setRunning(bool running) {
  running_ = running;
  // During a run the bars are drawn when the window paints, not at every step.
  for (auto& bar : progressBars_) bar->SetDeferred(running);
}

void FrmMain::btnOpenFolder_Click() {
  const QString folder = upload::DataFolder();
  if (!platform::PathExists(folder)) {
    platform::MsgBox(QStringLiteral("경로를 찾을 수 없습니다.\r\n") + folder);
    return;
  }
  // Without a file manager (or when xdg-open cannot find one) the operator learns where the
  // folder is instead of seeing nothing happen.
  platform::StartReportingFailure(QStringLiteral("xdg-open"), {folder}, [folder] {
    platform::MsgBox(QStringLiteral("폴더를 열 프로그램이 없거나 폴더를 열지 못했습니다. "
                                    "파일 관리자에서 다음 폴더를 여십시오.\r\n") +
                     folder);
  });
}

void FrmMain::btnClose_Click() { close(); }

void FrmMain::ChkPassive_Click() {
  if (!isVisible()) return;
  platform::SaveSetting(AppTitle(), upload::kMainSettingsSection, upload::kPassiveModeKey, QString::number(PassiveValue()));
}

}  // namespace loftwing

#include "login/frmLogin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "login/SignIn.h"
#include "login/modVeranDBConsts.h"
#include "mysql/cMySQL.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/VbConv.h"
#include "platform/gui/Twips.h"
#include "startup/modMain.h"

namespace loftwing {

using platform::PlaceInTwips;

namespace {
void saveLoginSetting(const QString& key, const QString& value) {
  platform::SaveSetting(kLoginSettingsApp, kLoginSettingsSection, key, value);
}
}  // namespace

frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(QStringLiteral("로그인"));
  setFixedSize(platform::TwipsToPixels(4425), platform::TwipsToPixels(1605));

  lblLabels0_ = new QLabel(QStringLiteral("아이디(&U):"), this);
  lblLabels0_->setObjectName(QStringLiteral("lblLabels_0"));
  PlaceInTwips(lblLabels0_, 150, 210, 915, 240);

  txtUserName_ = new QLineEdit(this);
  txtUserName_->setObjectName(QStringLiteral("txtUserName"));
  PlaceInTwips(txtUserName_, 1125, 135, 2325, 345);

  lblLabels1_ = new QLabel(QStringLiteral("암호(&P):"), this);
  lblLabels1_->setObjectName(QStringLiteral("lblLabels_1"));
  PlaceInTwips(lblLabels1_, 315, 615, 720, 225);

  txtPassword_ = new QLineEdit(this);
  txtPassword_->setObjectName(QStringLiteral("txtPassword"));
  txtPassword_->setEchoMode(QLineEdit::Password);
  // Every character shows as "*", whatever the style's own mask character is.
  txtPassword_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  PlaceInTwips(txtPassword_, 1125, 525, 2325, 345);

  chkpwdSave_ = new QCheckBox(QStringLiteral("저장"), this);
  chkpwdSave_->setObjectName(QStringLiteral("chkpwdSave"));
  PlaceInTwips(chkpwdSave_, 3555, 585, 690, 240);

  cmdOK_ = new QPushButton(QStringLiteral("확인"), this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setDefault(true);
  PlaceInTwips(cmdOK_, 1125, 975, 1140, 390);

  cmdCancel_ = new QPushButton(QStringLiteral("취소"), this);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  // Enter presses the button that has the focus ("취소" cancels); elsewhere it presses "확인".
  cmdOK_->setAutoDefault(true);
  cmdCancel_->setAutoDefault(true);
  PlaceInTwips(cmdCancel_, 2340, 975, 1140, 390);

  // The labels' access keys lead to the boxes they name.
  lblLabels0_->setBuddy(txtUserName_);
  lblLabels1_->setBuddy(txtPassword_);

  setTabOrder(txtUserName_, txtPassword_);
  setTabOrder(txtPassword_, cmdOK_);
  setTabOrder(cmdOK_, chkpwdSave_);
  setTabOrder(chkpwdSave_, cmdCancel_);

  connect(cmdOK_, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
  connect(chkpwdSave_, &QCheckBox::stateChanged, this, &frmLogin::chkpwdSave_Click);
  connect(txtPassword_, &QLineEdit::textChanged, this, [this] { PasswordEdited = true; });
  connect(qApp, &QApplication::focusChanged, this, &frmLogin::focusChanged);

  Form_Load();
}

frmLogin::~frmLogin() { Form_Unload(); }

void frmLogin::Form_Load() {
  LoginSucceeded = false;
  txtPassword_->setText(RememberedPassword());
  // Anything but 1 (a number other than 0 or 1, or no number) leaves the box unchecked.
  const std::optional<int> save =
      platform::ToInt32(platform::Val(platform::GetSetting(kLoginSettingsApp, kLoginSettingsSection, kSavePasswordKey,
                                                           QStringLiteral("0"))));
  chkpwdSave_->setChecked(save == 1);
  FirstActivation = true;

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

bool frmLogin::event(QEvent* e) {
  const bool handled = QDialog::event(e);
  if (e->type() == QEvent::WindowActivate && FirstActivation) Form_Activate();
  return handled;
}

void frmLogin::Form_Activate() {
  FirstActivation = false;

  const QString userId = GetAllowMyPC();
  if (userId.isEmpty()) {
    platform::MsgBox(QStringLiteral("허용되지 않은 컴퓨터입니다. 관리자에게 문의바랍니다."));
    EndProgram();
  }
  txtUserName_->setText(userId);
  txtUserName_->setEnabled(false);

  LoginConnection = std::make_unique<cMySQL>();
  if (!ConnectManageDb(*LoginConnection)) {
    hide();
    done(QDialog::Rejected);
    return;
  }

  if (!txtUserName_->text().isEmpty() && !txtPassword_->text().isEmpty()) cmdOK_Click();
}

void frmLogin::cmdOK_Click() {
  if (!LoginConnection) return;  // not connected (yet): nothing to check against
  switch (CheckPassword(*LoginConnection, txtUserName_->text(), txtPassword_->text())) {
    case PasswordCheck::Failed:
      // The query failed and the connection has shown why; that says nothing about the
      // password. The window stays for another try, which reconnects if need be.
      txtPassword_->setFocus();
      PasswordEdited = false;
      break;
    case PasswordCheck::Refused:
      platform::MsgBox(QStringLiteral("암호가 잘못되었습니다."), platform::MsgIcon::None,
                       QStringLiteral("로그인"));
      txtPassword_->setFocus();
      PasswordEdited = false;  // given the focus again: the box is entered afresh
      txtPassword_->selectAll();
      break;
    case PasswordCheck::Accepted:
      LoginSucceeded = true;
      SetSignedInUser(txtUserName_->text());
      hide();
      done(QDialog::Accepted);
      break;
  }
}

void frmLogin::cmdCancel_Click() {
  hide();
  done(QDialog::Rejected);
}

void frmLogin::closeEvent(QCloseEvent* e) {
  // The close box unloads the window, which releases the login connection.
  Form_Unload();
  QDialog::closeEvent(e);
}

void frmLogin::Form_Unload() {
  if (!LoginConnection) return;
  LoginConnection->free_result();
  LoginConnection.reset();
}

void frmLogin::chkpwdSave_Click() {
  if (!isVisible()) return;
  const bool checked = chkpwdSave_->isChecked();
  saveLoginSetting(kSavePasswordKey, checked ? QStringLiteral("1") : QStringLiteral("0"));
  RememberPassword(checked ? txtPassword_->text() : QString());
}

// The password box's focus, as the window itself sees it. Only a move between controls of
// this window counts: the window losing the activation or being hidden (by a sign-in or a
// cancel) is no leaving of the box, and coming back to the window is no entering of it.
// Otherwise a password typed for a sign-in, or mistyped and cancelled, would be remembered.
void frmLogin::focusChanged(QWidget* old, QWidget* now) {
  const bool toThisWindow = now && now->window() == this;
  if (now == txtPassword_ && old && old != txtPassword_) {
    PasswordEdited = false;
  } else if (old == txtPassword_ && toThisWindow) {
    if (chkpwdSave_->isChecked() && PasswordEdited) RememberPassword(txtPassword_->text());
  }
}

QString frmLogin::EscapeSQL(const QString& text) { return loftwing::EscapeSQL(text); }

}  // namespace loftwing

#pragma once

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace loftwing {

class cMySQL;

// The modal sign-in window: fixes the user id from the PC allow-list, checks the
// password against the company database and can remember it.
class frmLogin : public QDialog {
  Q_OBJECT

 public:
  explicit frmLogin(QWidget* parent = nullptr);
  ~frmLogin() override;

  // True only after a successful password check; read by the sign-in gate.
  bool LoginSucceeded = false;

  // What a press of "확인" does.
  void cmdOK_Click();
  void cmdCancel_Click();

  // Releases the login connection; the sign-in gate calls it when it unloads the window.
  void Form_Unload();

  static QString EscapeSQL(const QString& text);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Form_Load();
  void Form_Activate();
  void chkpwdSave_Click();
  void focusChanged(QWidget* old, QWidget* now);

  QLabel* lblLabels0_ = nullptr;
  QLabel* lblLabels1_ = nullptr;
  QLineEdit* txtUserName_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
  QCheckBox* chkpwdSave_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;

  std::unique_ptr<cMySQL> LoginConnection;
  bool FirstActivation = false;
  bool PasswordEdited = false;
};

}  // namespace loftwing

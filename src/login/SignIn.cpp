#include "login/SignIn.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "login/modVeranDBConsts.h"
#include "mysql/Recordset.h"
#include "mysql/cMySQL.h"
#include "platform/MessageBox.h"
#include "platform/RoutineError.h"
#include "platform/Settings.h"
#include "startup/modMain.h"

namespace loftwing {

QString RememberedPassword() {
  return platform::GetSetting(kLoginSettingsApp, kLoginSettingsSection, kPasswordKey);
}

QString EscapeSQL(const QString& text) {
  QString escaped = text;
  const qsizetype nul = escaped.indexOf(QChar(u'\0'));
  if (nul >= 0) escaped.truncate(nul);
  escaped.replace(QLatin1String("'"), QLatin1String("''"));
  escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  return escaped;
}

QString PasswordCheckSql(const QString& userId, const QString& password) {
  return QStringLiteral("SELECT *, now() as svrtime FROM user") + QStringLiteral(" where id='") +
         EscapeSQL(userId) + QStringLiteral("' AND password2 = SHA1('") + EscapeSQL(password) +
         QStringLiteral("')") + QStringLiteral(" and hidden=0");
}

int CheckPassword(cMySQL& connection, const QString& userId, const QString& password) {
  std::unique_ptr<Recordset> rs = connection.query(PasswordCheckSql(userId, password), false);
  const int rows = connection.affected_rows();
  CloseAdoObject(rs);
  return rows;
}

namespace {
// A failing password query is reported with its SQL text. On a console that text ends up
// in log files and mails of scheduled jobs, so the password inside it is masked there.
class PasswordMask {
 public:
  explicit PasswordMask(const QString& password)
      : literal_(QStringLiteral("SHA1('") + EscapeSQL(password) + QStringLiteral("')")) {
    previous_ = platform::SetMessageBoxPresenter([this](const platform::MessageBoxCall& call) {
      platform::MessageBoxCall masked = call;
      masked.text.replace(literal_, QStringLiteral("SHA1('********')"));
      show(masked);
    });
  }
  ~PasswordMask() { platform::SetMessageBoxPresenter(std::move(previous_)); }
  PasswordMask(const PasswordMask&) = delete;
  PasswordMask& operator=(const PasswordMask&) = delete;

 private:
  void show(const platform::MessageBoxCall& call) {
    if (previous_) {
      previous_(call);
    } else {
      // No presenter installed: standard error, as message boxes go without one.
      std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(call.caption), qUtf8Printable(call.text));
    }
  }
  QString literal_;
  platform::MessageBoxPresenter previous_;
};
}  // namespace

namespace {
QString& signedInUser() {
  static QString user;
  return user;
}
}  // namespace

void SetSignedInUser(const QString& userId) { signedInUser() = userId; }

QString SignedInUser() {
  if (!signedInUser().isEmpty()) return signedInUser();
  return qEnvironmentVariable("USER", QStringLiteral("?"));
}

SignInResult SignInWithoutWindow(const QString& password) {
  const PasswordMask mask(password);
  const QString userId = GetAllowMyPC();
  if (userId.isEmpty()) {
    platform::MsgBox(QStringLiteral("허용되지 않은 컴퓨터입니다. 관리자에게 문의바랍니다."));
    return SignInResult::PcNotAllowed;
  }

  std::unique_ptr<cMySQL> connection;
  SignInResult result = SignInResult::NotConnected;
  try {
    connection = std::make_unique<cMySQL>();
    if (ConnectManageDb(*connection)) {
      if (CheckPassword(*connection, userId, password) >= 1) {
        result = SignInResult::SignedIn;
        SetSignedInUser(userId);
      } else {
        platform::MsgBox(QStringLiteral("암호가 잘못되었습니다."), platform::MsgIcon::None,
                         QStringLiteral("로그인"));
        result = SignInResult::WrongPassword;
      }
    }
  } catch (const MySqlError& e) {
    // The window has no guard here either; a console has to say what went wrong.
    platform::ShowRoutineError({static_cast<int>(e.number), e.description}, QStringLiteral("SignInWithoutWindow"),
                               QStringLiteral("SignIn"));
  }
  if (connection) connection->free_result();
  return result;
}

}  // namespace loftwing

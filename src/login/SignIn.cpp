#include "login/SignIn.h"

#include <QCryptographicHash>

#include <memory>
#include <utility>

#include "login/modVeranDBConsts.h"
#include "mysql/Recordset.h"
#include "mysql/cMySQL.h"
#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "platform/MessageBox.h"
#include "platform/RoutineError.h"
#include "platform/SecretMask.h"
#include "platform/Settings.h"
#include "startup/modMain.h"

namespace loftwing {

QString RememberedPassword() {
  QString password;
  if (platform::ReadSecret(kLoginSettingsApp, kPasswordKey, &password) == platform::KeyringResult::Done) {
    return password;
  }
  return platform::GetSetting(kLoginSettingsApp, kLoginSettingsSection, kPasswordKey);
}

void RememberPassword(const QString& password) {
  const platform::KeyringResult kept = password.isEmpty()
                                           ? platform::DeleteSecret(kLoginSettingsApp, kPasswordKey)
                                           : platform::WriteSecret(kLoginSettingsApp, kPasswordKey, password);
  if (kept == platform::KeyringResult::Done) {
    platform::RemoveSetting(kLoginSettingsApp, kLoginSettingsSection, kPasswordKey);
    return;
  }
  platform::SaveSetting(kLoginSettingsApp, kLoginSettingsSection, kPasswordKey, password);
}

QString EscapeSQL(const QString& text) {
  QString escaped = text;
  const qsizetype nul = escaped.indexOf(QChar(u'\0'));
  if (nul >= 0) escaped.truncate(nul);
  escaped.replace(QLatin1String("'"), QLatin1String("''"));
  escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  return escaped;
}

QString PasswordDigest(const QString& password) {
  QString text = password;
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  if (nul >= 0) text.truncate(nul);
  // The connection hands the code-page bytes of its texts to the server unchanged (it
  // speaks latin1), so these are the bytes SHA1('...') saw in the server before.
  return QString::fromLatin1(
      QCryptographicHash::hash(platform::ToAnsi(text), QCryptographicHash::Sha1).toHex());
}

QString PasswordCheckSql(const QString& userId, const QString& password) {
  const QString digest = PasswordDigest(password);
  // Whoever holds the digest can sign in with this statement: it is as secret as the
  // password itself.
  platform::AddSecret(password);
  platform::AddSecret(EscapeSQL(password));
  platform::AddSecret(digest);
  return QStringLiteral("SELECT *, now() as svrtime FROM user") + QStringLiteral(" where id='") +
         EscapeSQL(userId) + QStringLiteral("' AND password2 = '") + digest + QStringLiteral("'") +
         QStringLiteral(" and hidden=0");
}

PasswordCheck CheckPassword(cMySQL& connection, const QString& userId, const QString& password) {
  std::unique_ptr<Recordset> rs = connection.query(PasswordCheckSql(userId, password), false);
  // A SELECT that ran answers a recordset, with or without rows; none means it failed
  // (and the row count of a fresh connection would say nothing).
  const bool ran = rs != nullptr;
  const int rows = connection.affected_rows();
  CloseAdoObject(rs);
  if (!ran) return PasswordCheck::Failed;
  return rows >= 1 ? PasswordCheck::Accepted : PasswordCheck::Refused;
}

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
  const AllowListAnswer pc = LookUpAllowMyPC();
  if (pc.userId.isEmpty()) {
    // A database that did not answer has said so itself; it refused nothing, and a
    // scheduled job has to tell that from a refusal.
    if (pc.outcome == AllowListAnswer::Outcome::NotConnected) return SignInResult::NotConnected;
    if (pc.outcome == AllowListAnswer::Outcome::QueryFailed) return SignInResult::CheckFailed;
    platform::MsgBox(QStringLiteral("허용되지 않은 컴퓨터입니다. 관리자에게 문의바랍니다."));
    return SignInResult::PcNotAllowed;
  }

  std::unique_ptr<cMySQL> connection;
  SignInResult result = SignInResult::NotConnected;
  try {
    connection = std::make_unique<cMySQL>();
    if (ConnectManageDb(*connection)) {
      switch (CheckPassword(*connection, pc.userId, password)) {
        case PasswordCheck::Accepted:
          result = SignInResult::SignedIn;
          SetSignedInUser(pc.userId);
          break;
        case PasswordCheck::Refused:
          platform::MsgBox(QStringLiteral("암호가 잘못되었습니다."), platform::MsgIcon::None,
                           QStringLiteral("로그인"));
          result = SignInResult::WrongPassword;
          break;
        case PasswordCheck::Failed:
          result = SignInResult::CheckFailed;
          break;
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

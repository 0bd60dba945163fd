#pragma once

#include <QString>

namespace loftwing {

class cMySQL;

// Where the sign-in keeps its remembered password: settings of the application
// "VERAN 업무관리", section "Config".
inline const QString kLoginSettingsApp = QStringLiteral("VERAN 업무관리");
inline const QString kLoginSettingsSection = QStringLiteral("Config");
inline const QString kSavePasswordKey = QStringLiteral("issave_passwd");
inline const QString kPasswordKey = QStringLiteral("passwd");

// The remembered password ("passwd"), empty when none is stored.
QString RememberedPassword();

// Makes a text safe to place between single quotes in MySQL SQL: the text is cut at its
// first NUL character, then every "'" becomes "''" and every "\" becomes "\\" (quotes
// first, so "\'" comes out as "\\''", which MySQL reads back as the same two characters).
QString EscapeSQL(const QString& text);

// The password check: the account `userId` whose stored digest matches SHA1(`password`)
// and that is not hidden. Both texts are escaped here.
QString PasswordCheckSql(const QString& userId, const QString& password);

// Runs the password check over an open connection and answers the number of matching
// accounts. A failing query has been reported by the connection and answers 0.
int CheckPassword(cMySQL& connection, const QString& userId, const QString& password);

// The company account that signed in on this PC (the lock on the FTP server names it).
// Until a sign-in recorded one, the local user's name stands in.
void SetSignedInUser(const QString& userId);
QString SignedInUser();

// Signing in without a window, for the command line: the PC allow-list, the company
// database connection and the password check, with the login window's messages.
enum class SignInResult {
  SignedIn,
  PcNotAllowed,    // not registered, blocked, or the lookup failed
  NotConnected,    // the login connection could not be opened (its message was shown)
  WrongPassword,   // "암호가 잘못되었습니다." was shown
};
SignInResult SignInWithoutWindow(const QString& password);

}  // namespace loftwing

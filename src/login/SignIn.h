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

// The remembered password, empty when none is stored: from the desktop keyring when one
// runs and holds it, otherwise from the settings file ("passwd"), where it stays on a
// machine without a keyring and where older versions kept it.
QString RememberedPassword();

// Remembers `password` (an empty one forgets it). With a keyring the password goes there
// and out of the settings file, which then keeps only the "issave_passwd" flag; a
// password an older version left in the file moves to the keyring this way. Without a
// keyring (a headless machine) it goes into the settings file, readable by its owner only.
void RememberPassword(const QString& password);

// Makes a text safe to place between single quotes in MySQL SQL: the text is cut at its
// first NUL character, then every "'" becomes "''" and every "\" becomes "\\" (quotes
// first, so "\'" comes out as "\\''", which MySQL reads back as the same two characters).
QString EscapeSQL(const QString& text);

// The SHA-1 digest of a password as the company database stores it (forty lowercase
// hexadecimal digits): over the bytes the server's SHA1() would have hashed had the
// password travelled in the statement, that is the text cut at its first NUL character,
// in the code page in which the connection sends every text.
QString PasswordDigest(const QString& password);

// The password check: the account `userId` whose stored digest equals PasswordDigest of
// `password` and that is not hidden. The id is escaped here; the password itself never
// goes into the statement. The password, its escaped form and its digest become secrets
// that no message shows.
QString PasswordCheckSql(const QString& userId, const QString& password);

// What the password check found over an open connection.
enum class PasswordCheck {
  Accepted,  // an account matched
  Refused,   // no account matched: wrong password, no such account, or a hidden one
  Failed,    // the query failed; the connection has reported it
};
PasswordCheck CheckPassword(cMySQL& connection, const QString& userId, const QString& password);

// The company account that signed in on this PC (the lock on the FTP server names it).
// Until a sign-in recorded one, the local user's name stands in.
void SetSignedInUser(const QString& userId);
QString SignedInUser();

// Signing in without a window, for the command line: the PC allow-list, the company
// database connection and the password check, with the login window's messages.
enum class SignInResult {
  SignedIn,
  PcNotAllowed,    // not registered or blocked ("허용되지 않은 컴퓨터입니다." was shown)
  NotConnected,    // the company database could not be reached (its message was shown)
  WrongPassword,   // "암호가 잘못되었습니다." was shown
  CheckFailed,     // the allow-list or password query failed (its message was shown)
};
SignInResult SignInWithoutWindow(const QString& password);

}  // namespace loftwing

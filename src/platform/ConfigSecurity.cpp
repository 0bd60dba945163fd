/*
 * Checks the site's security settings before anything connects, and turns the TLS keys into
 * settings for the connections. SecurityConfigurationProblem runs the file check, then the account
 * check and the TLS check for "db" and then for "ftp", and returns the first message it finds.
 * ConfigTls reads the same keys without judging them, so it depends on that check having run
 * first. TlsFailureAdvice words a failed connection from what ConfigTls returned.
 */
#include "platform/ConfigSecurity.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

#include "platform/Config.h"

namespace loftwing::platform {

namespace {

const QString kPasswordKeys[] = {QStringLiteral("db_password"), QStringLiteral("ftp_password")};

// The text is trimmed and lower-cased, so " Verify " gives Verify, and empty counts as off.
// Anything else sets *known to false and still returns Off; ConfigTls uses that Off as it is, and
// tlsProblem reports the value.
TlsMode parseMode(const QString& text, bool* known) {
  const QString value = text.trimmed().toLower();
  *known = true;
  if (value.isEmpty() || value == QLatin1String("off")) return TlsMode::Off;
  if (value == QLatin1String("prefer")) return TlsMode::Prefer;
  if (value == QLatin1String("verify")) return TlsMode::Verify;
  *known = false;
  return TlsMode::Off;
}

// Gives the permission bits as four octal digits: a regular file with st_mode 0100644 gives
// "0644".
QString modeText(unsigned mode) { return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0')); }

// A password in the file itself (not one given through the environment).
bool fileHoldsPassword(const QString& path) {
  const QSettings file(path, QSettings::IniFormat);
  for (const QString& key : kPasswordKeys) {
    // QSettings reads the [Loftwing] section under the "Loftwing/" prefix, and any non-empty
    // password key counts.
    if (!file.value(QStringLiteral("Loftwing/") + key).toString().isEmpty()) return true;
  }
  return false;
}

QString configurationFileProblem() {
  const QString path = QFileInfo(ConfigFilePath()).absoluteFilePath();
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};  // no file: nothing in it
  // Opening proves the file can be read, which stat alone does not, since stat succeeds on a file
  // the user may not read.
  QFile probe(path);
  if (!probe.open(QIODevice::ReadOnly)) {
    // Read silently as empty, it would put the built-in accounts and no servers in place
    // of the site's own.
    return QStringLiteral("설정 파일을 읽을 수 없습니다. 파일의 권한을 확인해 주세요.\r\n\r\n파일: ") + path +
           QStringLiteral("\r\n권한: ") + modeText(info.st_mode);
  }
  probe.close();
  // Any group or other bit counts: 0640 has 040 and is refused when the file holds a password,
  // while 0600 passes. A file without a password is accepted whatever its mode.
  if ((info.st_mode & 077) != 0 && fileHoldsPassword(path)) {
    return QStringLiteral(
               "설정 파일에 암호가 들어 있는데 다른 사용자도 이 파일을 읽거나 바꿀 수 있습니다. "
               "소유자만 읽고 쓸 수 있게 권한을 바꾼 뒤 다시 실행해 주세요.\r\n\r\n파일: ") +
           path + QStringLiteral("\r\n권한: ") + modeText(info.st_mode) + QStringLiteral("\r\n\r\nchmod 600 ") + path;
  }
  return {};
}

QString accountProblem(const QString& prefix) {
  const QString userKey = prefix + QStringLiteral("_user");
  const QString passwordKey = prefix + QStringLiteral("_password");
  // Only a user name without a password is a problem; both empty, or a password alone, passes.
  if (ConfigValue(userKey).isEmpty() || !ConfigValue(passwordKey).isEmpty()) return {};
  // The built-in password belongs to the built-in account; it would only be refused (and
  // handed to the site's server besides).
  return ConfigProblemText(QStringLiteral("계정 이름이 설정되어 있지만 그 암호(") + passwordKey +
                               QStringLiteral(")가 설정되어 있지 않습니다."),
                           userKey, ConfigValue(userKey));
}

QString tlsProblem(const QString& prefix) {
  const QString modeKey = prefix + QStringLiteral("_tls");
  const QString caKey = prefix + QStringLiteral("_tls_ca");
  bool known = false;
  parseMode(ConfigValue(modeKey), &known);
  if (!known) {
    return ConfigProblemText(QStringLiteral("TLS 설정 값이 올바르지 않습니다. (off, prefer, verify)"), modeKey,
                             ConfigValue(modeKey));
  }
  // The CA path may start with "~", and it must name a readable regular file, so a folder is
  // refused.
  const QString ca = ConfigValue(caKey).trimmed();
  if (!ca.isEmpty()) {
    const QFileInfo file(ExpandHome(ca));
    if (!file.isFile() || !file.isReadable()) {
      return ConfigProblemText(QStringLiteral("인증 기관(CA) 인증서 파일을 읽을 수 없습니다."), caKey, ca);
    }
  }
  return {};
}

}  // namespace

TlsSettings ConfigTls(const QString& prefix) {
  TlsSettings tls;
  tls.modeKey = prefix + QStringLiteral("_tls");
  tls.caKey = prefix + QStringLiteral("_tls_ca");
  bool known = false;
  tls.mode = parseMode(ConfigValue(tls.modeKey), &known);
  const QString ca = ConfigValue(tls.caKey).trimmed();
  if (!ca.isEmpty()) tls.caFile = QFileInfo(ExpandHome(ca)).absoluteFilePath();
  return tls;
}

QString TlsFailureAdvice(const TlsSettings& tls) {
  // Any mode other than Verify gets the short message. For Verify, the advice names the configured
  // CA file, or the system's authorities when none is set.
  if (tls.mode != TlsMode::Verify) {
    return QStringLiteral("TLS 연결을 만들 수 없습니다. (설정: ") + tls.modeKey + QStringLiteral("=prefer)");
  }
  QString text = QStringLiteral("TLS 연결을 만들 수 없습니다. 서버가 TLS를 제공하는지, 서버 인증서가 ");
  text += tls.caFile.isEmpty() ? QStringLiteral("시스템의 인증 기관으로")
                               : QStringLiteral("설정한 인증 기관(") + tls.caKey + QLatin1Char('=') + tls.caFile +
                                     QStringLiteral(")으로");
  text += QStringLiteral(" 확인되고 서버 이름과 맞는지 확인해 주세요. (설정: ") + tls.modeKey + QStringLiteral("=verify)");
  return text;
}

QString SecurityConfigurationProblem() {
  if (QString text = configurationFileProblem(); !text.isEmpty()) return text;
  for (const QString& prefix : {QStringLiteral("db"), QStringLiteral("ftp")}) {
    if (QString text = accountProblem(prefix); !text.isEmpty()) return text;
    if (QString text = tlsProblem(prefix); !text.isEmpty()) return text;
  }
  return {};
}

}  // namespace loftwing::platform

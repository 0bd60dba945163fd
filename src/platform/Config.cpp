#include "platform/Config.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "platform/AppFolder.h"
#include "platform/ConfigSecurity.h"

namespace loftwing::platform {

namespace {

// Host and port text of a configured server address; `hasPort` tells a text that names a
// port (even an empty or unusable one, as in "host:") from one that names none.
void splitAddress(const QString& text, QString* host, QString* portText, bool* hasPort) {
  QString h = text.trimmed();
  *hasPort = false;
  portText->clear();
  if (h.startsWith(QLatin1Char('['))) {
    const qsizetype close = h.indexOf(QLatin1Char(']'));
    if (close > 0) {
      if (h.mid(close + 1).startsWith(QLatin1Char(':'))) {
        *portText = h.mid(close + 2);
        *hasPort = true;
      }
      h = h.mid(1, close - 1);
    }
  } else if (h.count(QLatin1Char(':')) == 1) {
    *portText = h.section(QLatin1Char(':'), 1);
    *hasPort = true;
    h = h.section(QLatin1Char(':'), 0, 0);
  }
  *host = h;
}

// "host", "host:port", "[v6address]" or "[v6address]:port". Anything else (a second
// colon, as in "127.0.0.1:44306:1", or text after the brackets) would otherwise be taken
// as a host name and fail only when the program connects, with a less helpful message.
bool wellFormedAddress(const QString& text) {
  const QString h = text.trimmed();
  if (h.startsWith(QLatin1Char('['))) {
    const qsizetype close = h.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    const QString rest = h.mid(close + 1);
    return rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && !rest.mid(1).contains(QLatin1Char(':')));
  }
  return h.count(QLatin1Char(':')) <= 1 && !h.contains(QLatin1Char(']'));
}

// A whole decimal number from `low` to `high`, digits only.
bool inRange(const QString& text, uint low, uint high, uint* value = nullptr) {
  if (text.isEmpty() || text.size() > 9) return false;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  const uint number = text.toUInt();
  if (value) *value = number;
  return number >= low && number <= high;
}

QByteArray environmentName(const QString& key) { return "LOFTWING_" + key.toUpper().toLatin1(); }

// Where a key's value comes from, as the operator can find it.
QString origin(const QString& key) {
  const QByteArray envName = environmentName(key);
  if (qEnvironmentVariableIsSet(envName.constData())) {
    return QStringLiteral("환경 변수: ") + QString::fromLatin1(envName);
  }
  return QStringLiteral("설정 파일: ") + ConfigFilePath() + QStringLiteral(" [Loftwing]");
}

QString problem(const QString& what, const QString& key, const QString& value) {
  return what + QStringLiteral("\r\n\r\n") + origin(key) + QStringLiteral("\r\n키: ") + key +
         QStringLiteral("\r\n값: ") + value;
}

// The keys that decide which update files are trusted: a wrong one must stop the start
// rather than turn the checks off or fail every update without a clear word.
QString updateTrustProblem() {
  const QString keyName = QStringLiteral("update_public_key");
  const QString key = ConfigValue(keyName).trimmed();
  if (!key.isEmpty()) {
    // minisign's public key: "Ed", an 8-byte key id and the 32-byte Ed25519 key, in base64.
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 42 || !decoded.decoded.startsWith("Ed")) {
      return problem(QStringLiteral("업데이트 서명 공개 키가 올바르지 않습니다. minisign.pub 파일의 둘째 줄을 적어 주세요."),
                     keyName, key);
    }
  }
  const QString caName = QStringLiteral("update_ca_file");
  const QString caFile = ConfigValue(caName).trimmed();
  if (!caFile.isEmpty() && !QFileInfo(ExpandHome(caFile)).isReadable()) {
    return problem(QStringLiteral("업데이트 서버의 인증 기관 인증서 파일을 읽을 수 없습니다."), caName, caFile);
  }
  return {};
}

}  // namespace

QString ConfigFilePath() {
  const QString overridden = qEnvironmentVariable("LOFTWING_CONFIG");
  if (!overridden.isEmpty()) return overridden;
  if (InstalledByPackageManager()) return QString::fromLatin1(kPackageConfigFile);
  return PathJoin(ApplicationFolder(), QStringLiteral("loftwing.ini"));
}

QString ConfigValue(const QString& key, const QString& fallback) {
  const QByteArray envName = environmentName(key);
  if (qEnvironmentVariableIsSet(envName.constData())) {
    return qEnvironmentVariable(envName.constData());
  }
  const QSettings file(ConfigFilePath(), QSettings::IniFormat);
  const QVariant value = file.value(QStringLiteral("Loftwing/") + key, fallback);
  // The INI reader splits an unquoted value at its commas; a folder or a host never means a
  // list, so the value is the text as written.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

QString ConfigValueOr(const QString& key, const QString& fallback) {
  const QString value = ConfigValue(key);
  return value.isEmpty() ? fallback : value;
}

QString ConfigProblemText(const QString& what, const QString& key, const QString& value) {
  return problem(what, key, value);
}

QString ExpandHome(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

QString DataRoot() {
  QString root = ExpandHome(ConfigValue(QStringLiteral("data_root"),
                                        QStringLiteral("~/우편번호업데이트")));
  while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
  return root;
}


void SplitHostAndPort(const QString& text, quint16 defaultPort, QString* host, quint16* port) {
  QString portText;
  bool hasPort = false;
  splitAddress(text, host, &portText, &hasPort);
  uint number = 0;
  *port = hasPort && inRange(portText.trimmed(), 1, 65535, &number) ? static_cast<quint16>(number)
                                                                    : defaultPort;
}

int ConfigSeconds(const QString& key, int fallback) {
  uint seconds = 0;
  if (!inRange(ConfigValue(key).trimmed(), 1, 3600, &seconds)) return fallback;
  return static_cast<int>(seconds);
}

int PublishLockStaleMinutes() {
  uint minutes = 0;
  if (!inRange(ConfigValue(QStringLiteral("publish_lock_stale_minutes")).trimmed(), 1, 10080, &minutes)) return 120;
  return static_cast<int>(minutes);
}

QString ConfigurationProblem() {
  // First: a password that others may read is refused before anything uses it.
  if (QString security = SecurityConfigurationProblem(); !security.isEmpty()) return security;
  const QString dbHost = ConfigValue(QStringLiteral("db_host"));
  QString host;
  QString portText;
  bool hasPort = false;
  splitAddress(dbHost, &host, &portText, &hasPort);
  if (host.isEmpty()) {
    // Every key reads as empty without the file: name the file, not the first key.
    const QFileInfo file(ConfigFilePath());
    // (A file that exists but cannot be read was refused above.)
    if (!qEnvironmentVariableIsSet("LOFTWING_DB_HOST") && !file.exists()) {
      return QStringLiteral("설정 파일이 없습니다.\r\n\r\n") + file.filePath();
    }
    return problem(QStringLiteral("회사 데이터베이스 서버의 주소가 설정되어 있지 않습니다."),
                   QStringLiteral("db_host"), dbHost);
  }
  for (const QString& key : {QStringLiteral("db_host"), QStringLiteral("ftp_host")}) {
    const QString value = ConfigValue(key);
    if (!wellFormedAddress(value)) {
      return problem(QStringLiteral("서버 주소는 \"호스트\" 또는 \"호스트:포트\"로 적어 주십시오. "
                                    "(IPv6 주소는 [주소]:포트)"),
                     key, value);
    }
    splitAddress(value, &host, &portText, &hasPort);
    if (hasPort && !inRange(portText.trimmed(), 1, 65535)) {
      return problem(QStringLiteral("서버 주소의 포트 번호가 올바르지 않습니다. (1~65535)"), key,
                     value);
    }
  }
  for (const QString& key : {QStringLiteral("db_timeout"), QStringLiteral("ftp_timeout"),
                             QStringLiteral("update_start_timeout"), QStringLiteral("update_stall_timeout"),
                             QStringLiteral("update_checker_timeout")}) {
    const QString value = ConfigValue(key);
    if (!value.trimmed().isEmpty() && !inRange(value.trimmed(), 1, 3600)) {
      return problem(QStringLiteral("시간 제한 값이 올바르지 않습니다. (1~3600초)"), key, value);
    }
  }
  if (const QString problemText = updateTrustProblem(); !problemText.isEmpty()) return problemText;
  const QString staleMinutes = ConfigValue(QStringLiteral("publish_lock_stale_minutes"));
  if (!staleMinutes.trimmed().isEmpty() && !inRange(staleMinutes.trimmed(), 1, 10080)) {
    return problem(QStringLiteral("FTP서버 잠금의 만료 시간이 올바르지 않습니다. (1~10080분)"),
                   QStringLiteral("publish_lock_stale_minutes"), staleMinutes);
  }
  return {};
}

}  // namespace loftwing::platform

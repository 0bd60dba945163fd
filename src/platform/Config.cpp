#include "platform/Config.h"

#include <QDir>
#include <QSettings>

#include "platform/AppFolder.h"

namespace loftwing::platform {

QString ConfigFilePath() {
  const QString overridden = qEnvironmentVariable("LOFTWING_CONFIG");
  if (!overridden.isEmpty()) return overridden;
  return PathJoin(ApplicationFolder(), QStringLiteral("loftwing.ini"));
}

QString ConfigValue(const QString& key, const QString& fallback) {
  const QByteArray envName = "LOFTWING_" + key.toUpper().toLatin1();
  if (qEnvironmentVariableIsSet(envName.constData())) {
    return qEnvironmentVariable(envName.constData());
  }
  const QSettings file(ConfigFilePath(), QSettings::IniFormat);
  return file.value(QStringLiteral("Loftwing/") + key, fallback).toString();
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
  QString h = text.trimmed();
  QString portText;
  if (h.startsWith(QLatin1Char('['))) {
    const qsizetype close = h.indexOf(QLatin1Char(']'));
    if (close > 0) {
      if (h.mid(close + 1).startsWith(QLatin1Char(':'))) portText = h.mid(close + 2);
      h = h.mid(1, close - 1);
    }
  } else if (h.count(QLatin1Char(':')) == 1) {
    portText = h.section(QLatin1Char(':'), 1);
    h = h.section(QLatin1Char(':'), 0, 0);
  }
  bool ok = false;
  const uint number = portText.toUInt(&ok);
  *host = h;
  *port = ok && number >= 1 && number <= 65535 ? static_cast<quint16>(number) : defaultPort;
}

}  // namespace loftwing::platform

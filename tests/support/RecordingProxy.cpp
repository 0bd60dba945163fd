/*
 * Runs socat as a recording relay and gathers what it dumped. start() finds socat, picks a port,
 * launches socat and waits until that port accepts, trying a fresh port up to five times.
 * recorded() later joins the two dump files from the temporary folder.
 */
#include "RecordingProxy.h"

#include <QFile>

namespace loftwing::test {

bool RecordingProxy::start(quint16 target) {
  const QString socat = FindProgram(QStringLiteral("socat"));
  if (socat.isEmpty()) {
    error_ = QStringLiteral("socat is not installed (apt-get install socat)");
    return false;
  }
  // FreeLoopbackPort releases its port before socat binds it, so another program may take it in
  // between; a failed wait stops socat and tries another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    const QStringList arguments{QStringLiteral("-r"), dir_.path() + QStringLiteral("/to-server"),
                                QStringLiteral("-R"), dir_.path() + QStringLiteral("/to-client"),
                                QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port_),
                                QStringLiteral("TCP:127.0.0.1:%1").arg(target)};
    if (!process_.start(socat, arguments, dir_.path(), dir_.path() + QStringLiteral("/socat.log"))) {
      error_ = process_.error();
      return false;
    }
    if (WaitUntil([&] { return PortAccepts(port_); }, 5000, &process_.process())) return true;
    process_.stop();
  }
  error_ = QStringLiteral("socat did not start: ") + process_.log();
  return false;
}

QByteArray RecordingProxy::recorded() const {
  QByteArray all;
  // Server-bound bytes come first, then client-bound ones, so the result is not in the order they
  // crossed.
  for (const char* name : {"/to-server", "/to-client"}) {
    QFile file(dir_.path() + QLatin1String(name));
    if (file.open(QIODevice::ReadOnly)) all += file.readAll();
  }
  return all;
}

}  // namespace loftwing::test

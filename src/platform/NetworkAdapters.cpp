#include "platform/NetworkAdapters.h"

#include <QNetworkInterface>

#include <algorithm>
#include <utility>

namespace loftwing::platform {

namespace {
NetworkAdapterSource& installedSource() {
  static NetworkAdapterSource source;
  return source;
}

// A MAC made of zeros only is no MAC (the loopback and some virtual adapters show one).
bool isRealMac(const QString& mac) {
  return std::any_of(mac.cbegin(), mac.cend(), [](QChar c) { return c != u'0' && c != u':'; });
}

QList<NetworkAdapter> kernelAdapters() {
  QList<NetworkAdapter> adapters;
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& itf : interfaces) {
    NetworkAdapter adapter;
    adapter.index = itf.index();
    adapter.name = itf.name();
    const QString mac = itf.hardwareAddress();
    adapter.macAddress = isRealMac(mac) ? mac : QString();
    adapter.up = itf.flags().testFlag(QNetworkInterface::IsUp);
    adapter.loopback = itf.flags().testFlag(QNetworkInterface::IsLoopBack);
    adapter.hasAddress = !itf.addressEntries().isEmpty();
    adapters << adapter;
  }
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
  return adapters;
}
}  // namespace

QList<NetworkAdapter> NetworkAdapters() {
  const NetworkAdapterSource& source = installedSource();
  return source ? source() : kernelAdapters();
}

NetworkAdapterSource SetNetworkAdapterSourceForTesting(NetworkAdapterSource source) {
  return std::exchange(installedSource(), std::move(source));
}

}  // namespace loftwing::platform

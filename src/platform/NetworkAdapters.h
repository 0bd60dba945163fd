#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace loftwing::platform {

// One network adapter as the kernel reports it.
struct NetworkAdapter {
  int index = 0;         // interface index: the order adapters are walked in
  QString name;          // e.g. "eth0"
  QString macAddress;    // upper case with ":" (e.g. "00:1A:2B:3C:4D:5E"); empty when it has none
  bool up = false;
  bool loopback = false;
  bool hasAddress = false;  // at least one IP address

  // What counts as an IP-enabled adapter: up, not loopback, with an address.
  bool ipEnabled() const { return up && !loopback && hasAddress; }
};

// The machine's adapters in interface-index order.
QList<NetworkAdapter> NetworkAdapters();

// Tests give the machine other adapters; an empty function restores the real ones.
using NetworkAdapterSource = std::function<QList<NetworkAdapter>()>;
NetworkAdapterSource SetNetworkAdapterSourceForTesting(NetworkAdapterSource source);

}  // namespace loftwing::platform

// loftwing-mac: prints the MAC text that Loftwing identifies this PC by, as it must be
// stored in the allow-list (user_mac.mac_addr). The demo uses it to register the machine.
#include <QCoreApplication>

#include <cstdio>

#include "login/modVeranDBConsts.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QString mac = loftwing::GetMyMacAddress();
  std::printf("%s\n", qUtf8Printable(mac));
  return mac.isEmpty() ? 1 : 0;
}

#pragma once

#include <QString>

namespace loftwing::platform {

// Loftwing's own configuration: what the design leaves to the site (the data root, the
// server addresses). It is read from the file "loftwing.ini" beside the program, section
// [Loftwing]; LOFTWING_CONFIG names another file. An environment variable LOFTWING_<KEY>
// (the key in upper case) overrides the file, which is how tests point Loftwing at their
// own servers.
QString ConfigValue(const QString& key, const QString& fallback = {});

// The configuration file in use.
QString ConfigFilePath();

// A leading "~" or "~/" stands for the user's home folder.
QString ExpandHome(const QString& path);

// The local data root ("~/우편번호업데이트" unless configured), without a trailing separator.
QString DataRoot();

// Splits a configured server address, "host", "host:port" or "[v6address]:port"; the
// port is `defaultPort` when the text carries none or an unusable one.
void SplitHostAndPort(const QString& text, quint16 defaultPort, QString* host, quint16* port);

}  // namespace loftwing::platform

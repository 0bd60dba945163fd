#pragma once

#include <QString>

namespace loftwing::platform {

// Loftwing's own configuration: what the design leaves to the site (the data root, the
// server addresses). It is read from the file "loftwing.ini" beside the program, section
// [Loftwing]; LOFTWING_CONFIG names another file. A program installed by the system's
// package manager reads /etc/loftwing/loftwing.ini instead of a file beside it. An environment variable LOFTWING_<KEY>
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

// A configured number of seconds (a whole number from 1 to 3600) under `key`; `fallback`
// when the key is absent or holds anything else (ConfigurationProblem() reports that case
// before anything reads it).
int ConfigSeconds(const QString& key, int fallback);

// A configured text under `key`, or `fallback` when the key is absent or empty (an empty
// "ftp_user=" line leaves the built-in account in use, as no line would).
QString ConfigValueOr(const QString& key, const QString& fallback);

// A configuration problem as ConfigurationProblem() words it: `what`, then where the value
// comes from, the key and the value.
QString ConfigProblemText(const QString& what, const QString& key, const QString& value);
// Minutes after which another PC's lock on the FTP server counts as abandoned
// ("publish_lock_stale_minutes", a whole number from 1 to 10080; 120 when absent).
int PublishLockStaleMinutes();

// Why the configuration cannot be used, as a message for the operator that names where
// the value comes from (the configuration file or an environment variable), the key and
// the value; empty when it is usable. Start-up shows it and ends instead of guessing.
QString ConfigurationProblem();

}  // namespace loftwing::platform

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace loftwing {

// The folder on the update server that holds the revision files and the sibling programs:
// the configured base address (`update_url`, e.g. "http://updates.example.com" or
// "127.0.0.1:8080") followed by "/download/자동업데이트_v1/". Empty when no update server
// is configured.
QString UpdateServerFolder();

// The beginning of a resource's body (at most 20 characters, after a UTF-8 byte order
// mark, which is dropped), read once; an empty text when nothing could be read or the
// server answered with a status other than 2xx (its error page is not the resource).
// Never shows a message.
QString ReadUrlText(const QString& url);

// The body of a small resource answered with a 2xx status, at most `limit` bytes (a UTF-8
// byte order mark dropped); nothing otherwise.
std::optional<QByteArray> ReadUrlBytes(const QString& url, qsizetype limit);

// Downloads a URL into a file. The body goes to a temporary file beside the destination,
// which replaces the destination only when the whole body arrived with a 2xx status;
// otherwise any existing file stays untouched. The file is made executable, as every
// file fetched this way is a program. -1 on success, 0 otherwise. Never shows a message;
// a transfer given up for being too slow says so in `failure`.
short DownloadUrlToFile(const QString& url, const QString& destination, QString* failure = nullptr);

// Every transfer from the update server that delivers less than 1 KiB/s over this many
// seconds is given up (configuration key `update_stall_timeout`, 1 to 3600, default 30).
int UpdateStallSeconds();

// How the non-ASCII characters of a URL (the Korean folder name) travel, percent-encoded.
// Requests go out in the ANSI code page (CP949) first, as the update servers have always
// been addressed; a 404 answer (or a 400 from a server that refuses such bytes in a path)
// is repeated once in UTF-8 for servers that store their file names in UTF-8, and the
// form that was answered is kept for the rest of the start.
enum class UrlEncoding { Ansi, Utf8 };

// The URL as it travels: non-ASCII characters in the given encoding, blanks and the
// characters a URL cannot carry percent-encoded, everything else as written.
QByteArray WireUrl(const QString& url, UrlEncoding encoding);

// Forgets the form kept in this start (tests start over with it).
void ForgetUrlEncoding();

}  // namespace loftwing

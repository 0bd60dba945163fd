#pragma once

#include <QString>
#include <QStringList>

#include "ftp/Inet.h"

namespace loftwing::platform {
class ProgressBar;
}

// The program's one FTP connection and what it does with it: upload a file, find the
// first remote file matching a pattern, rename a remote file. The routines report their
// own failures to the operator (FTP_Open, FTP_UPLoad) or only through their results
// (FTP_FindFile, FTP_Rename).
namespace loftwing::ftp {

// The handles of the one connection; 0 means none.
extern inet::HINTERNET hInternet;  // the session
extern inet::HINTERNET hConnect;   // the FTP connection every operation acts on
extern inet::HINTERNET hFind;      // the latest search, released by FTP_Close

// Connects and logs in. Passive data connections exactly when `passiveMode` is 1 (the
// checked state of the passive-mode box); 0 and 2 mean active. False after a failure
// that has been shown to the operator; nothing is left open then.
bool FTP_Open(const QString& server, const QString& userName, const QString& password,
              quint16 port, int passiveMode);

// Releases the search, the connection and the session; silent.
void FTP_Close();

// Stores `localPath` as `remoteFolder` + "/" + `remoteName` (an empty `remoteName` takes
// the local file's name). `progress`, when given, advances one step per full 1024-byte
// block and starts over at 0 past 32767 steps. False after a failure that has been shown
// to the operator. A `startAt` above 0 continues a remote file that already holds that
// many bytes of the local one: the rest is appended. With `refused` given, a server that
// will not open the remote file (for example one that does not append) is no failure to
// show: `*refused` is set and the result is false, silently.
bool FTP_UPLoad(const QString& localPath, const QString& remoteFolder, const QString& remoteName,
                platform::ProgressBar* progress, qint64 startAt = 0, bool* refused = nullptr);

// The name (without folder) of the first remote file that the server lists for the
// pattern (an absolute path whose last part may hold "*" and "?"), or an empty text.
QString FTP_FindFile(const QString& pattern);

// True when the server renamed (or moved) the file.
bool FTP_Rename(const QString& existingPath, const QString& newPath);

// The names in a remote folder, in the server's order; false (silently) when the server
// refuses the folder or the connection fails.
bool FTP_ListFolder(const QString& folder, QStringList* names);

// The same, telling a refused (missing) folder from a failed listing (see
// inet::FtpReadFolder); silent. Without `changeIntoFolder` a round trip less, for a folder
// known to exist.
inet::ListResult FTP_ReadFolder(const QString& folder, QStringList* names, bool changeIntoFolder);
// The names in a remote folder with their sizes (-1: a folder, or not told), in the
// server's order; refused or failed (silently) as FTP_ReadFolder.
inet::ListResult FTP_ListFolderSizes(const QString& folder, QStringList* names, QList<qint64>* sizes,
                                     bool changeIntoFolder);

// The size of a remote file as the server reports it; silent.
inet::SizeResult FTP_FileSize(const QString& remotePath, qint64* size);

// Reads a remote file of at most `maxBytes`; false (silently) otherwise.
bool FTP_ReadFile(const QString& remotePath, QByteArray* content, qint64 maxBytes);

// Sends `verb` with `argument` (a remote path or option, in the server's code page; may be
// empty) and answers the server's final reply in `reply` (every reply line in `lines`).
// False, silently, only when the connection failed.
bool FTP_Command(const QByteArray& verb, const QString& argument, QByteArray* reply,
                 QList<QByteArray>* lines = nullptr);

// Reads a remote file from byte `from` on, piece by piece, into `sink` (which answers
// false to stop); silent.
inet::GetResult FTP_ReadStream(const QString& remotePath, qint64 from,
                               const std::function<bool(const char*, qint64)>& sink);

// Called now and then while an FTP call waits for the network; answers the previous one.
inet::WaitHook FTP_SetWaitHook(inet::WaitHook hook);

}  // namespace loftwing::ftp

#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "ServerProcess.h"

namespace loftwing::test {

// The FTP account of this test program: a name and a password made at random when the
// program starts, so that no known login is left on the machine. The account is set as
// the site's FTP account (LOFTWING_FTP_USER and LOFTWING_FTP_PASSWORD), so the upload run
// and the command line log in with it. The first VsftpdServer creates it as a system
// account and a PAM service of the same name; both go when the program ends, also after
// a crash, Ctrl+C or a kill (vsftpd-account.sh --for-process).
struct FtpAccount {
  QString user;
  QString password;
};
const FtpAccount& RunFtpAccount();
inline const QString kFtpUser = RunFtpAccount().user;
inline const QString kFtpPassword = RunFtpAccount().password;

// What the FTP test servers share: a temporary folder whose "root" sub-folder is the
// server's "/", and helpers that read and write it by remote path.
class FtpTestServer {
 public:
  virtual ~FtpTestServer() = default;

  // Starts the server; false with `reason()` when it cannot run here (the test is then
  // skipped with that reason, or fails where the server is required).
  virtual bool start() = 0;
  QString reason() const { return reason_; }

  quint16 port() const { return port_; }
  // The "ftp_host" configuration value that points Loftwing at this server.
  QString hostSetting() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  // The local path of a remote path ("/public_html/..."), and file helpers on it. Files
  // and folders made here belong to the account the server writes as.
  QString local(const QString& remotePath) const;
  bool makeFolder(const QString& remotePath);
  bool writeFile(const QString& remotePath, const QByteArray& content);
  QByteArray readFile(const QString& remotePath) const;
  bool exists(const QString& remotePath) const;
  // Names in a remote folder, sorted.
  QStringList list(const QString& remotePath) const;
  // Every file and folder below the root with its content (folders: empty), for
  // checking that a run left the server untouched.
  QMap<QString, QByteArray> tree() const;

  // The folders an upload run expects, with a published archive per name, a version
  // marker and version.txt.
  bool makePublishedSet(const QStringList& archives, const QString& marker);

  // The server's own record of the session (commands and replies).
  virtual QString log() const = 0;
  // The server's process (to stop it with a signal).
  qint64 processId() const { return process_.running() ? const_cast<ServerProcess&>(process_).process().processId() : 0; }

 protected:
  QString folder() const { return dir_.path(); }
  bool giveToAccount(const QString& path);

  QTemporaryDir dir_;
  quint16 port_ = 0;
  QString reason_;
  ServerProcess process_;
};

// A real vsftpd on a loopback port, logging every command. Needs root (it creates the
// system account it logs in and a PAM service file).
class VsftpdServer : public FtpTestServer {
 public:
  // Serves explicit TLS (AUTH TLS) with this certificate and key, requiring it for the
  // login and every data connection, and the control connection's session to be reused
  // on the data connections. Call before start().
  void useTls(const QString& certificate, const QString& key) {
    tlsCertificate_ = certificate;
    tlsKey_ = key;
  }
  bool start() override;
  QString log() const override;
  // How many control connections the server has accepted so far.
  int connectionCount() const;

 private:
  QString tlsCertificate_;
  QString tlsKey_;
};

// A scripted pyftpdlib server that injects one fault:
//   "kill-after:N"   the server process dies after receiving N bytes of an upload
//   "reset-after:N"  the data connection is reset after N bytes of an upload (once)
//   "stall-after:N"  the server stops reading and answering after N bytes of an upload
//   "refuse-rename:GLOB"  renames of files whose names match GLOB are refused (550)
//   "short-store:N"  an upload to a "_2" name is confirmed but N bytes shorter on disk
//   "autorename"     a store onto an existing name is kept as NAME.1 (NAME.2, ...)
//   "no-size"        the SIZE command is answered 502 (not implemented)
//   "hold-after:N"   the whole server stops after N bytes of the first upload
//   "hold-reply:VERB:N"   the whole server stops after carrying out the N-th VERB, before
//                    answering it; both "hold" faults log "HELD" and wait for release()
//   "reset-reply:VERB:N"  the control connection is reset after the N-th VERB was carried
//                    out, instead of answering it
// Without a fault it is a plain server that lists folders unsorted (in the order the
// file system gives).
class ScriptedFtpServer : public FtpTestServer {
 public:
  explicit ScriptedFtpServer(QString fault) : fault_(std::move(fault)) {}
  bool start() override;
  QString log() const override;
  // Lets a server stopped by a "hold" fault go on.
  bool release();

 private:
  QString fault_;
};

}  // namespace loftwing::test

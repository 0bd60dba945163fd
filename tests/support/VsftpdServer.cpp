/*
 * Provides the FTP servers that tests run against, along with helpers for their files.
 * RunFtpAccount makes a random login once and exports it to the environment. The first vsftpd
 * start creates that system account through vsftpd-account.sh and arms AccountRemoval, which
 * deletes the account when the program exits normally. Both server kinds write their settings,
 * launch through process_, and poll until the greeting carries a fresh random token. If it never
 * does, they retry on new ports, up to five attempts. Remote paths map to the temporary folder's
 * "root", and vsftpd's files are chowned to the account.
 */
#include "VsftpdServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace loftwing::test {

namespace {

// The support folder comes from a compile-time string literal joined by literal concatenation.
QString supportFile(const char* name) {
  return QStringLiteral(LOFTWING_TEST_SUPPORT_DIR "/") + QString::fromLatin1(name);
}

QString uniqueToken() {
  // A 64-bit random number in unpadded hex. It becomes the banner, so greetsWith can tell this
  // server from any other.
  return QStringLiteral("loftwing-test-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// True when the server on the port greets with our token, so that a stray server on a
// reused port cannot pass for ours.
bool greetsWith(quint16 port, const QString& token) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(500)) return false;
  // The reply may arrive in pieces, so reads accumulate until a newline appears or a second passes
  // with no data.
  QByteArray greeting;
  while (!greeting.contains('\n') && socket.waitForReadyRead(1000)) greeting += socket.readAll();
  // The probe ends its session politely; vsftpd still logs it as a connection, which
  // connectionCount subtracts.
  socket.write("QUIT\r\n");
  socket.waitForBytesWritten(500);
  // Both a 220 reply code at the start and the token anywhere in the line are required.
  return greeting.startsWith("220") && greeting.contains(token.toLatin1());
}

// Removes the run's account as soon as the program ends normally; the watcher that
// vsftpd-account.sh started does the same after any other end, a moment later.
class AccountRemoval {
 public:
  void arm(const QString& user) {
    user_ = user;
    // Records the arming process so the destructor can recognise a forked child.
    owner_ = getpid();
  }
  ~AccountRemoval() {
    // A child forked by a test (it runs no test) leaves the account to its parent.
    if (user_.isEmpty() || getpid() != owner_) return;
    // The script runs through the shell with its output discarded; a nonzero exit only prints a
    // note to stderr.
    const QByteArray command = "bash '" + QFile::encodeName(supportFile("vsftpd-account.sh")) + "' --remove " +
                               user_.toLatin1() + ' ' + user_.toLatin1() + " >/dev/null 2>&1";
    if (std::system(command.constData()) != 0) {
      std::fprintf(stderr, "could not remove the FTP test account %s\n", user_.toLatin1().constData());
    }
  }

 private:
  QString user_;
  pid_t owner_ = 0;
};

AccountRemoval& accountRemoval() {
  // A function-local static, destroyed at exit in reverse order of construction.
  static AccountRemoval removal;
  return removal;
}

// Creates the run's account once; false with a reason when that fails.
bool ensureRunAccount(QString* reason) {
  // The flag stays false after a failure, so a later start tries again.
  static bool created = false;
  if (created) return true;
  // Constructed before the account exists, so it is destroyed after anything that uses it.
  AccountRemoval& removal = accountRemoval();
  // On its first call, RunFtpAccount also generates the credentials and sets the environment
  // variables.
  const FtpAccount& account = RunFtpAccount();
  QProcess script;
  script.start(QStringLiteral("bash"), {supportFile("vsftpd-account.sh"), QStringLiteral("--for-process"),
                                        QString::number(getpid()), account.user, account.password, account.user});
  // A timeout after 60 s, a crash or a nonzero exit all count as failure, with the script's stderr
  // as the reason.
  if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
    *reason = QStringLiteral("cannot prepare the FTP account: ") + QString::fromLocal8Bit(script.readAllStandardError());
    return false;
  }
  // Armed only after success, so a failed creation is never removed from here.
  removal.arm(account.user);
  created = true;
  return true;
}

}  // namespace

const FtpAccount& RunFtpAccount() {
  static const FtpAccount account = [] {
    QRandomGenerator* random = QRandomGenerator::system();
    FtpAccount made;
    // generate() returns 32 bits, padded to 8 hex digits; for example, 0x1a2b gives
    // "loftwing-t-00001a2b".
    made.user = QStringLiteral("loftwing-t-%1").arg(random->generate(), 8, 16, QLatin1Char('0'));
    // Letters and digits only: the password passes through chpasswd ("user:password") and
    // configuration files unquoted.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // sizeof counts the terminating NUL, so the -1 keeps bounded() within the 57 letters and
    // digits. The password is 24 characters long.
    for (int i = 0; i < 24; ++i) made.password += QLatin1Char(alphabet[random->bounded(int(sizeof alphabet) - 1)]);
    // Set inside the one-time initializer, so the variables are written exactly once, on the first
    // call (possibly from kFtpUser).
    qputenv("LOFTWING_FTP_USER", made.user.toLatin1());
    qputenv("LOFTWING_FTP_PASSWORD", made.password.toLatin1());
    return made;
  }();
  return account;
}

QString FtpTestServer::local(const QString& remotePath) const {
  // remotePath should begin with "/"; an empty path yields the root folder itself, as tree()
  // relies on.
  return dir_.path() + QStringLiteral("/root") + remotePath;
}

bool FtpTestServer::giveToAccount(const QString& path) {
  // Only vsftpd reads and writes as the account; for other servers, files keep the test process's
  // owner.
  if (dynamic_cast<VsftpdServer*>(this) == nullptr) return true;
  const passwd* account = getpwnam(kFtpUser.toLatin1().constData());
  // Fails when the account does not exist or chown fails.
  return account && chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

bool FtpTestServer::makeFolder(const QString& remotePath) {
  // Every folder on the way belongs to the account, so the server may write anywhere.
  QString path;
  // Each prefix is made and chowned in turn: "/a/b" handles "/a" and then "/a/b". Empty parts are
  // skipped, and an empty path succeeds without doing anything.
  for (const QString& part : remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + part;
    if (!QDir().mkpath(local(path)) || !giveToAccount(local(path))) return false;
  }
  return true;
}

bool FtpTestServer::writeFile(const QString& remotePath, const QByteArray& content) {
  QFile file(local(remotePath));
  // A short write fails too. The parent folder must already exist.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
    return false;
  }
  file.close();
  return giveToAccount(file.fileName());
}

QByteArray FtpTestServer::readFile(const QString& remotePath) const {
  QFile file(local(remotePath));
  // A missing or unreadable file reads as empty, just like an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool FtpTestServer::exists(const QString& remotePath) const {
  return QFileInfo::exists(local(remotePath));
}

QStringList FtpTestServer::list(const QString& remotePath) const {
  // Hidden is included so dot files appear. Sorting fixes the order whatever the file system
  // returns.
  QStringList names = QDir(local(remotePath)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  std::sort(names.begin(), names.end());
  return names;
}

QMap<QString, QByteArray> FtpTestServer::tree() const {
  QMap<QString, QByteArray> all;
  const QString root = local(QString());
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Stripping the root prefix leaves a key that begins with "/", like a remote path.
    const QString remote = path.mid(root.size());
    // Folders are stored as a placeholder text, so even an empty new folder changes the map.
    all[remote] = it.fileInfo().isDir() ? QByteArray("<folder>") : readFile(remote);
  }
  return all;
}

bool FtpTestServer::makePublishedSet(const QStringList& archives, const QString& marker) {
  const QString download = QStringLiteral("/public_html/download/zipcode2");
  // mkpath makes every parent on the way, so creating db/old also creates download and db.
  if (!makeFolder(download + QStringLiteral("/db/old"))) return false;
  for (const QString& name : archives) {
    if (!writeFile(download + QStringLiteral("/db/") + name, "published " + name.toUtf8())) return false;
  }
  // An empty marker name writes no marker file.
  if (!marker.isEmpty() && !writeFile(download + QLatin1Char('/') + marker, "marker content\r\n")) {
    return false;
  }
  return writeFile(download + QStringLiteral("/version.txt"), "2000-01-01\r\n");
}

bool VsftpdServer::start() {
  const QString vsftpd = FindProgram(QStringLiteral("vsftpd"));
  if (vsftpd.isEmpty()) {
    reason_ = QStringLiteral("vsftpd is not installed (apt-get install vsftpd)");
    return false;
  }
  // Creating the account and its PAM service requires an effective uid of 0.
  if (geteuid() != 0) {
    reason_ = QStringLiteral("vsftpd tests need root to create the FTP account and PAM service");
    return false;
  }
  if (!dir_.isValid()) {
    reason_ = QStringLiteral("no temporary folder");
    return false;
  }

  // reason_ is filled by ensureRunAccount when it fails.
  if (!ensureRunAccount(&reason_)) return false;

  // The server reaches its root as the account, after it has changed into it.
  QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
  // "root" is the served tree (local_root). "empty" is vsftpd's secure_chroot_dir.
  QDir().mkpath(folder() + QStringLiteral("/root"));
  QDir().mkpath(folder() + QStringLiteral("/empty"));

  const QString token = uniqueToken();
  // Each attempt takes fresh ports and rewrites the whole configuration.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    const quint16 passiveLow = FreeLoopbackPort();
    // The passive range spans up to 41 ports, clamped at 65535; for example, 50000 gives
    // 50000–50040. Only the low port was probed as free.
    const quint16 passiveHigh = static_cast<quint16>(std::min(65535, passiveLow + 40));
    const QString config = folder() + QStringLiteral("/vsftpd.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      reason_ = QStringLiteral("cannot write ") + config;
      return false;
    }
    // Placeholders are numbered, so %2 (the folder) is used three times. %6 makes the PAM service
    // name equal to the account name, and the banner carries the token.
    const QString text = QStringLiteral(
                             "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                             "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                             "local_umask=022\nlocal_root=%2/root\nchroot_local_user=YES\n"
                             "allow_writeable_chroot=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
                             "pasv_min_port=%3\npasv_max_port=%4\nport_enable=YES\n"
                             "connect_from_port_20=NO\nsecure_chroot_dir=%2/empty\n"
                             "pam_service_name=%6\ndelay_failed_login=0\n"
                             "log_ftp_protocol=YES\nxferlog_enable=YES\nvsftpd_log_file=%2/vsftpd.log\n"
                             "seccomp_sandbox=NO\nftpd_banner=%5\n")
                             .arg(port_)
                             .arg(folder())
                             .arg(passiveLow)
                             .arg(passiveHigh)
                             .arg(token)
                             .arg(kFtpUser);
    file.write(text.toUtf8());
    // TLS settings are appended only when useTls set a certificate.
    if (!tlsCertificate_.isEmpty()) {
      file.write(QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n"
                                "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\n")
                     .arg(tlsCertificate_, tlsKey_)
                     .toUtf8());
    }
    file.close();

    if (!process_.start(vsftpd, {config}, folder(), folder() + QStringLiteral("/vsftpd.out"))) {
      reason_ = process_.error();
      return false;
    }
    // Polls the greeting for up to 10 s.
    if (WaitUntil([&] { return greetsWith(port_, token); }, 10000, &process_.process())) return true;
    process_.stop();  // most likely the port was taken meanwhile; try another
  }
  // The reason carries the last attempt's process log.
  reason_ = QStringLiteral("vsftpd did not start: ") + process_.log();
  return false;
}

QString VsftpdServer::log() const {
  QFile file(folder() + QStringLiteral("/vsftpd.log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int VsftpdServer::connectionCount() const {
  // Our own greeting probe at start-up counts as one connection.
  return static_cast<int>(log().count(QStringLiteral("CONNECT: Client"))) - 1;
}

bool ScriptedFtpServer::start() {
  // Both the module probe and the server use this fixed interpreter path.
  const QString python = QStringLiteral("/usr/bin/python3");
  QProcess probe;
  probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    reason_ = QStringLiteral("python3-pyftpdlib is not installed (apt-get install python3-pyftpdlib)");
    return false;
  }
  // No account or chown here: the scripted server writes as the test process's own user.
  QDir().mkpath(folder() + QStringLiteral("/root"));
  const QString token = uniqueToken();
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    // The fault string is passed verbatim, even when empty.
    if (!process_.start(python,
                        {supportFile("ftp_fault_server.py"), QStringLiteral("--root"), folder() + QStringLiteral("/root"),
                         QStringLiteral("--user"), kFtpUser, QStringLiteral("--password"), kFtpPassword,
                         QStringLiteral("--port"), QString::number(port_), QStringLiteral("--token"), token,
                         QStringLiteral("--fault"), fault_},
                        folder(), folder() + QStringLiteral("/server.log"))) {
      reason_ = process_.error();
      return false;
    }
    if (WaitUntil([&] { return greetsWith(port_, token); }, 10000, &process_.process())) return true;
    process_.stop();
  }
  reason_ = QStringLiteral("the scripted FTP server did not start: ") + process_.log();
  return false;
}

QString ScriptedFtpServer::log() const { return process_.log(); }

bool ScriptedFtpServer::release() {
  // Creates an empty "release" file in the temporary folder; success means only that it could be
  // opened.
  QFile file(folder() + QStringLiteral("/release"));
  return file.open(QIODevice::WriteOnly);
}

}  // namespace loftwing::test

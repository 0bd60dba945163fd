#pragma once

#include <QString>
#include <QStringList>

#include <QMap>

#include <optional>

#include "upload/PublishPlan.h"
#include "upload/RemoteCheck.h"
#include "upload/RemoteCompare.h"
#include "upload/RunJournal.h"
#include "upload/ServerLock.h"

namespace loftwing::platform {
class ProgressBar;
}

namespace loftwing::upload {

// What the upload run needs from the main window.
class UploadWindow {
 public:
  virtual ~UploadWindow() = default;
  virtual void AddLog(const QString& message) = 0;
  virtual void ClearLog() = 0;
  virtual QString UploadFolder() const = 0;
  virtual QStringList& ZipFiles() = 0;
  // The passive-mode check box: 0 unchecked, 1 checked, 2 grayed.
  virtual int PassiveValue() const = 0;
  // The version box, as typed.
  virtual QString VersionText() const = 0;
  // 0: the whole run, one step per archive; 1: the current file, one step per block.
  virtual platform::ProgressBar& ProgressBar1(int index) = 0;
  // Lets the window repaint while the run keeps it busy; takes no input.
  virtual void KeepPainting() = 0;
  // Byte progress of an archive's transfer: the run reports its start (`sent` 0 of
  // `total`, the local length); the per-file bar's steps follow, one per 1024-byte block.
  // Windows that show only the bars leave it alone.
  virtual void TransferProgress(const QString& /*name*/, qint64 /*sent*/, qint64 /*total*/) {}
  // A yes/no question of the run (taking over another holder's abandoned lock on the
  // server); true for yes. A window that cannot ask answers no.
  virtual bool AskYesNo(const QString& /*text*/) { return false; }
};

// Where and as whom the run connects.
struct ConnectionSettings {
  QString server;
  quint16 port = 21;
  QString userName = QStringLiteral("vrc1");
  QString password = QStringLiteral("rtb5!HKPwqe2");

  // The company FTP server from the "ftp_host" configuration ("host" or "host:port"),
  // and the account from "ftp_user" and "ftp_password" (the built-in one above when unset).
  static ConnectionSettings FromConfiguration();
};

inline const QString kDownloadFolder = QStringLiteral("/public_html/download/zipcode2");
inline const QString kArchiveFolder = kDownloadFolder + QStringLiteral("/db");

// One press of the Upload button: list the archives, upload them under temporary names,
// move each published archive into "old" and swap the new one in, publish the version.
class UploadRun {
 public:
  explicit UploadRun(UploadWindow& window, ConnectionSettings settings = ConnectionSettings::FromConfiguration());

  // True when the run published everything ("작업완료" was logged).
  bool btnStart_Click();
  void FindZipFiles();
  bool ZipUpload();
  bool UploadTempZip(const QString& localFolder, const QString& archiveName, const QString& archiveFolder);
  bool BackupOldZip(const QString& archiveName, const QString& archiveFolder);
  bool RenameTempZip(const QString& archiveName, const QString& archiveFolder);
  bool VerUpload();

  // Everything a run does before its first upload (listing, size and name checks, the
  // version check, connecting, the check of the server's folders), then a report in the
  // log of what a run would do; the server is left unchanged and the connection closed.
  // True when every check passed.
  bool CheckOnly();

  // True after a run that stopped because another run holds the lock on the server.
  bool Busy() const { return busy_; }

  // The user's cache folder for Loftwing, where the local copy of version.txt goes when
  // the application folder cannot be written.
  static QString CacheFolder();

 private:
  void log(const QString& message);
  QString writeLocalVersionFile(const QByteArray& content);
  // The checks before the first upload; on success the connection is open and
  // `listing_` holds what the server has.
  bool prepareRun();
  bool checkLocalArchives(const QStringList& archives, const QString& folder);
  bool checkVersionText();
  // The marker's name for a version text: "ver_" + the text with "-" as "_" + ".txt".
  static QString newMarkerName(const QString& version);
  // The marker already carries the new version on the server.
  bool markerAlreadyRenamed(const QString& newMarker) const;
  // Confirms that the server kept every byte of an upload.
  bool verifyUploadedSize(const QString& localPath, const QString& remotePath);
  // For a version.txt the server does not let the account read: true when its size is
  // what was sent (logged); otherwise says so in a box.
  bool versionFileSizeMatches(qint64 sent);
  // Sends "<name>_2" as the plan says: continued where proven, else (or when the server
  // refuses to append, or the continued file does not prove whole) from the first byte.
  bool sendArchive(const ArchivePlan& archive);
  // The uploads, the swaps and the version, after prepareRun().
  bool publish();
  // Releases the server lock (when held and the connection still works) and closes the
  // connection.
  void endConnection(bool succeeded);
  // Tells what an unfinished run recorded on this PC; the server decides what is done.
  void reportJournal(const QStringList& archives);
  // The local archives and the version text are checked (a failure shown) and the journal
  // reported, before the server is contacted.
  bool checkBeforeConnecting(const QStringList& archives);
  // Checks the server's listing and plans each archive from it (plan_); the reason to stop
  // otherwise. `lockStop`, a failure to lock the server, is told only when the listing
  // itself gives no reason to stop.
  std::optional<RemoteStop> planFromListing(const QStringList& archives, std::optional<RemoteStop> lockStop);
  // Logs a stop's lines and shows its message.
  void showStop(const RemoteStop& stop);
  void saveJournal();

  RemoteListing listing_;
  bool sizeCheckSkipLogged_ = false;
  std::optional<RunJournal> journal_;  // what this run did, for the operator after a cut
  bool journalWarned_ = false;
  PublishPlan plan_;
  RemoteCompare compare_;
  ServerLock lock_;
  bool busy_ = false;

  UploadWindow& window_;
  ConnectionSettings settings_;
};

}  // namespace loftwing::upload

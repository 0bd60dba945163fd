#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace loftwing::upload {

// What an upload run was doing, kept in the user's state folder. It is a hint for the
// operator only (the next press says that it continues a cut-off run, and with which
// version): what is left to do is always read from the server, so a missing, foreign or
// unreadable journal costs nothing.
struct JournalArchive {
  QString name;
  qint64 size = 0;      // the local file when the run started
  qint64 modified = 0;  // its modification time, milliseconds since the epoch
  bool uploaded = false;  // "<name>_2" holds every byte (size confirmed)
  bool backedUp = false;  // the previously published copy is in "old"
  bool swapped = false;   // "<name>_2" has its final name
  // "<name>_2" was on the server before this run sent anything (left by an earlier run
  // of other files): what it holds is not a beginning of this archive.
  bool staleTemp = false;
};

struct RunJournal {
  QString server;  // "host:port user"
  QString version;
  QList<JournalArchive> archives;
  bool markerRenamed = false;

  // $XDG_STATE_HOME/loftwing/upload-journal.json (default ~/.local/state/loftwing).
  static QString Path();
  // The journal of an unfinished run; nothing when there is none. `unreadable` is set
  // when a file exists but cannot be read as a journal.
  static std::optional<RunJournal> Load(bool* unreadable);
  // Replaces the file as a whole and syncs it and its folder to disk, so that a cut at
  // any moment leaves either the previous state or this one.
  bool Save() const;
  static void Remove();

  JournalArchive* Find(const QString& name);
};

}  // namespace loftwing::upload

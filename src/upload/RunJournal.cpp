/*
 * Keeps a RunJournal as one JSON object in a file in the user's state folder. Load reads it field
 * by field and accepts only "format" 1. Save rebuilds the whole object and replaces the file
 * through QSaveFile, then syncs the folder. Remove deletes the file. Find gives a pointer into
 * `archives` that callers update before the next Save.
 */
#include "upload/RunJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "platform/DurableFiles.h"
#include "platform/StateFolder.h"

namespace loftwing::upload {

QString RunJournal::Path() {
  // Beside the single-instance lock, in the same private folder.
  return platform::UserStateFolder(QStringLiteral("loftwing")) + QStringLiteral("/upload-journal.json");
}

// With no file, this returns nothing and leaves `unreadable` false. A failed open or a parse error
// gives a null document, which is not an object, so the file counts as unreadable. Missing keys
// default to empty text, 0 or false.
std::optional<RunJournal> RunJournal::Load(bool* unreadable) {
  *unreadable = false;
  QFile file(Path());
  if (!file.exists()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document =
      file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
  const QJsonObject root = document.object();
  if (!document.isObject() || root.value(QStringLiteral("format")).toInt() != 1) {
    *unreadable = true;
    return std::nullopt;
  }
  RunJournal journal;
  journal.server = root.value(QStringLiteral("server")).toString();
  journal.version = root.value(QStringLiteral("version")).toString();
  journal.markerRenamed = root.value(QStringLiteral("markerRenamed")).toBool();
  for (const QJsonValue& value : root.value(QStringLiteral("archives")).toArray()) {
    const QJsonObject entry = value.toObject();
    JournalArchive archive;
    archive.name = entry.value(QStringLiteral("name")).toString();
    // Sizes past 2 GiB: kept as text, since a JSON number is a double.
    archive.size = entry.value(QStringLiteral("size")).toString().toLongLong();
    archive.modified = entry.value(QStringLiteral("modified")).toString().toLongLong();
    archive.uploaded = entry.value(QStringLiteral("uploaded")).toBool();
    archive.backedUp = entry.value(QStringLiteral("backedUp")).toBool();
    archive.swapped = entry.value(QStringLiteral("swapped")).toBool();
    archive.staleTemp = entry.value(QStringLiteral("staleTemp")).toBool();
    journal.archives.append(archive);
  }
  return journal;
}

bool RunJournal::Save() const {
  QJsonArray list;
  for (const JournalArchive& archive : archives) {
    list.append(QJsonObject{{QStringLiteral("name"), archive.name},
                            {QStringLiteral("size"), QString::number(archive.size)},
                            {QStringLiteral("modified"), QString::number(archive.modified)},
                            {QStringLiteral("uploaded"), archive.uploaded},
                            {QStringLiteral("backedUp"), archive.backedUp},
                            {QStringLiteral("swapped"), archive.swapped},
                            {QStringLiteral("staleTemp"), archive.staleTemp}});
  }
  const QJsonObject root{{QStringLiteral("format"), 1},
                         {QStringLiteral("server"), server},
                         {QStringLiteral("version"), version},
                         {QStringLiteral("archives"), list},
                         {QStringLiteral("markerRenamed"), markerRenamed}};
  const QString path = Path();
  // If the folder cannot be made, nothing is written and any earlier journal stays as it was.
  if (!platform::MakeOwnPrivateFolder(QFileInfo(path).path())) return false;
  // QSaveFile writes beside the journal, syncs and then renames over it.
  QSaveFile file(path);
  // When any step fails, commit is not reached or discards the temporary file, so the previous
  // journal survives whole.
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit()) return false;
  // The rename is durable only once the folder is synced too; after a power cut the
  // journal could otherwise be steps behind the server.
  return platform::SyncFolder(QFileInfo(path).path());
}

// The result is ignored: a journal that is already gone is the intended outcome.
void RunJournal::Remove() { QFile::remove(Path()); }

// Returns the first entry with that name, or nullptr when none has it.
JournalArchive* RunJournal::Find(const QString& name) {
  for (JournalArchive& archive : archives) {
    if (archive.name == name) return &archive;
  }
  return nullptr;
}

}  // namespace loftwing::upload

/*
 * Wraps POSIX calls so that each change is made under a hidden temporary name, flushed, and then
 * given its final name by rename or link, after which the folder is fsynced. createFlushed builds
 * every new file, and both WriteFileDurably and the copy path of KeepCopyAs end in RenameDurably.
 */
#include "platform/DurableFiles.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace loftwing::platform {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// A hidden name beside `path`, so that no existence test of the folder counts it.
QString hiddenBeside(const QString& path, const char* suffix) {
  const QFileInfo file(path);
  // For "/data/a.ini" and ".new" this gives "/data/.a.ini.new"; keeping it in the same folder
  // keeps the rename on one file system.
  return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QLatin1String(suffix);
}

bool writeAll(int fd, const char* data, qint64 size) {
  // write may take fewer bytes than asked or be interrupted, so the loop carries on from where it
  // stopped.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Creates `path` afresh with `mode` and the bytes `fill` writes, flushed to the disk.
template <typename Fill>
bool createFlushed(const QString& path, mode_t mode, Fill&& fill) {
  const QByteArray name = native(path);
  ::unlink(name.constData());
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // fchmod sets the exact mode, which open reduces by the umask. fsync runs before close, and any
  // failure removes the half-made file.
  const bool ok = fill(fd) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok) {
    ::unlink(name.constData());
    return false;
  }
  return true;
}

}  // namespace

bool SyncFolder(const QString& folder) {
  const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteFileDurably(const QString& path, const QByteArray& content) {
  const QString temporary = hiddenBeside(path, ".new");
  if (!createFlushed(temporary, 0644, [&](int fd) { return writeAll(fd, content.constData(), content.size()); })) {
    return false;
  }
  if (!RenameDurably(temporary, path)) {
    ::unlink(native(temporary).constData());
    return false;
  }
  return true;
}

bool RenameDurably(const QString& from, const QString& to) {
  if (std::rename(native(from).constData(), native(to).constData()) != 0) return false;
  // The folder flush is attempted, but its result does not change the answer once the rename has
  // happened.
  SyncFolder(folderOf(to));
  return true;
}

bool KeepCopyAs(const QString& from, const QString& to) {
  const QByteArray source = native(from);
  const QByteArray target = native(to);
  struct stat info {};
  if (::stat(source.constData(), &info) != 0) return false;
  // Already a second name of the same file: nothing to do.
  struct stat existing {};
  if (::stat(target.constData(), &existing) == 0 && existing.st_dev == info.st_dev &&
      existing.st_ino == info.st_ino) {
    return true;
  }
  if (::unlink(target.constData()) != 0 && errno != ENOENT) return false;
  if (::link(source.constData(), target.constData()) == 0) {
    SyncFolder(folderOf(to));
    return true;
  }
  // Only these errors mean the file system cannot link here; any other failure is returned as it
  // is.
  if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) {
    return false;
  }
  // A file system without hard links: a whole copy, put in place in one step.
  QFile input(from);
  if (!input.open(QIODevice::ReadOnly)) return false;
  const QString temporary = hiddenBeside(to, ".copy");
  // The copy keeps the source's permission bits and is read in 64 KiB blocks.
  const bool copied = createFlushed(temporary, info.st_mode & 07777, [&](int fd) {
    char buffer[64 * 1024];
    for (;;) {
      const qint64 got = input.read(buffer, sizeof buffer);
      if (got < 0) return false;
      if (got == 0) return true;
      if (!writeAll(fd, buffer, got)) return false;
    }
  });
  if (!copied) return false;
  if (!RenameDurably(temporary, to)) {
    ::unlink(native(temporary).constData());
    return false;
  }
  return true;
}

bool RemoveDurably(const QString& path) {
  // A name that is already gone counts as success and needs no folder flush.
  if (::unlink(native(path).constData()) != 0) return errno == ENOENT;
  SyncFolder(folderOf(path));
  return true;
}

bool MakeExecutable(const QString& path) {
  const QByteArray name = native(path);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) return false;
  // Each read bit shifted right by two lands on the execute bit of the same class. For example,
  // mode 0640 has read bits 0440, which give 0110, so the result is 0750.
  const mode_t read = info.st_mode & 0444;
  return ::chmod(name.constData(), (info.st_mode & 07777) | (read >> 2)) == 0;
}

}  // namespace loftwing::platform

/*
 * Wraps the POSIX terminal calls that the command-line paths need: keeping descriptors 0 to 2
 * occupied, telling whether a stream is a terminal and how wide it is, writing UTF-8, and reading
 * one line with echo off.
 */
#include "platform/Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>

#include <cerrno>

namespace loftwing::platform {

void KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Only a descriptor that fcntl reports as EBADF is replaced. Going upward from 0, open usually
    // returns the very number that is closed; otherwise dup2 moves the new descriptor there.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WriteText(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

std::optional<QString> ReadStandardInputLine(const QString& prompt) {
  const int fd = STDIN_FILENO;
  termios saved{};
  const bool terminal = ::isatty(fd) == 1 && ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    WriteText(stderr, prompt);
    termios quiet = saved;
    // TCSAFLUSH also throws away any input typed before the prompt appeared.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }

  // Byte by byte, so that nothing after the line is taken from the input.
  QByteArray line;
  // `any` tells an empty line ("\n", giving "") apart from input that ended at once (giving
  // nothing).
  bool any = false;
  char byte = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (byte == '\n') break;
    line.append(byte);
  }

  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // The Enter key was not echoed, so a line end is written here for the output that follows.
    WriteText(stderr, QStringLiteral("\n"));
  }
  if (!any) return std::nullopt;
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace loftwing::platform

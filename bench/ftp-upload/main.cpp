// Uploads one file with FTP_UPLoad (with a progress bar, as the upload run does) and
// prints the time it took and the process's peak memory.
//   ftp_upload_bench HOST PORT USER PASSWORD LOCAL_FILE REMOTE_FOLDER REMOTE_NAME
#include <QElapsedTimer>
#include <QString>

#include <sys/resource.h>

#include <cstdio>

#include "ftp/modFTP.h"
#include "platform/ProgressBar.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD LOCAL_FILE REMOTE_FOLDER REMOTE_NAME\n", argv[0]);
    return 2;
  }
  const auto arg = [argv](int i) { return QString::fromLocal8Bit(argv[i]); };
  using namespace loftwing;
  QElapsedTimer timer;
  timer.start();
  if (!ftp::FTP_Open(arg(1), arg(3), arg(4), static_cast<quint16>(arg(2).toUInt()), 1)) return 1;
  platform::MemoryProgressBar bar;
  const bool stored = ftp::FTP_UPLoad(arg(5), arg(6), arg(7), &bar);
  ftp::FTP_Close();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_rss_kib=%ld progress_steps=%d\n", seconds, usage.ru_maxrss, bar.steps());
  return stored ? 0 : 1;
}

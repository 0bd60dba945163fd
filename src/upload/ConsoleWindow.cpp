#include "upload/ConsoleWindow.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/Console.h"

namespace loftwing::upload {

namespace {

constexpr qint64 kBlockSize = 1024;
// Often enough to look live, rarely enough to cost nothing beside the transfer.
constexpr qint64 kRedrawMs = 200;

// Columns a text takes on a terminal: Hangul and other wide characters take two.
int displayWidth(const QString& text) {
  int width = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                      (u >= 0xFF00 && u <= 0xFF60);
    width += wide ? 2 : 1;
  }
  return width;
}

QString duration(qint64 seconds) {
  const qint64 h = seconds / 3600;
  const qint64 m = seconds / 60 % 60;
  const qint64 s = seconds % 60;
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The per-file bar: the upload sets it to 0 once when it opens the file, then sets one
// value per 1024-byte block that reached the server (counting up, or back to 0 past the
// bar's cap). Each of those steps is a block sent.
class ConsoleWindow::FileBar final : public platform::ProgressBar {
 public:
  explicit FileBar(ConsoleWindow& owner) : owner_(owner) {}
  float Max() const override { return max_; }
  void SetMax(float max) override { max_ = max; }
  float Value() const override { return value_; }
  void SetValue(float value) override {
    value_ = value;
    if (!counting_) return;
    if (awaitingOpen_) {
      awaitingOpen_ = false;
      return;
    }
    owner_.blockSent();
  }
  void Start() {
    counting_ = true;
    awaitingOpen_ = true;
  }

 private:
  ConsoleWindow& owner_;
  float max_ = 100.0F;
  float value_ = 0.0F;
  bool counting_ = false;
  bool awaitingOpen_ = false;
};

ConsoleWindow::ConsoleWindow(QString uploadFolder, QString version, int passiveValue, Streams streams)
    : uploadFolder_(std::move(uploadFolder)),
      version_(std::move(version)),
      passiveValue_(passiveValue),
      streams_(streams),
      file_(std::make_unique<FileBar>(*this)) {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  clock_ = [timer] { return timer->elapsed(); };
}

ConsoleWindow::~ConsoleWindow() { clearLine(); }

void ConsoleWindow::AddLog(const QString& message) {
  clearLine();
  // The run logs nothing while a file is on its way: a log line means that transfer is
  // over, and its progress line must not come back with the next paint.
  transferTotal_ = -1;
  const QString stamp = platform::LocalNow().time().toString(QStringLiteral("HH:mm:ss "));
  platform::WriteText(streams_.out, stamp + message + QLatin1Char('\n'));
  if (message == QStringLiteral("작업완료")) completed_ = true;
}

platform::ProgressBar& ConsoleWindow::ProgressBar1(int index) {
  if (index == 0) return wholeRun_;
  return *file_;
}

void ConsoleWindow::KeepPainting() { draw(false); }

void ConsoleWindow::TransferProgress(const QString& name, qint64 sent, qint64 total) {
  clearLine();
  transferName_ = name;
  transferTotal_ = std::max<qint64>(total, 0);
  transferSent_ = std::clamp<qint64>(sent, 0, transferTotal_);
  transferResumedAt_ = transferSent_;
  transferStartMs_ = clock_();
  lastDrawMs_ = -1;
  file_->Start();
  draw(true);
}

void ConsoleWindow::blockSent() {
  if (transferTotal_ < 0) return;
  transferSent_ = std::min(transferSent_ + kBlockSize, transferTotal_);
  draw(false);
}

bool ConsoleWindow::AskYesNo(const QString& text) {
  if (!breakLock_) return false;  // the run then stops as busy, its message saying how to go on
  ShowMessage({text + QStringLiteral("\r\n--break-lock: 예"), {}, platform::MsgIcon::None});
  return true;
}

void ConsoleWindow::ShowMessage(const platform::MessageBoxCall& call) {
  clearLine();
  QString text = call.text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  platform::WriteText(streams_.err, text + QLatin1Char('\n'));
}

void ConsoleWindow::draw(bool force) {
  if (!streams_.progressLine || transferTotal_ < 0) return;
  const qint64 now = clock_();
  if (!force && lastDrawMs_ >= 0 && now - lastDrawMs_ < kRedrawMs) return;
  lastDrawMs_ = now;
  const QString text =
      ProgressText(transferName_, transferSent_, transferTotal_, now - transferStartMs_, streams_.columns,
                   transferResumedAt_);
  platform::WriteText(streams_.err, QStringLiteral("\r") + text + QStringLiteral("\033[K"));
  lineShown_ = true;
}

void ConsoleWindow::clearLine() {
  if (!lineShown_) return;
  platform::WriteText(streams_.err, QStringLiteral("\r\033[K"));
  lineShown_ = false;
}

QString ConsoleWindow::FormatBytes(qint64 bytes) {
  if (bytes < kBlockSize) return QStringLiteral("%1 B").arg(bytes);
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / kBlockSize;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString ConsoleWindow::ProgressText(const QString& name, qint64 sent, qint64 total, qint64 elapsedMs,
                                    int columns, qint64 resumedAt) {
  QStringList parts{name, FormatBytes(sent) + QStringLiteral(" / ") + FormatBytes(total)};
  // The first moments of a transfer say nothing about its speed.
  if (elapsedMs >= 500 && sent > resumedAt) {
    const double perSecond = static_cast<double>(sent - resumedAt) * 1000.0 / static_cast<double>(elapsedMs);
    parts << FormatBytes(static_cast<qint64>(perSecond)) + QStringLiteral("/s");
    parts << QStringLiteral("남은 시간 ") +
                 duration(static_cast<qint64>(static_cast<double>(total - sent) / perSecond + 0.999));
  } else {
    parts << QStringLiteral("-- B/s") << QStringLiteral("남은 시간 --:--");
  }
  // Never wider than the terminal, or the line would wrap and no longer redraw in place:
  // the least important parts go first, then the name is cut.
  const int room = std::max(columns - 1, 1);
  while (parts.size() > 1 && displayWidth(parts.join(QStringLiteral("  "))) > room) parts.removeLast();
  QString line = parts.join(QStringLiteral("  "));
  while (!line.isEmpty() && displayWidth(line) > room) line.chop(1);
  return line;
}

}  // namespace loftwing::upload

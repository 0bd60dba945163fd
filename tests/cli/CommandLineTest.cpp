// The command line's parsing and its console window, in process.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdio>
#include <memory>

#include "platform/Clock.h"
#include "upload/ConsoleWindow.h"
#include "startup/CommandLine.h"
#include "startup/ManualText.h"

static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace loftwing;
using Command = CommandLine::Command;

TEST(ParseCommandLine, argumentsTable) {
  const struct {
    QStringList arguments;
    Command command;
    QString version;
    bool check;
    std::optional<int> passive;
    bool passwordStdin;
    bool breakLock = false;
  } cases[] = {
      {{"--version"}, Command::Version, {}, false, {}, false},
      {{"--help"}, Command::Help, {}, false, {}, false},
      {{"-h"}, Command::Help, {}, false, {}, false},
      {{"publish", "--help"}, Command::PublishHelp, {}, false, {}, false},
      {{"publish", "2016-09-20", "--help"}, Command::PublishHelp, {}, false, {}, false},
      {{"publish", "2016-09-20"}, Command::Publish, "2016-09-20", false, {}, false},
      {{"publish", "--check", "--active", "--password-stdin", "2016-09-20"}, Command::Publish, "2016-09-20", true, 0, true},
      {{"publish", "2016.09.20", "--passive"}, Command::Publish, "2016.09.20", false, 1, false},
      {{"publish", "--break-lock", "2016-09-20"}, Command::Publish, "2016-09-20", false, {}, false, true},
      {{"publish", "--passive", "--passive", "x"}, Command::Publish, "x", false, 1, false},
      {{"publish", "--", "-2016"}, Command::Publish, "-2016", false, {}, false},
      {{"publish", "1234567890"}, Command::Publish, "1234567890", false, {}, false},
      {{"publish", "이천십육년구월이십일"}, Command::Publish, "이천십육년구월이십일", false, {}, false},
      // Unusable: each must say why.
      {{}, Command::Invalid, {}, false, {}, false},
      {{"upload", "2016-09-20"}, Command::Invalid, {}, false, {}, false},
      {{"--verbose"}, Command::Invalid, {}, false, {}, false},
      {{"--version", "x"}, Command::Invalid, {}, false, {}, false},
      {{"publish"}, Command::Invalid, {}, false, {}, false},
      {{"publish", ""}, Command::Invalid, {}, false, {}, false},
      {{"publish", "2016-09-20", "2016-09-21"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "--active", "--passive", "2016-09-20"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "--password", "secret", "2016-09-20"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "--password=secret", "2016-09-20"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "12345678901"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "2016-09\n-20"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "   "}, Command::Invalid, {}, false, {}, false},
      {{"publish", "2016–09–20"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "2016/09/20"}, Command::Invalid, {}, false, {}, false},
      {{"publish", "--checks", "2016-09-20"}, Command::Invalid, {}, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.command, c.command);
    if (c.command == Command::Invalid) {
      EXPECT_FALSE(parsed.error.isEmpty());
      // A password typed as an argument is never repeated in the message.
      EXPECT_FALSE(parsed.error.contains(QStringLiteral("secret")));
      continue;
    }
    EXPECT_EQ(parsed.version, c.version);
    EXPECT_EQ(parsed.check, c.check);
    EXPECT_EQ(parsed.passive, c.passive);
    EXPECT_EQ(parsed.passwordStdin, c.passwordStdin);
    EXPECT_EQ(parsed.breakLock, c.breakLock);
  }
  EXPECT_EQ(VersionText(), QStringLiteral("Loftwing 1.0.2"));
}

// --help is made from marked parts of the manual's Markdown: the rules a writer of the
// manual relies on, on a small page.
TEST(HelpPart, turnsMarkedMarkdownIntoTerminalText) {
  const QString page = QStringLiteral(
      "# OPTIONS\r\n"
      "Not for --help.\n"
      "<!-- help:options -->\n"
      "**loftwing** \\[**\\--check**\\] *버전*\\\n"
      "**loftwing** **-h** \\| `dbPost_\\*.zip`\n"
      "\n"
      "**-h**, **\\--help**\n"
      ":   도움말을 보여 줍니다.\n"
      "\n"
      "*버전*\n"
      ":   게시할 버전\n"
      "    (10자까지)\n"
      "\n"
      "Plain text again.\n"
      "<!-- /help -->\n"
      "<!-- help:empty -->\n"
      "<!-- /help -->\n");
  EXPECT_EQ(HelpPart(page, QStringLiteral("options")),
            QStringLiteral("loftwing [--check] 버전\n"
                           "loftwing -h | dbPost_*.zip\n"
                           "\n"
                           "  -h, --help  도움말을 보여 줍니다.\n"
                           "  버전        게시할 버전\n"
                           "              (10자까지)\n"
                           "\n"
                           "Plain text again."));
  EXPECT_EQ(HelpPart(page, QStringLiteral("empty")), QString());
  EXPECT_EQ(HelpPart(page, QStringLiteral("missing")), QString());
}

// The built-in manual gives every part --help prints, -h among the options, and every exit
// status of the command.
TEST(HelpText, comesFromTheManual) {
  const QString help = HelpText();
  EXPECT_TRUE(help.startsWith(QStringLiteral("사용법: loftwing\n       loftwing publish [--check]"))) << help.toStdString();
  EXPECT_TRUE(help.contains(QStringLiteral("\n  -h, --help  이 도움말을 보여 줍니다.\n"))) << help.toStdString();
  EXPECT_TRUE(help.contains(QStringLiteral("\n  publish 버전  창 없이"))) << help.toStdString();
  EXPECT_FALSE(help.contains(QStringLiteral("**")) || help.contains(QLatin1Char('`')) || help.contains(QLatin1Char('\\')));

  const QString publish = PublishHelpText();
  EXPECT_TRUE(publish.startsWith(QStringLiteral(
      "사용법: loftwing publish [--check] [--active | --passive] [--password-stdin] [--break-lock] 버전\n\n창 없이")))
      << publish.toStdString();
  EXPECT_TRUE(publish.contains(QStringLiteral("\n  --password-stdin  암호를 표준 입력의 첫 줄에서 읽습니다.")));
  // Every option the parser takes is described where its command's help shows it.
  for (const char* option : {"--check", "--passive", "--active", "--password-stdin", "--break-lock", "-h, --help"}) {
    EXPECT_TRUE(publish.contains(QStringLiteral("\n  ") + QLatin1String(option) + QLatin1Char(' '))) << option;
    EXPECT_NE(ParseCommandLine({"publish", QString(QLatin1String(option)).section(',', 0, 0), "v"}).command,
              Command::Invalid) << option;
  }
  for (const char* option : {"-h, --help", "--version"}) {
    EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + QLatin1String(option) + QLatin1Char(' '))) << option;
  }
  const qsizetype statuses = publish.indexOf(QStringLiteral("종료 상태:\n"));
  ASSERT_GT(statuses, 0);
  for (const int status : {0, 1, 2, 3, 4, 5}) {
    EXPECT_TRUE(publish.indexOf(QStringLiteral("\n  %1  ").arg(status), statuses) > 0) << status;
  }
}

namespace {

// A console whose two streams are temporary files the test reads back.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_TRUE(out_ && err_);
    previousClock_ = platform::SetClockForTesting(
        [] { return QDateTime(QDate(2016, 9, 20), QTime(9, 5, 3)); });
  }
  void TearDown() override {
    window_.reset();
    platform::SetClockForTesting(previousClock_);
    std::fclose(out_);
    std::fclose(err_);
  }
  upload::ConsoleWindow& open(bool progressLine, int columns = 80) {
    upload::ConsoleWindow::Streams streams{out_, err_, progressLine, columns};
    window_ = std::make_unique<upload::ConsoleWindow>(QStringLiteral("/data/upload"), QStringLiteral("2016-09-20"),
                                                      1, streams);
    window_->SetClockForTesting([this] { return now_; });
    return *window_;
  }
  static QString contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, static_cast<qsizetype>(got));
    std::fseek(file, 0, SEEK_END);
    return QString::fromUtf8(bytes);
  }
  // What the upload does with the per-file bar: 0 when it opens the file, then one step
  // per 1024-byte block, starting over at 0 past the bar's maximum.
  static void sendBlocks(platform::ProgressBar& bar, int blocks, float max) {
    bar.SetMax(max);
    bar.SetValue(0.0F);
    for (int i = 0; i < blocks; ++i) bar.SetValue(bar.Max() > bar.Value() ? bar.Value() + 1.0F : 0.0F);
  }

  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  qint64 now_ = 0;
  std::unique_ptr<upload::ConsoleWindow> window_;
  platform::ClockFunction previousClock_;
};

}  // namespace

// Log lines carry the window's time stamp; boxes become text on the error stream; the
// run's completion is known only from its completion line.
TEST_F(ConsoleTest, logLinesAndMessages) {
  upload::ConsoleWindow& window = open(false);
  window.AddLog(QStringLiteral("작업시작"));
  window.AddLog(QString());
  EXPECT_FALSE(window.Completed());
  window.ClearLog();
  window.ShowMessage({QStringLiteral("서버 접속 실패!\r\n오류번호: 12029"), QStringLiteral("Loftwing"),
                      platform::MsgIcon::Warning});
  window.AddLog(QStringLiteral("작업완료"));
  EXPECT_TRUE(window.Completed());
  EXPECT_EQ(contents(out_), QStringLiteral("09:05:03 작업시작\n09:05:03 \n09:05:03 작업완료\n"));
  EXPECT_EQ(contents(err_), QStringLiteral("서버 접속 실패!\n오류번호: 12029\n"));
  EXPECT_EQ(window.UploadFolder(), QStringLiteral("/data/upload"));
  EXPECT_EQ(window.VersionText(), QStringLiteral("2016-09-20"));
}

// On a terminal the line shows the archive, bytes of total, speed and time left, is
// redrawn in place and is wiped before any other output; without one nothing shows.
TEST_F(ConsoleTest, progressLineOnlyOnATerminal) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    upload::ConsoleWindow& window = open(terminal);
    window.TransferProgress(QStringLiteral("dbPost_a.zip"), 0, 3 * 1024 * 1024);
    now_ += 2000;
    // 1 MiB in 2.25 s, with the bar starting over once on the way.
    sendBlocks(window.ProgressBar1(1), 1024, 1000.0F);
    now_ += 250;
    window.KeepPainting();
    window.AddLog(QStringLiteral("  Old Backup & Renaming..."));
    // The transfer is over: later paints (the swap phase keeps painting) draw no line.
    now_ += 250;
    window.KeepPainting();
    const QString err = contents(err_);
    if (!terminal) {
      EXPECT_EQ(err, QString());
    } else {
      EXPECT_TRUE(err.startsWith(QStringLiteral("\rdbPost_a.zip  0 B / 3.0 MiB  -- B/s  남은 시간 --:--\033[K")))
          << err.toStdString();
      EXPECT_TRUE(err.contains(QStringLiteral("\rdbPost_a.zip  1.0 MiB / 3.0 MiB  455.1 KiB/s  남은 시간 0:05\033[K")))
          << err.toStdString();
      EXPECT_TRUE(err.endsWith(QStringLiteral("\r\033[K"))) << err.toStdString();
    }
    EXPECT_EQ(contents(out_), QStringLiteral("09:05:03   Old Backup & Renaming...\n"));
    std::fclose(out_);
    std::fclose(err_);
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
}

TEST(ConsoleWindow, progressTextFitsTheTerminal) {
  using upload::ConsoleWindow;
  const qint64 GiB = 1024LL * 1024 * 1024;
  const struct {
    qint64 sent, total, elapsedMs;
    int columns;
    const char* text;
    qint64 resumedAt = 0;
  } cases[] = {
      {0, 900, 0, 80, "dbPost_a.zip  0 B / 900 B  -- B/s  남은 시간 --:--"},
      {GiB, 5 * GiB, 1000, 80, "dbPost_a.zip  1.0 GiB / 5.0 GiB  1.0 GiB/s  남은 시간 0:04"},
      {1024 * 1024, 5 * GiB, 1000, 80, "dbPost_a.zip  1.0 MiB / 5.0 GiB  1.0 MiB/s  남은 시간 1:25:19"},
      // Narrow terminals lose the least important parts first, then the name is cut.
      {1024 * 1024, 5 * GiB, 1000, 48, "dbPost_a.zip  1.0 MiB / 5.0 GiB  1.0 MiB/s"},
      {1024 * 1024, 5 * GiB, 1000, 20, "dbPost_a.zip"},
      {1024 * 1024, 5 * GiB, 1000, 8, "dbPost_"},
      // A continued transfer: its speed counts only what this run sent.
      {4 * GiB + 1024 * 1024, 5 * GiB, 1000, 80, "dbPost_a.zip  4.0 GiB / 5.0 GiB  1.0 MiB/s  남은 시간 17:03", 4 * GiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConsoleWindow::ProgressText(QStringLiteral("dbPost_a.zip"), c.sent, c.total, c.elapsedMs, c.columns,
                                          c.resumedAt),
              QString::fromUtf8(c.text));
  }
}

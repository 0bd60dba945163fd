#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace loftwing {

// Exit statuses of the command line.
enum ExitStatus : int {
  kExitSuccess = 0,        // published (with --check: every check passed), or help shown
  kExitRunFailed = 1,       // the run failed (the failure has been reported)
  kExitUsage = 2,           // usage or configuration error
  kExitNotSignedIn = 3,     // PC not allowed or sign-in failed
  kExitAlreadyRunning = 4,  // another instance runs, or another run holds the server lock (busy)
  kExitDatabaseUnreachable = 5,  // the company database could not be reached or did not answer
};

// What the arguments ask for.
struct CommandLine {
  enum class Command { Help, Version, Publish, PublishHelp, Invalid };
  Command command = Command::Invalid;
  QString version;             // the version text to publish
  bool check = false;          // --check: connect, sign in and check, change nothing
  std::optional<int> passive;  // 1 --passive, 0 --active; none: the stored setting
  bool passwordStdin = false;  // --password-stdin
  bool breakLock = false;      // --break-lock: take over another holder's abandoned server lock
  QString error;               // why the arguments are unusable (Invalid)
};

// Parses the arguments that follow the program's name.
CommandLine ParseCommandLine(const QStringList& arguments);

QString HelpText();
QString PublishHelpText();
// "Loftwing 1.0.2": the title and the version the program was built with.
QString VersionText();
// The line `--version` adds for a program the package manager installed.
QString PackageNote();

// Runs the command the arguments ask for and answers the process's exit status. Needs a
// QCoreApplication; opens no window.
int RunCommandLine(const QStringList& arguments);

}  // namespace loftwing

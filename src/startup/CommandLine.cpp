/*
 * Turns the program's arguments into a CommandLine and acts on it. ParseCommandLine accepts
 * --help, --version or the word publish first, handing the rest to parsePublish, which gathers
 * options until "--" and exactly one version. A rejection comes back as a CommandLine whose error
 * holds a Korean message. RunCommandLine writes help or version text to stdout, runs RunPublish
 * for publish, and otherwise prints the error with a hint at the matching help and returns
 * kExitUsage. The help texts are assembled from named parts of the manual source.
 */
#include "startup/CommandLine.h"

#include <QRegularExpression>

#include "BuildInfo.h"
#include "platform/AppFolder.h"
#include "platform/Console.h"
#include "startup/ManualText.h"
#include "startup/Publish.h"
#include "startup/modMain.h"
#include "upload/VersionText.h"

namespace loftwing {

namespace {
// The window's version box takes at most this many characters.
constexpr qsizetype kVersionLength = 10;

// Only the error is set; every other field keeps its default.
CommandLine invalid(const QString& error) {
  CommandLine command;
  command.error = error;
  return command;
}

// Returns empty when the version is acceptable; the length is checked before the format, so an
// over-long text gets the length message.
QString checkVersion(const QString& version) {
  if (version.isEmpty()) return QStringLiteral("게시할 버전이 비어 있습니다.");
  if (version.size() > kVersionLength) {
    return QStringLiteral("버전은 %1자까지입니다: %2").arg(kVersionLength).arg(version);
  }
  // The same check as the window's, when its Upload button is pressed.
  return upload::VersionTextProblem(version).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

CommandLine parsePublish(const QStringList& arguments) {
  CommandLine command;
  command.command = CommandLine::Command::Publish;
  bool optionsEnded = false;
  std::optional<QString> version;
  for (const QString& argument : arguments) {
    // After "--", even an argument starting with '-' is taken as the version.
    if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
      if (argument == QStringLiteral("--")) {
        optionsEnded = true;
      } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
        // Help is returned at once; arguments after it are not looked at.
        command.command = CommandLine::Command::PublishHelp;
        return command;
      } else if (argument == QStringLiteral("--check")) {
        command.check = true;
      } else if (argument == QStringLiteral("--passive") || argument == QStringLiteral("--active")) {
        // passive has three states: unset, 1 for --passive, 0 for --active; repeating one option
        // is allowed, mixing the two is refused.
        const int wanted = argument == QStringLiteral("--passive") ? 1 : 0;
        if (command.passive && *command.passive != wanted) {
          return invalid(QStringLiteral("--active와 --passive는 함께 쓸 수 없습니다."));
        }
        command.passive = wanted;
      } else if (argument == QStringLiteral("--password-stdin")) {
        command.passwordStdin = true;
      } else if (argument == QStringLiteral("--break-lock")) {
        command.breakLock = true;
      } else {
        // Said without repeating the argument: it may be a password typed in the wrong place.
        return invalid(argument.startsWith(QStringLiteral("--password"))
                           ? QStringLiteral("암호는 인수로 받지 않습니다. --password-stdin을 쓰십시오.")
                           : QStringLiteral("알 수 없는 옵션입니다: ") + argument);
      }
    } else if (version) {
      // A second positional argument is refused rather than replacing the first.
      return invalid(QStringLiteral("버전은 하나만 줄 수 있습니다."));
    } else {
      version = argument;
    }
  }
  if (!version) return invalid(QStringLiteral("게시할 버전을 주십시오 (예: 2016-09-20)."));
  if (const QString problem = checkVersion(*version); !problem.isEmpty()) return invalid(problem);
  command.version = *version;
  return command;
}
}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  if (arguments.isEmpty()) return invalid(QStringLiteral("명령을 주십시오."));
  const QString& first = arguments.first();
  if (first == QStringLiteral("--help") || first == QStringLiteral("-h")) {
    // --help and --version must stand alone; anything after them is refused.
    if (arguments.size() > 1) return invalid(QStringLiteral("--help 뒤에는 인수를 줄 수 없습니다."));
    CommandLine command;
    command.command = CommandLine::Command::Help;
    return command;
  }
  if (first == QStringLiteral("--version")) {
    if (arguments.size() > 1) return invalid(QStringLiteral("--version 뒤에는 인수를 줄 수 없습니다."));
    CommandLine command;
    command.command = CommandLine::Command::Version;
    return command;
  }
  // Only the arguments after the word publish go to parsePublish.
  if (first == QStringLiteral("publish")) return parsePublish(arguments.mid(1));
  if (first.startsWith(QLatin1Char('-'))) return invalid(QStringLiteral("알 수 없는 옵션입니다: ") + first);
  return invalid(QStringLiteral("알 수 없는 명령입니다: ") + first);
}

// Plain %1 placeholders, so 1, 0, 12 give " 1.0.12" after the title, without the zero padding of
// the version block text.
QString VersionText() {
  return ApplicationTitle() + QStringLiteral(" %1.%2.%3")
                                  .arg(build::kVersionMajor)
                                  .arg(build::kVersionMinor)
                                  .arg(build::kVersionRevision);
}

namespace {
// The usage lines under one heading, the later ones aligned under the first.
QString usage(const QStringList& lines) {
  return QStringLiteral("사용법: ") + lines.join(QStringLiteral("\n       "));
}
}  // namespace

QString PackageNote() {
  return QStringLiteral("데비안 패키지로 설치됨: 업데이트는 패키지 관리자(apt)가 합니다. "
                        "자동 업데이트는 하지 않습니다.");
}

QString HelpText() {
  const QString manual = ManualSource();
  return usage(HelpPart(manual, QStringLiteral("synopsis")).split(QLatin1Char('\n'))) +
         QStringLiteral("\n\n") + HelpPart(manual, QStringLiteral("description")) +
         QStringLiteral("\n\n명령:\n") + HelpPart(manual, QStringLiteral("commands")) +
         QStringLiteral("\n\n옵션:\n") + HelpPart(manual, QStringLiteral("options")) +
         QStringLiteral("\n\n자세한 설명: man loftwing\n");
}

QString PublishHelpText() {
  const QString manual = ManualSource();
  const QStringList synopsis = HelpPart(manual, QStringLiteral("synopsis")).split(QLatin1Char('\n'));
  // Keeps only synopsis lines beginning with "loftwing publish ", so no other command's usage
  // appears.
  const QStringList publish = synopsis.filter(QRegularExpression(QStringLiteral("^loftwing publish ")));
  return usage(publish) + QStringLiteral("\n\n") + HelpPart(manual, QStringLiteral("publish")) +
         QStringLiteral("\n\n") + HelpPart(manual, QStringLiteral("publish-options")) +
         QStringLiteral("\n\n종료 상태:\n") + HelpPart(manual, QStringLiteral("exit-status")) +
         QLatin1Char('\n');
}

int RunCommandLine(const QStringList& arguments) {
  const CommandLine command = ParseCommandLine(arguments);
  switch (command.command) {
    case CommandLine::Command::Help:
      platform::WriteText(stdout, HelpText());
      return kExitSuccess;
    case CommandLine::Command::PublishHelp:
      platform::WriteText(stdout, PublishHelpText());
      return kExitSuccess;
    case CommandLine::Command::Version:
      platform::WriteText(stdout, VersionText() + QLatin1Char('\n') +
                                      (platform::InstalledByPackageManager() ? PackageNote() + QLatin1Char('\n')
                                                                              : QString()));
      return kExitSuccess;
    case CommandLine::Command::Publish:
      // The publish run's own exit status is returned unchanged.
      return RunPublish(command);
    case CommandLine::Command::Invalid:
      break;
  }
  // The hint points at the publish help whenever the first argument was publish, even when the
  // error came from parsing its options.
  const QString help = !arguments.isEmpty() && arguments.first() == QStringLiteral("publish")
                           ? QStringLiteral("loftwing publish --help")
                           : QStringLiteral("loftwing --help");
  platform::WriteText(stderr, QStringLiteral("loftwing: ") + command.error +
                                  QStringLiteral("\n자세한 내용은 '%1'를 보십시오.\n").arg(help));
  return kExitUsage;
}

}  // namespace loftwing

#include "startup/CommandLine.h"

#include "BuildInfo.h"
#include "platform/Console.h"
#include "startup/Publish.h"
#include "startup/modMain.h"

namespace loftwing {

namespace {
// The window's version box takes at most this many characters.
constexpr qsizetype kVersionLength = 10;

CommandLine invalid(const QString& error) {
  CommandLine command;
  command.error = error;
  return command;
}

QString checkVersion(const QString& version) {
  if (version.isEmpty()) return QStringLiteral("게시할 버전이 비어 있습니다.");
  if (version.size() > kVersionLength) {
    return QStringLiteral("버전은 %1자까지입니다: %2").arg(kVersionLength).arg(version);
  }
  for (const QChar c : version) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QStringLiteral("버전에 제어 문자가 있습니다.");
  }
  return {};
}

CommandLine parsePublish(const QStringList& arguments) {
  CommandLine command;
  command.command = CommandLine::Command::Publish;
  bool optionsEnded = false;
  std::optional<QString> version;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
      if (argument == QStringLiteral("--")) {
        optionsEnded = true;
      } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
        command.command = CommandLine::Command::PublishHelp;
        return command;
      } else if (argument == QStringLiteral("--check")) {
        command.check = true;
      } else if (argument == QStringLiteral("--passive") || argument == QStringLiteral("--active")) {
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
  if (first == QStringLiteral("publish")) return parsePublish(arguments.mid(1));
  if (first.startsWith(QLatin1Char('-'))) return invalid(QStringLiteral("알 수 없는 옵션입니다: ") + first);
  return invalid(QStringLiteral("알 수 없는 명령입니다: ") + first);
}

QString VersionText() {
  return ApplicationTitle() + QStringLiteral(" %1.%2.%3")
                                  .arg(build::kVersionMajor)
                                  .arg(build::kVersionMinor)
                                  .arg(build::kVersionRevision);
}

QString HelpText() {
  return QStringLiteral(
      "사용법: loftwing\n"
      "       loftwing publish [--check] [--active | --passive] [--password-stdin] [--break-lock] 버전\n"
      "       loftwing --help | --version\n"
      "\n"
      "인수 없이 실행하면 창이 열립니다 (자동 업데이트, 로그인, 주 창).\n"
      "\n"
      "명령:\n"
      "  publish 버전   창 없이 업로드 폴더의 dbPost_*.zip을 회사 FTP에 올리고 버전을\n"
      "                 게시합니다. 자세한 내용: loftwing publish --help\n"
      "\n"
      "옵션:\n"
      "  --help         이 도움말을 보여 줍니다.\n"
      "  --version      프로그램 이름과 버전을 보여 줍니다.\n");
}

QString PublishHelpText() {
  return QStringLiteral(
      "사용법: loftwing publish [--check] [--active | --passive] [--password-stdin] [--break-lock] 버전\n"
      "\n"
      "창 없이 업로드를 한 번 실행합니다: 다른 실행 확인, PC 허용 확인과 로그인, 그다음\n"
      "업로드 폴더의 dbPost_*.zip 업로드, 이전 파일의 old 백업과 교체, 버전 게시.\n"
      "로그는 창과 같은 줄(시각 포함)로 표준 출력에, 메시지 상자의 내용은 표준 오류에\n"
      "나옵니다. 표준 오류가 터미널이면 진행 줄(파일, 보낸 양/전체, 속도, 남은 시간)을\n"
      "보여 줍니다. 자동 업데이트는 하지 않습니다 (다음에 창을 열 때 합니다).\n"
      "\n"
      "  버전              게시할 DB 버전, 창의 버전 칸처럼 10자까지 (예: 2016-09-20)\n"
      "  --check           접속, 로그인, 업로드 전 점검만 하고 실행할 일을 보여 줍니다.\n"
      "                    서버는 바꾸지 않습니다.\n"
      "  --passive         FTP 수동(passive) 모드 (없으면 창에 저장된 설정)\n"
      "  --active          FTP 능동(active) 모드\n"
      "  --password-stdin  암호를 표준 입력의 첫 줄에서 읽습니다. 없으면 로그인 창에\n"
      "                    저장된 암호를 씁니다. 암호는 인수나 환경 변수로 받지 않습니다.\n"
      "  --break-lock      다른 PC가 남긴 FTP서버 잠금이 publish_lock_stale_minutes(기본\n"
      "                    120분)보다 오래되었으면 넘겨받습니다. 없으면 그런 잠금에도\n"
      "                    종료 상태 4로 멈춥니다.\n"
      "  --help            이 도움말을 보여 줍니다.\n"
      "\n"
      "종료 상태:\n"
      "  0  게시됨 (--check: 모든 점검 통과)\n"
      "  1  실행 실패 (이유는 이미 출력됨)\n"
      "  2  사용법 또는 설정 오류\n"
      "  3  허용되지 않은 PC이거나 로그인 실패\n"
      "  4  다른 Loftwing이 실행 중이거나 FTP서버에서 다른 게시 작업이 진행 중\n");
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
      platform::WriteText(stdout, VersionText() + QLatin1Char('\n'));
      return kExitSuccess;
    case CommandLine::Command::Publish:
      return RunPublish(command);
    case CommandLine::Command::Invalid:
      break;
  }
  const QString help = !arguments.isEmpty() && arguments.first() == QStringLiteral("publish")
                           ? QStringLiteral("loftwing publish --help")
                           : QStringLiteral("loftwing --help");
  platform::WriteText(stderr, QStringLiteral("loftwing: ") + command.error +
                                  QStringLiteral("\n자세한 내용은 '%1'를 보십시오.\n").arg(help));
  return kExitUsage;
}

}  // namespace loftwing

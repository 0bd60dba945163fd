#include "platform/Process.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace loftwing::platform {

namespace {
EndProcessHook& endHook() {
  static EndProcessHook hook;
  return hook;
}
StartDetachedHook& startHook() {
  static StartDetachedHook hook;
  return hook;
}
}  // namespace

void EndProcess() {
  if (const EndProcessHook& hook = endHook()) hook();
  std::fflush(nullptr);
  std::_Exit(0);
}

EndProcessHook SetEndProcessHook(EndProcessHook hook) {
  return std::exchange(endHook(), std::move(hook));
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  if (const StartDetachedHook& hook = startHook()) return hook(program, arguments);
  return QProcess::startDetached(program, arguments);
}

void StartReportingFailure(const QString& program, const QStringList& arguments, std::function<void()> failed) {
  if (const StartDetachedHook& hook = startHook()) {
    if (!hook(program, arguments)) failed();
    return;
  }
  // Not parented: the child may outlive whatever started it, and the object goes when the
  // child ends. Should Loftwing end first, the child runs on.
  auto* process = new QProcess();
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    failed();
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) failed();
    process->deleteLater();
  });
  process->start(program, arguments);
}

StartDetachedHook SetStartDetachedHook(StartDetachedHook hook) {
  return std::exchange(startHook(), std::move(hook));
}

RoutineFailure StartFailureOf(const QString& program) {
  const QString path =
      program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
  const QFileInfo file(path);
  if (path.isEmpty() || !file.exists()) return kFileNotFound;
  if (!file.isFile() || !file.isExecutable()) return kPermissionDenied;
  return kInvalidArgument;
}

bool WatchedProcess::start(const QString& program, const QStringList& arguments, const QString& folder,
                           const QList<QPair<QByteArray, QByteArray>>& environment) {
  std::vector<std::string> argv{program.toStdString()};
  for (const QString& argument : arguments) argv.push_back(argument.toStdString());
  std::vector<std::string> envp;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const qsizetype length = equals ? equals - *entry : static_cast<qsizetype>(std::strlen(*entry));
    const QByteArray name(*entry, length);
    bool replaced = false;
    for (const auto& extra : environment) replaced = replaced || extra.first == name;
    if (!replaced) envp.emplace_back(*entry);
  }
  for (const auto& extra : environment) envp.push_back((extra.first + '=' + extra.second).toStdString());

  std::vector<char*> argvPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<char*> envPointers;
  for (std::string& e : envp) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string directory = folder.toStdString();
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  // The spawn reports a failed exec itself (missing file, no permission, a file that is
  // not a program for this machine), so a failure never looks like a child that ran.
  const int result = posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(),
                                 envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(result));
    return false;
  }
  pid_ = pid;
  ended_ = false;
  return true;
}

bool WatchedProcess::ended(QString* description) {
  if (pid_ > 0 && !ended_) {
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (done == static_cast<pid_t>(pid_)) {
      ended_ = true;
      if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        how_ = QStringLiteral("signal %1 (%2)")
                   .arg(signal)
                   .arg(QString::fromLocal8Bit(strsignal(signal)));
      } else {
        how_ = QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
      }
    } else if (done < 0 && errno == ECHILD) {
      ended_ = true;
      how_ = QStringLiteral("gone");
    }
  }
  if (description) *description = how_;
  return ended_;
}

void WatchedProcess::kill() {
  if (pid_ <= 0 || ended()) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  ::waitpid(static_cast<pid_t>(pid_), &status, 0);
  ended_ = true;
  how_ = QStringLiteral("stopped");
}

}  // namespace loftwing::platform

#include "platform/MessageBox.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <utility>

#include "BuildInfo.h"
#include "platform/SecretMask.h"

namespace loftwing::platform {

namespace {
MessageBoxPresenter& installedPresenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}

void appendToLog(const QString& logPath, const MessageBoxCall& call) {
  QFile log(logPath);
  // Readable by its owner only, like the settings: a record of what the operator saw.
  if (!log.open(QIODevice::Append | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    return;
  }
  const QJsonObject line{{QStringLiteral("text"), call.text},
                         {QStringLiteral("caption"), call.caption},
                         {QStringLiteral("icon"), IconName(call.icon)}};
  log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}
}  // namespace

QString IconName(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QStringLiteral("information");
    case MsgIcon::Warning: return QStringLiteral("warning");
    case MsgIcon::Critical: return QStringLiteral("critical");
    case MsgIcon::None: break;
  }
  return QStringLiteral("none");
}

void MsgBox(const QString& text, MsgIcon icon, const QString& caption) {
  // Masked here, before any presenter, record or stream sees the text: a failing statement
  // quotes its SQL, and a sign-in statement carries the password's digest.
  const MessageBoxCall call{MaskSecrets(text),
                            MaskSecrets(caption.isEmpty() ? QString::fromUtf8(build::kTitle) : caption), icon};
  const QString logPath = qEnvironmentVariable("LOFTWING_MSGBOX_LOG");
  if (!logPath.isEmpty()) {
    appendToLog(logPath, call);
    return;
  }
  if (const MessageBoxPresenter& presenter = installedPresenter()) {
    presenter(call);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(call.caption), qUtf8Printable(call.text));
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  return std::exchange(installedPresenter(), std::move(presenter));
}

MessageBoxRecorder::MessageBoxRecorder() {
  previous_ = SetMessageBoxPresenter([this](const MessageBoxCall& call) {
    calls_.append(call);
    if (onShow) onShow(call);
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxPresenter(std::move(previous_)); }

QStringList MessageBoxRecorder::texts() const {
  QStringList result;
  for (const MessageBoxCall& call : calls_) result << call.text;
  return result;
}

}  // namespace loftwing::platform

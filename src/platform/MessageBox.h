#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace loftwing::platform {

enum class MsgIcon { None, Information, Warning, Critical };

// One modal message box with a single OK button.
struct MessageBoxCall {
  QString text;     // as the program wrote it, line breaks as CR LF
  QString caption;  // the application title unless the caller named another
  MsgIcon icon = MsgIcon::None;
};

// Shows a message box and returns when the operator has closed it. An empty caption means
// the application title ("Loftwing").
void MsgBox(const QString& text, MsgIcon icon = MsgIcon::None, const QString& caption = {});

// Whatever shows the boxes: the GUI installs a QMessageBox presenter, tests a recorder.
// Without one, boxes go to standard error. When the environment variable LOFTWING_MSGBOX_LOG
// names a file, every box is appended to that file (one JSON object per line, the file
// readable by its owner only) and answered at once; tests that drive a separate Loftwing
// process use it. Every presenter, that record and standard error receive the text with
// its secrets masked (see SecretMask.h).
using MessageBoxPresenter = std::function<void(const MessageBoxCall&)>;
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Records the boxes shown while it lives and answers each at once; `onShow` (optional)
// runs inside the box, as code would while a modal box is open.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const QList<MessageBoxCall>& calls() const { return calls_; }
  QStringList texts() const;
  void clear() { calls_.clear(); }
  std::function<void(const MessageBoxCall&)> onShow;

 private:
  QList<MessageBoxCall> calls_;
  MessageBoxPresenter previous_;
};

QString IconName(MsgIcon icon);

}  // namespace loftwing::platform

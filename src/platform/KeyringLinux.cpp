// The keyring through QtKeychain, which speaks to the Secret Service over D-Bus.
#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "platform/Keyring.h"

namespace loftwing::platform {

namespace {

// Runs a job to its end. The keyring may ask the user to unlock it meanwhile; the job
// ends when the user has answered.
KeyringResult run(QKeychain::Job& job) {
  job.setAutoDelete(false);
  // Never the library's own fallback: it would write the secret in clear into a settings
  // file of its own, which is what the keyring is meant to spare.
  job.setInsecureFallback(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  switch (job.error()) {
    case QKeychain::NoError:
      return KeyringResult::Done;
    case QKeychain::EntryNotFound:
      return KeyringResult::NotFound;
    default:
      return KeyringResult::Unavailable;
  }
}

}  // namespace

KeyringResult ReadSecret(const QString& service, const QString& key, QString* secret) {
  QKeychain::ReadPasswordJob job(service);
  job.setKey(key);
  const KeyringResult result = run(job);
  if (result == KeyringResult::Done) *secret = job.textData();
  return result;
}

KeyringResult WriteSecret(const QString& service, const QString& key, const QString& secret) {
  QKeychain::WritePasswordJob job(service);
  job.setKey(key);
  job.setTextData(secret);
  return run(job);
}

KeyringResult DeleteSecret(const QString& service, const QString& key) {
  QKeychain::DeletePasswordJob job(service);
  job.setKey(key);
  const KeyringResult result = run(job);
  return result == KeyringResult::NotFound ? KeyringResult::Done : result;
}

}  // namespace loftwing::platform

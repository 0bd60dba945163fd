#include "platform/SecretMask.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace loftwing::platform {

namespace {

constexpr qsizetype kShortestSecret = 4;

struct Registry {
  QMutex lock;
  QStringList secrets;  // longest first, so that a secret inside another goes with it
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// A quoted SQL text: doubled quotes and backslash escapes stay inside it. A text cut off
// before its closing quote (a shortened message) is masked to its end.
const QString kSqlText = QStringLiteral(R"('(?:[^'\\]|''|\\[\s\S])*(?:'|$))");

}  // namespace

void AddSecret(const QString& secret) {
  if (secret.size() < kShortestSecret) return;
  Registry& r = registry();
  const QMutexLocker locked(&r.lock);
  if (r.secrets.contains(secret)) return;
  r.secrets.append(secret);
  std::stable_sort(r.secrets.begin(), r.secrets.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString MaskSecrets(const QString& text) {
  static const QRegularExpression sqlSecret(
      QStringLiteral(R"((password2\s*=\s*|\bSHA1\s*\(\s*|\bPASSWORD\s*\(\s*|\bIDENTIFIED\s+BY\s+))") + kSqlText,
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression urlPassword(
      QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@\s:]*:)[^/?#@\s]*@)"));

  QString masked = text;
  masked.replace(sqlSecret, QStringLiteral("\\1'") + kSecretMask + QLatin1Char('\''));
  masked.replace(urlPassword, QStringLiteral("\\1") + kSecretMask + QLatin1Char('@'));

  Registry& r = registry();
  const QMutexLocker locked(&r.lock);
  for (const QString& secret : r.secrets) masked.replace(secret, kSecretMask);
  return masked;
}

}  // namespace loftwing::platform

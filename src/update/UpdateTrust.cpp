/*
 * Decides whether a downloaded update needs a good minisign signature, and whether it has one. The
 * key text comes from configuration first, then from the key compiled into the build. With
 * neither, SignatureProblem returns empty and NoteUnverifiedUpdates warns on standard error.
 * Otherwise the signature is fetched from beside the file's URL and checked with the URL's last
 * path segment as the signed name.
 */
#include "update/UpdateTrust.h"

#include <cstdio>

#include "platform/Config.h"
#include "update/MinisignVerify.h"
#include "update/modAutoUpdateV1_Download.h"

#ifndef LOFTWING_UPDATE_PUBLIC_KEY
#define LOFTWING_UPDATE_PUBLIC_KEY ""
#endif

namespace loftwing {

namespace {
// A signature file is a few hundred bytes; anything far larger is not one.
constexpr qsizetype kSignatureLimit = 4096;
}  // namespace

QString UpdatePublicKeyText() {
  const QString configured = platform::ConfigValue(QStringLiteral("update_public_key")).trimmed();
  if (!configured.isEmpty()) return configured;
  return QString::fromLatin1(LOFTWING_UPDATE_PUBLIC_KEY).trimmed();
}

QString SignatureProblem(const QString& url, const QString& path) {
  const QString keyText = UpdatePublicKeyText();
  if (keyText.isEmpty()) return {};
  const std::optional<MinisignPublicKey> key = ParseMinisignPublicKey(keyText);
  if (!key) {
    return QStringLiteral("설정된 업데이트 공개 키(update_public_key)가 minisign 공개 키가 아니어서 서명을 확인할 수 없습니다.");
  }
  const QString signatureUrl = url + QStringLiteral(".minisig");
  const std::optional<QByteArray> signature = ReadUrlBytes(signatureUrl, kSignatureLimit);
  if (!signature || signature->isEmpty()) {
    return QStringLiteral("업데이트 서버에서 서명 파일을 받을 수 없습니다: ") + signatureUrl;
  }
  const QString servedName = url.section(QLatin1Char('/'), -1);
  return MinisignProblem(path, *signature, *key, servedName);
}

void NoteUnverifiedUpdates() {
  if (!UpdatePublicKeyText().isEmpty()) return;
  std::fputs("loftwing: 업데이트 서명 공개 키(update_public_key)가 설정되지 않아 "
             "업데이트 파일의 서명을 확인하지 않습니다.\n",
             stderr);
}

}  // namespace loftwing

/*
 * Checks a downloaded file against a minisign signature with libsodium's Ed25519.
 * ParseMinisignPublicKey turns a public key text into its 8-byte id and 32-byte key.
 * MinisignProblem reads a four-line signature and matches its key id. It verifies the signature
 * over the file, or over the file's BLAKE2b-512 hash for the prehashed form. It then verifies the
 * global signature over the trusted comment and compares the file name that comment names. It
 * answers an empty string on success and an operator message otherwise; MinisignKeyIdText renders
 * ids for those messages.
 */
#include "update/MinisignVerify.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <cstring>

namespace loftwing {

namespace {

constexpr qsizetype kSignatureLength = crypto_sign_BYTES;  // 64
static_assert(crypto_sign_PUBLICKEYBYTES == 32);

bool sodiumReady() {
  // sodium_init runs once; the static keeps whether it succeeded, and MinisignProblem asks for it
  // before any verification.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray& text) {
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded;
}

bool verify(const unsigned char* signature, const unsigned char* message, unsigned long long length,
            const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

// BLAKE2b-512 of the file, read in pieces; nothing when it cannot be read.
std::optional<QByteArray> hashOfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  crypto_generichash_state state;
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0) return std::nullopt;
  // 64 KiB pieces keep memory flat however large the download is.
  QByteArray piece(1 << 16, '\0');
  for (;;) {
    const qint64 got = file.read(piece.data(), piece.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.constData()),
                              static_cast<unsigned long long>(got));
  }
  QByteArray hash(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()),
                           static_cast<size_t>(hash.size()));
  return hash;
}

// The name after "file:" in a trusted comment whose fields minisign separates by tabs.
std::optional<QString> signedFileName(const QByteArray& trustedComment) {
  for (const QByteArray& field : trustedComment.split('\t')) {
    if (field.startsWith("file:")) return QString::fromUtf8(field.mid(5));
  }
  return std::nullopt;
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(const QString& text) {
  // The key is the last line that is not a comment.
  QByteArray line;
  for (const QByteArray& candidate : text.toUtf8().split('\n')) {
    const QByteArray trimmed = candidate.trimmed();
    if (!trimmed.isEmpty() && !trimmed.startsWith("untrusted comment:")) line = trimmed;
  }
  const std::optional<QByteArray> bytes = strictBase64(line);
  // A decoded key is the 2-byte algorithm "Ed", an 8-byte key id and a 32-byte Ed25519 key: 42
  // bytes in all.
  if (!bytes || bytes->size() != 2 + 8 + 32 || !bytes->startsWith("Ed")) return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.id.data(), bytes->constData() + 2, key.id.size());
  std::memcpy(key.key.data(), bytes->constData() + 10, key.key.size());
  return key;
}

QString MinisignKeyIdText(const std::array<unsigned char, 8>& id) {
  // minisign reads the id as a little-endian number.
  QString text;
  // Bytes are read from last to first: an id stored as 01 02 … 08 reads "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += QStringLiteral("%1").arg(*byte, 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

QString MinisignProblem(const QString& path, const QByteArray& signature, const MinisignPublicKey& key,
                        const QString& signedName) {
  const QString malformed = QStringLiteral("서명 파일의 형식이 올바르지 않습니다.");
  if (!sodiumReady()) return QStringLiteral("서명을 확인할 수 없습니다 (암호 라이브러리를 초기화하지 못했습니다).");

  QList<QByteArray> lines = signature.split('\n');
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  const QByteArray trustedPrefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith(trustedPrefix)) {
    return malformed;
  }
  const std::optional<QByteArray> body = strictBase64(lines[1]);
  const std::optional<QByteArray> global = strictBase64(lines[3]);
  // The signature line must decode to 74 bytes (algorithm, key id, 64-byte signature), and the
  // global signature to exactly 64.
  if (!body || body->size() != 2 + 8 + kSignatureLength || !global || global->size() != kSignatureLength) {
    return malformed;
  }
  const QByteArray algorithm = body->left(2);
  // "ED" marks a signature over the file's BLAKE2b-512 hash, and "Ed" one over the raw file
  // contents.
  if (algorithm != "ED" && algorithm != "Ed") return malformed;

  std::array<unsigned char, 8> keyId{};
  std::memcpy(keyId.data(), body->constData() + 2, keyId.size());
  // Checked before the file is read, so a different key gets its own message naming both ids.
  if (keyId != key.id) {
    return QStringLiteral("설정된 키가 아닌 다른 키로 서명되었습니다 (서명한 키 %1, 설정된 키 %2).")
        .arg(MinisignKeyIdText(keyId), MinisignKeyIdText(key.id));
  }
  const auto* signatureBytes = reinterpret_cast<const unsigned char*>(body->constData() + 10);

  const QString changed = QStringLiteral("서명이 파일과 맞지 않습니다. 파일이 바뀌었거나 손상되었습니다.");
  if (algorithm == "ED") {
    const std::optional<QByteArray> hash = hashOfFile(path);
    if (!hash) return QStringLiteral("내려받은 파일을 읽을 수 없습니다.");
    if (!verify(signatureBytes, reinterpret_cast<const unsigned char*>(hash->constData()),
                static_cast<unsigned long long>(hash->size()), key)) {
      return changed;
    }
  } else {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("내려받은 파일을 읽을 수 없습니다.");
    // This form reads the whole file into memory to verify it.
    const QByteArray content = file.readAll();
    if (!verify(signatureBytes, reinterpret_cast<const unsigned char*>(content.constData()),
                static_cast<unsigned long long>(content.size()), key)) {
      return changed;
    }
  }

  // The trusted comment is signed together with the signature: only then does the file
  // name in it mean anything.
  const QByteArray trustedComment = lines[2].mid(trustedPrefix.size());
  // The global signature covers the 64 signature bytes followed by the trusted comment text.
  const QByteArray signedText = body->mid(10) + trustedComment;
  if (!verify(reinterpret_cast<const unsigned char*>(global->constData()),
              reinterpret_cast<const unsigned char*>(signedText.constData()),
              static_cast<unsigned long long>(signedText.size()), key)) {
    return QStringLiteral("서명의 신뢰할 수 있는 주석(trusted comment)이 서명과 맞지 않습니다.");
  }
  const std::optional<QString> name = signedFileName(trustedComment);
  if (!name) return QStringLiteral("서명의 신뢰할 수 있는 주석에 파일 이름(file:)이 없습니다.");
  // A valid signature made for a different file name is still refused.
  if (*name != signedName) {
    return QStringLiteral("이 서명은 다른 파일(%1)의 것입니다.").arg(*name);
  }
  // An empty string means every check passed.
  return {};
}

}  // namespace loftwing

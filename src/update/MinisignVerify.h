#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace loftwing {

// Signatures made with the minisign tool: Ed25519 keys, and signatures either over the
// BLAKE2b-512 hash of the file (the form minisign writes by default, "ED") or over the
// file itself (the legacy form, "Ed"). The cryptography is libsodium's.

struct MinisignPublicKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};

// The key from the base64 text that `minisign -G` writes on the second line of its
// minisign.pub; the whole file's text (with its comment line) is taken as well. Nothing
// when the text is not such a key.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(const QString& text);

// A key id as minisign prints it (16 hexadecimal digits).
QString MinisignKeyIdText(const std::array<unsigned char, 8>& id);

// Why the file at `path` is not vouched for by `signature` (the text of its .minisig
// file) under `key`, in the operator's words; empty when the signature is good, the
// trusted comment is signed by the same key and names the file as `signedName`
// ("file:<name>", as `minisign -S -m <name>` writes it).
QString MinisignProblem(const QString& path, const QByteArray& signature, const MinisignPublicKey& key,
                        const QString& signedName);

}  // namespace loftwing

#pragma once

#include <QString>

namespace loftwing {

// Signed updates. With a public key set (configuration key `update_public_key`, else the
// key the build carries), every program file fetched from the update server must come
// with "<file>.minisig" beside it: a minisign signature by that key whose trusted comment
// names the file as the server names it.

// The key text in force (base64, as on the second line of a minisign.pub); empty when
// updates are not signed.
QString UpdatePublicKeyText();

// Why the downloaded file at `path`, fetched from `url`, may not be installed for want of
// a good signature; empty when it may (or when no key is set).
QString SignatureProblem(const QString& url, const QString& path);

// Writes one line to the standard error when no key is set: this start installs updates
// it cannot verify.
void NoteUnverifiedUpdates();

}  // namespace loftwing

#pragma once

#include <QString>

namespace loftwing::platform {

// What a secret is replaced with wherever text leaves the program.
inline const QString kSecretMask = QStringLiteral("********");

// Makes `secret` one the program never shows, logs or records: from now on, for the life
// of the process, MaskSecrets() replaces it wherever it occurs. Texts shorter than four
// characters are not taken: masking every "1" of a message would garble it and tell the
// secret all the same. The statements and addresses that carry a password are masked by
// their shape, whatever the length.
void AddSecret(const QString& secret);

// `text` with every secret masked: the registered secrets, the value compared with the
// password column of a sign-in statement (a digest or a literal), the argument of SHA1(),
// PASSWORD() and IDENTIFIED BY, and the password of an address such as
// ftp://user:password@host/.
QString MaskSecrets(const QString& text);

}  // namespace loftwing::platform

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace loftwing::platform {

// Texts handed to byte-oriented peers (the MySQL client library, INI files, FTP names)
// travel in the Korean ANSI code page, CP949 (the Microsoft code page, a superset of
// EUC-KR). A character that CP949 cannot hold becomes "?", as the Windows conversion does.
QByteArray ToAnsi(QStringView text);

// Decodes CP949 bytes. A byte sequence that is not valid CP949 becomes U+FFFD.
QString FromAnsi(QByteArrayView bytes);

}  // namespace loftwing::platform

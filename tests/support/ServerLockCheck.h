#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include "upload/ServerLock.h"

namespace loftwing::test {

// Checks that a server's tree (paths to contents, "<folder>" for a folder, as the FTP test
// servers give it) holds the publish lock in `archiveFolder` with one folder inside it,
// the holder's; takes both out of `tree`, and reads that folder's name into `holder`.
// Fails the test (fatally) when any of it is missing.
void TakeServerLock(QMap<QString, QByteArray>& tree, const QString& archiveFolder, upload::LockHolder* holder);

}  // namespace loftwing::test

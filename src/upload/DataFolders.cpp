/*
 * Derives the data and upload folder paths from the platform data root, and creates that root when
 * missing.
 */
#include "upload/DataFolders.h"

#include "platform/Config.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"

namespace loftwing::upload {

QString DataRootFolder() { return platform::DataRoot(); }

QString DataFolder() { return DataRootFolder() + QStringLiteral("/도로명주소"); }

QString UploadFolderPath() { return DataFolder() + QStringLiteral("/upload"); }

bool MakeDataRoot() {
  const QString root = DataRootFolder();
  // An existing path of that name counts as success, so MakeDir runs only when nothing exists.
  if (platform::PathExists(root) || platform::MakeDir(root)) return true;
  platform::MsgBox(QStringLiteral("데이터 폴더를 만들 수 없습니다.\r\n") + root);
  return false;
}

}  // namespace loftwing::upload

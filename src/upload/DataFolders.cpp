#include "upload/DataFolders.h"

#include "platform/Config.h"

namespace loftwing::upload {

QString DataRootFolder() { return platform::DataRoot(); }

QString DataFolder() { return DataRootFolder() + QStringLiteral("/도로명주소"); }

QString UploadFolderPath() { return DataFolder() + QStringLiteral("/upload"); }

}  // namespace loftwing::upload

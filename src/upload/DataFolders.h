#pragma once

#include <QString>

namespace loftwing::upload {

// The fixed local folders under the data root:
//   <root>                      created at load when missing
//   <root>/도로명주소            the data folder that the folder button opens
//   <root>/도로명주소/upload     the upload folder with the dbPost_*.zip archives
QString DataRootFolder();
QString DataFolder();
QString UploadFolderPath();

}  // namespace loftwing::upload

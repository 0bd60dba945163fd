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

// Creates the data root when nothing of that name exists, as the window does when it opens
// and `loftwing publish` before its run. False, after a message box naming the folder, when
// it cannot be made.
bool MakeDataRoot();

}  // namespace loftwing::upload

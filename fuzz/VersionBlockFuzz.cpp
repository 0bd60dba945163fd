// libFuzzer target: the version-block reader on arbitrary files, and the entry reader on
// whatever block it returns (or on the input taken as a block). Neither may crash, hang
// or read outside its input.
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/VersionBlock.h"
#include "update/modFile.h"

namespace {
QByteArrayView view(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Failure messages are part of the entry reader's normal answers; keep them quiet.
  loftwing::platform::SetMessageBoxPresenter([](const loftwing::platform::MessageBoxCall&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> block = loftwing::platform::ExtractVersionBlock(data, size);
  if (block.size() > size || block.size() > loftwing::platform::kMaxVersionBlockSize) std::abort();
  (void)loftwing::platform::FixedFileVersion(block);
  if (!block.empty()) (void)loftwing::VersionInfoFromBlock(view(block));

  const std::vector<unsigned char> raw(data, data + size);
  (void)loftwing::platform::FixedFileVersion(raw);
  if (loftwing::VersionInfoFromBlock(view(raw)).size() != 13) std::abort();
  return 0;
}

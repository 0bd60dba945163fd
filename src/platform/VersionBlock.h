#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace loftwing::platform {

// The raw version block (VS_VERSIONINFO) of an executable, as the Windows version service
// hands it out: from a PE file's RT_VERSION resource, or from the ELF section
// ".loftwing_version" that Loftwing's own programs carry. Every offset and count read from
// the file is checked against the file and against the structure it lies in, so a
// truncated or hostile file gives the empty result, never a crash or an endless loop.
// Empty when the file cannot be read or has no version block.
std::vector<unsigned char> ReadVersionBlock(const std::string& path);

// The section that carries the block in an ELF file.
inline constexpr char kVersionSectionName[] = ".loftwing_version";

// Blocks larger than this are not believed (a real one is far below 64 KiB).
inline constexpr std::size_t kMaxVersionBlockSize = 1 << 20;

// The same over any byte source: `read(offset, length, out)` fills `out` and is true only
// when all `length` bytes exist. Used for files and, by the fuzz target, for memory.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t length, unsigned char* out)>;
std::vector<unsigned char> ExtractVersionBlock(const ReadAt& read, std::uint64_t size);
std::vector<unsigned char> ExtractVersionBlock(const unsigned char* data, std::size_t size);

// The numbers of the fixed part of a block (VS_FIXEDFILEINFO), or nothing when the block
// has none.
struct FixedVersion {
  std::uint16_t major = 0, minor = 0, build = 0, revision = 0;
};
std::optional<FixedVersion> FixedFileVersion(const std::vector<unsigned char>& block);

}  // namespace loftwing::platform

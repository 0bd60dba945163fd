/*
 * Finds the raw version block inside an executable through a bounded byte source.
 * ExtractVersionBlock wraps the source in a Reader and checks the first four bytes for "MZ" or the
 * ELF magic. It then hands the Reader to PeImage, which maps the section table and walks the
 * three-level resource tree, or to elfVersionBlock, which scans section headers for the named
 * section. Failures along either path return an empty vector rather than an error. The memory and
 * file overloads only build a ReadAt for the same entry point, and FixedFileVersion reads four
 * numbers from a block either path returned.
 */
#include "platform/VersionBlock.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace loftwing::platform {

namespace {

// Reads little-endian numbers through the byte source; every read is bounded by it.
class Reader {
 public:
  // Holds a reference to the ReadAt, so a Reader must not outlive the function object it was
  // given; size_ bounds every read made through it.
  Reader(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

  std::uint64_t size() const { return size_; }

  bool bytes(std::uint64_t offset, std::size_t length, unsigned char* out) const {
    // Written as a subtraction rather than offset + length > size_, so a huge offset or length
    // cannot wrap around; e.g. size 100, offset 98, length 4: 4 > 2, refused.
    if (offset > size_ || length > size_ - offset) return false;
    return read_(offset, length, out);
  }
  std::optional<std::uint16_t> u16(std::uint64_t offset) const {
    unsigned char b[2];
    if (!bytes(offset, 2, b)) return std::nullopt;
    // Little-endian: byte 0 is the low byte, so the bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const {
    unsigned char b[4];
    if (!bytes(offset, 4, b)) return std::nullopt;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::optional<std::uint64_t> u64(std::uint64_t offset) const {
    const auto lo = u32(offset);
    // Near 2^64, offset + 4 can wrap to a small number, but such an offset already fails lo's own
    // check, so a wrapped hi is never used.
    const auto hi = u32(offset + 4);
    if (!lo || !hi) return std::nullopt;
    return (static_cast<std::uint64_t>(*hi) << 32) | *lo;
  }
  std::vector<unsigned char> block(std::uint64_t offset, std::uint64_t length) const {
    // An empty vector doubles as the failure result, so a zero length and any length above
    // kMaxVersionBlockSize give it before anything is allocated.
    if (length == 0 || length > kMaxVersionBlockSize) return {};
    std::vector<unsigned char> out(static_cast<std::size_t>(length));
    if (!bytes(offset, out.size(), out.data())) return {};
    return out;
  }

 private:
  const ReadAt& read_;
  std::uint64_t size_;
};

// ---- PE ------------------------------------------------------------------------------

struct Section {
  // The four fields of a 40-byte section header that mapping an RVA to a file offset needs.
  std::uint32_t virtualAddress = 0, virtualSize = 0, rawSize = 0, rawOffset = 0;
};

// The RT_VERSION resource type id.
constexpr std::uint32_t kRtVersion = 16;
// High bit of an entry's target: set when it leads to another directory rather than to a data
// entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
// High bit of an entry's name: set when the entry is named by a string instead of a number.
constexpr std::uint32_t kNamedEntry = 0x80000000u;

class PeImage {
 public:
  explicit PeImage(const Reader& r) : r_(r) {}

  std::vector<unsigned char> versionBlock() {
    // The DOS header's field at 0x3C gives the file offset of the PE signature.
    const auto peOffset = r_.u32(0x3C);
    if (!peOffset) return {};
    unsigned char signature[4];
    if (!r_.bytes(*peOffset, 4, signature) || std::memcmp(signature, "PE\0\0", 4) != 0) return {};
    // The COFF header follows the 4-byte signature: section count at +2, optional-header size at
    // +16, and the optional header itself starts 20 bytes in.
    const std::uint64_t coff = static_cast<std::uint64_t>(*peOffset) + 4;
    const auto sectionCount = r_.u16(coff + 2);
    const auto optionalSize = r_.u16(coff + 16);
    if (!sectionCount || !optionalSize) return {};
    const std::uint64_t optional = coff + 20;
    const auto magic = r_.u16(optional);
    if (!magic) return {};
    std::uint64_t countAt = 0;
    // 0x10B marks a PE32 optional header with its data-directory count at 92; 0x20B marks PE32+,
    // whose wider fields put the count at 108.
    if (*magic == 0x10B) {
      countAt = 92;
    } else if (*magic == 0x20B) {
      countAt = 108;
    } else {
      return {};
    }
    const auto directoryCount = r_.u32(optional + countAt);
    // The resource directory is entry 2 of the data directories, 8 bytes each.
    const std::uint64_t resourceEntry = countAt + 4 + 2 * 8;
    // The resource entry sits at countAt + 20, e.g. 112 for PE32; the count must reach 3 and all 8
    // bytes must lie within the optional header's declared size.
    if (!directoryCount || *directoryCount < 3 || resourceEntry + 8 > *optionalSize) return {};
    const auto resourceRva = r_.u32(optional + resourceEntry);
    const auto resourceSize = r_.u32(optional + resourceEntry + 4);
    // An RVA or size of zero means the image carries no resources.
    if (!resourceRva || !resourceSize || *resourceRva == 0 || *resourceSize == 0) return {};

    // The section table starts right after the declared optional-header size; the loop runs at
    // most 65535 times and stops at the first header that lies outside the file.
    const std::uint64_t table = optional + *optionalSize;
    for (std::uint32_t i = 0; i < *sectionCount; ++i) {
      const std::uint64_t at = table + std::uint64_t{i} * 40;
      const auto virtualSize = r_.u32(at + 8);
      const auto virtualAddress = r_.u32(at + 12);
      const auto rawSize = r_.u32(at + 16);
      const auto rawOffset = r_.u32(at + 20);
      if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) return {};
      sections_.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }

    // The resource tree lies within one section, from its start for resourceSize bytes.
    const auto rootOffset = fileOffset(*resourceRva, 16);
    if (!rootOffset) return {};
    // root_ is a file offset; the 16 passed to fileOffset demands that at least the root
    // directory's header lies in raw data.
    root_ = *rootOffset;
    // Offsets inside the tree are relative to root_ and must stay below rootLimit_, the smaller of
    // the declared size and the raw bytes the section really holds from that RVA on.
    rootLimit_ = std::min<std::uint64_t>(*resourceSize, available(*resourceRva));

    // Type level: RT_VERSION; name level: the first (VS_VERSION_INFO is 1 by convention,
    // and it is taken when present); language level: the first.
    const auto names = child(0, [](std::uint32_t id) { return id == kRtVersion; }, true);
    if (!names) return {};
    auto languages = child(*names, [](std::uint32_t id) { return id == 1; }, true);
    // When no name id 1 exists, the first entry of any id or name is taken.
    if (!languages) languages = child(*names, [](std::uint32_t) { return true; }, true);
    if (!languages) return {};
    const auto data = child(*languages, [](std::uint32_t) { return true; }, false);
    // A data entry is 16 bytes (RVA, size, code page, reserved), so all 16 must lie inside the
    // tree.
    if (!data || *data > rootLimit_ || rootLimit_ - *data < 16) return {};
    const auto dataRva = r_.u32(root_ + *data);
    const auto dataSize = r_.u32(root_ + *data + 4);
    if (!dataRva || !dataSize || *dataSize == 0 || *dataSize > kMaxVersionBlockSize) return {};
    // The data RVA is an image address, not relative to the tree, so it is mapped through the
    // sections again and the whole block must fit one section's raw data.
    const auto dataOffset = fileOffset(*dataRva, *dataSize);
    if (!dataOffset) return {};
    return r_.block(*dataOffset, *dataSize);
  }

 private:
  // Bytes of raw data that the section holding `rva` has from `rva` on, 0 when none.
  std::uint64_t available(std::uint32_t rva) const {
    // When sections overlap, the first in table order that holds the RVA in its raw data wins.
    for (const Section& s : sections_) {
      if (rva < s.virtualAddress) continue;
      const std::uint64_t into = rva - s.virtualAddress;
      const std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
      // E.g. a section at 0x1000 with raw size 0x200 and rva 0x1080 gives 0x180; an RVA past the
      // raw data gives nothing from that section.
      if (into < extent && into < s.rawSize) return s.rawSize - into;
    }
    return 0;
  }

  // The file offset of `length` bytes at `rva`, when they all lie in one section's raw data.
  std::optional<std::uint64_t> fileOffset(std::uint32_t rva, std::uint64_t length) const {
    for (const Section& s : sections_) {
      if (rva < s.virtualAddress) continue;
      const std::uint64_t into = rva - s.virtualAddress;
      // Uses a subtraction so rva plus length cannot overflow; a section that holds only part of
      // the bytes is skipped in favour of a later one.
      if (into >= s.rawSize || length > s.rawSize - into) continue;
      return std::uint64_t{s.rawOffset} + into;
    }
    return std::nullopt;
  }

  // In the resource directory at `directory` (relative to the tree's root), the offset of
  // the first entry whose numeric id `wanted` accepts. `subdirectory` says whether that
  // entry must lead to another directory or to a data entry.
  template <typename Wanted>
  std::optional<std::uint64_t> child(std::uint64_t directory, Wanted wanted, bool subdirectory) const {
    // The directory's 16-byte header must lie inside the tree; its counts of named and numbered
    // entries sit at +12 and +14.
    if (directory > rootLimit_ || rootLimit_ - directory < 16) return std::nullopt;
    const auto named = r_.u16(root_ + directory + 12);
    const auto ids = r_.u16(root_ + directory + 14);
    if (!named || !ids) return std::nullopt;
    const std::uint64_t count = std::uint64_t{*named} + *ids;
    // Caps the entry count by the room left after the header at 8 bytes per entry, so no entry is
    // read past rootLimit_; e.g. 40 bytes left allow 5 entries.
    if (count > (rootLimit_ - directory - 16) / 8) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t entry = root_ + directory + 16 + i * 8;
      const auto name = r_.u32(entry);
      const auto target = r_.u32(entry + 4);
      if (!name || !target) return std::nullopt;
      // Named entries match only a wanted-anything level.
      const bool isNamed = (*name & kNamedEntry) != 0;
      // Named entries are tested with the id 0xFFFFFFFF, which the RT_VERSION and id-1 lambdas
      // refuse and the accept-anything lambdas take.
      if (isNamed ? !wanted(0xFFFFFFFFu) : !wanted(*name)) continue;
      // An entry with the right id but the wrong kind is skipped rather than failing, so a later
      // entry may still match.
      if (((*target & kSubdirectory) != 0) != subdirectory) continue;
      // Exactly three levels are walked, one child each, so even a tree whose entries
      // point back at themselves cannot make this loop.
      return std::uint64_t{*target & ~kSubdirectory};
    }
    return std::nullopt;
  }

  // A reference: the PeImage must not outlive the Reader it was built on.
  const Reader& r_;
  // Filled by versionBlock; available and fileOffset search it, so they give results only after
  // the section table has been read.
  std::vector<Section> sections_;
  std::uint64_t root_ = 0;
  // Length of the resource tree in bytes from root_; 0 until versionBlock sets it, which makes
  // child refuse every directory.
  std::uint64_t rootLimit_ = 0;
};

// ---- ELF -----------------------------------------------------------------------------

std::vector<unsigned char> elfVersionBlock(const Reader& r) {
  unsigned char ident[16];
  if (!r.bytes(0, 16, ident)) return {};
  // ident[4] is the class (1 for 32-bit, 2 for 64-bit) and ident[5] the data encoding (1 for
  // little-endian).
  const bool is64 = ident[4] == 2;
  if ((ident[4] != 1 && !is64) || ident[5] != 1) return {};  // little-endian only

  std::optional<std::uint64_t> shoff;
  std::optional<std::uint16_t> entsize, count, strndx;
  if (is64) {
    // ELF64 keeps the section header offset, entry size, count and name-table index at 0x28, 0x3A,
    // 0x3C and 0x3E; ELF32 keeps them at 0x20, 0x2E, 0x30 and 0x32.
    shoff = r.u64(0x28);
    entsize = r.u16(0x3A);
    count = r.u16(0x3C);
    strndx = r.u16(0x3E);
  } else {
    const auto off32 = r.u32(0x20);
    if (off32) shoff = *off32;
    entsize = r.u16(0x2E);
    count = r.u16(0x30);
    strndx = r.u16(0x32);
  }
  // A section header offset of zero means the file has no section headers.
  if (!shoff || !entsize || !count || !strndx || *shoff == 0) return {};
  // An entry smaller than the standard header (64 or 40 bytes) would make the fields read below
  // overlap the next entry.
  if (*entsize < (is64 ? 64u : 40u)) return {};

  struct Header {
    std::uint32_t name = 0, type = 0, link = 0;
    std::uint64_t offset = 0, size = 0;
  };
  // Reads go through the Reader, so a header lying past the end of the file gives nullopt instead
  // of garbage.
  auto header = [&](std::uint64_t index) -> std::optional<Header> {
    const std::uint64_t at = *shoff + index * *entsize;
    Header h;
    const auto name = r.u32(at);
    const auto type = r.u32(at + 4);
    if (!name || !type) return std::nullopt;
    h.name = *name;
    h.type = *type;
    if (is64) {
      const auto offset = r.u64(at + 0x18);
      const auto size = r.u64(at + 0x20);
      const auto link = r.u32(at + 0x28);
      if (!offset || !size || !link) return std::nullopt;
      h.offset = *offset, h.size = *size, h.link = *link;
    } else {
      const auto offset = r.u32(at + 0x10);
      const auto size = r.u32(at + 0x14);
      const auto link = r.u32(at + 0x18);
      if (!offset || !size || !link) return std::nullopt;
      h.offset = *offset, h.size = *size, h.link = *link;
    }
    return h;
  };

  // Files with very many sections keep the real count and string-table index in the
  // first section header.
  std::uint64_t sectionCount = *count;
  std::uint64_t namesIndex = *strndx;
  // E.g. a count of 0 with header 0's size field 70000 gives 70000 sections, and an index of
  // 0xFFFF takes header 0's link field instead.
  if (sectionCount == 0 || namesIndex == 0xFFFF) {
    const auto first = header(0);
    if (!first) return {};
    if (sectionCount == 0) sectionCount = first->size;
    if (namesIndex == 0xFFFF) namesIndex = first->link;
  }
  // Every header must lie in the file, which bounds the loop below by the file's size.
  if (sectionCount == 0 || namesIndex >= sectionCount) return {};
  // Divides rather than multiplies, so sectionCount * entsize cannot overflow; e.g. a 4096-byte
  // file with headers at 1024 and entsize 64 allows at most 48 headers.
  if (*shoff > r.size() || sectionCount > (r.size() - *shoff) / *entsize) return {};
  const auto names = header(namesIndex);
  // A name table of type 8 has no bytes in the file to compare names against.
  if (!names || names->type == 8 /* no bits */) return {};

  // sizeof counts the array's zero, so the comparison matches the whole name and not a longer one
  // that starts with it.
  constexpr std::size_t wantedLength = sizeof kVersionSectionName;  // with its zero
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const auto h = header(i);
    if (!h) return {};
    // The name's offset must leave room for the full name inside the name table; unusable names
    // are skipped, not fatal.
    if (h->name >= names->size || names->size - h->name < wantedLength) continue;
    unsigned char name[wantedLength];
    if (!r.bytes(names->offset + h->name, wantedLength, name)) continue;
    if (std::memcmp(name, kVersionSectionName, wantedLength) != 0) continue;
    // The first section with the wanted name decides: if it holds no file bytes, the search ends
    // empty instead of looking further.
    if (h->type == 8) return {};
    // block refuses a size of 0 or above kMaxVersionBlockSize and any range past the end of the
    // file.
    return r.block(h->offset, h->size);
  }
  return {};
}

}  // namespace

std::vector<unsigned char> ExtractVersionBlock(const ReadAt& read, std::uint64_t size) {
  const Reader r(read, size);
  unsigned char magic[4];
  // Only the first four bytes choose the format, so a file shorter than four bytes gives empty.
  if (!r.bytes(0, 4, magic)) return {};
  if (magic[0] == 'M' && magic[1] == 'Z') {
    PeImage image(r);
    return image.versionBlock();
  }
  // The literal is split because "\x7FELF" would be read as one long hex escape swallowing the E
  // and F.
  if (std::memcmp(magic, "\x7F" "ELF", 4) == 0) return elfVersionBlock(r);
  return {};
}

std::vector<unsigned char> ExtractVersionBlock(const unsigned char* data, std::size_t size) {
  // The lambda lives only for this call, so data must stay valid just until ExtractVersionBlock
  // returns.
  const ReadAt read = [data, size](std::uint64_t offset, std::size_t length, unsigned char* out) {
    if (offset > size || length > size - offset) return false;
    // memcpy is not called for a zero length, so a null data with size 0 never reaches it.
    if (length != 0) std::memcpy(out, data + offset, length);
    return true;
  };
  return ExtractVersionBlock(read, size);
}

std::vector<unsigned char> ReadVersionBlock(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  // tellg gives -1 on failure, and an empty file has nothing to find; both give empty.
  if (end <= 0) return {};
  const ReadAt read = [&file](std::uint64_t offset, std::size_t length, unsigned char* out) {
    // Clears the eof and fail flags a short read leaves behind; without this every later seek and
    // read would fail.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
    // A read that runs past the end returns fewer bytes than asked, which makes the call false.
    return static_cast<std::size_t>(file.gcount()) == length;
  };
  return ExtractVersionBlock(read, static_cast<std::uint64_t>(end));
}

std::optional<FixedVersion> FixedFileVersion(const std::vector<unsigned char>& block) {
  // Header (6 bytes), "VS_VERSION_INFO" with its zero (32 bytes), padding to 40, then
  // the fixed part.
  constexpr std::size_t at = 40;
  // The 52-byte fixed part must fit after offset 40, so a block needs at least 92 bytes.
  if (block.size() < at + 52) return std::nullopt;
  auto u32 = [&](std::size_t offset) {
    return static_cast<std::uint32_t>(block[offset]) | (static_cast<std::uint32_t>(block[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(block[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(block[offset + 3]) << 24);
  };
  // The fixed part must begin with its signature word, the same value BuildVersionBlock writes.
  if (u32(at) != 0xFEEF04BD) return std::nullopt;
  // The file version is two words, each holding two 16-bit numbers with the first in the upper
  // half; e.g. ms 0x00010002 gives major 1 and minor 2.
  const std::uint32_t ms = u32(at + 8);
  const std::uint32_t ls = u32(at + 12);
  return FixedVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                      static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

}  // namespace loftwing::platform

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loftwing::platform {

// What goes into a version block (VS_VERSIONINFO): the fixed numbers, one string table
// and the translation. Loftwing's executables carry such a block (made at build time),
// and the tests build blocks of every shape with it.
struct VersionBlockLayout {
  std::array<std::uint16_t, 4> fileVersion{};     // major, minor, build, revision
  std::array<std::uint16_t, 4> productVersion{};
  std::u16string stringTableKey = u"041204B0";     // language and code page, hexadecimal
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // in this order
  std::uint32_t translation = 0x04B00412;          // low word language, high word code page
  bool withStringFileInfo = true;
  bool withVarFileInfo = true;
};

// The block as a Windows resource compiler lays it out: 16-bit little-endian lengths and
// type words, UTF-16 keys and values, every node aligned to 32 bits.
std::vector<unsigned char> BuildVersionBlock(const VersionBlockLayout& layout);

// The file version text Loftwing writes into its blocks: major, two-digit minor and
// four-digit revision ("1.00.0012").
std::u16string VersionText(unsigned major, unsigned minor, unsigned revision);

}  // namespace loftwing::platform

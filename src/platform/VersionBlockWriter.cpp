/*
 * Serialises a VersionBlockLayout into the nested node format that ExtractVersionBlock and
 * FixedFileVersion read back. Writer appends little-endian words to one growing vector; node
 * writes a header with placeholder lengths, then the key, the value and the children, and patches
 * both lengths once their sizes are known. Nodes nest by calling node from inside a children
 * callback. BuildVersionBlock drives one VS_VERSION_INFO root with the fixed part as its value and
 * the optional StringFileInfo and VarFileInfo subtrees as children, and VersionText formats a
 * dotted version as UTF-16.
 */
#include "platform/VersionBlockWriter.h"

#include <cstdio>

namespace loftwing::platform {

namespace {
class Writer {
 public:
  std::vector<unsigned char> bytes;

  void u16(std::uint16_t v) {
    bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v & 0xFFFF));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  // Appends UTF-16 code units and a terminating zero; e.g. u"ab" takes 6 bytes.
  void text(const std::u16string& s) {
    for (char16_t c : s) u16(static_cast<std::uint16_t>(c));
    u16(0);
  }
  // Pads with zeros to the next multiple of 4, counted from the start of the block.
  void align() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  void patch16(std::size_t at, std::size_t v) {
    bytes[at] = static_cast<unsigned char>(v & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  }

  // Writes one node: header, key, value, children. `value` writes the value and returns
  // the number to store as its value length.
  template <typename Value, typename Children>
  void node(const std::u16string& key, std::uint16_t type, Value&& value, Children&& children) {
    // Aligning before start is taken keeps the padding in front of a node out of that node's
    // length.
    align();
    const std::size_t start = bytes.size();
    u16(0);  // length, patched below
    u16(0);  // value length, patched below
    u16(type);
    text(key);
    align();
    // The unit is the callback's own: 52 bytes for the fixed part, 4 for Translation, but
    // characters including the zero for string values.
    const std::size_t valueLength = value();
    patch16(start + 2, valueLength);
    children();
    // The total covers header, key, value and every child with their padding, but not padding that
    // follows the last child.
    patch16(start, bytes.size() - start);
  }
};

std::uint32_t high(const std::array<std::uint16_t, 4>& v) {
  return (static_cast<std::uint32_t>(v[0]) << 16) | v[1];
}
std::uint32_t low(const std::array<std::uint16_t, 4>& v) {
  return (static_cast<std::uint32_t>(v[2]) << 16) | v[3];
}
}  // namespace

std::vector<unsigned char> BuildVersionBlock(const VersionBlockLayout& layout) {
  Writer w;
  auto none = [] { return std::size_t{0}; };
  w.node(u"VS_VERSION_INFO", 0,
         [&] {
           w.u32(0xFEEF04BD);  // signature
           w.u32(0x00010000);  // structure version
           w.u32(high(layout.fileVersion));
           w.u32(low(layout.fileVersion));
           w.u32(high(layout.productVersion));
           w.u32(low(layout.productVersion));
           w.u32(0x3F);        // flags mask
           w.u32(0);           // flags
           w.u32(0x00040004);  // 32-bit Windows
           w.u32(1);           // application
           w.u32(0);           // subtype
           w.u32(0);           // date
           w.u32(0);
           return std::size_t{52};
         },
         [&] {
           if (layout.withStringFileInfo) {
             w.node(u"StringFileInfo", 1, none, [&] {
               w.node(layout.stringTableKey, 1, none, [&] {
                 for (const auto& [key, value] : layout.strings) {
                   w.node(key, 1,
                          [&] {
                            w.text(value);
                            return value.size() + 1;
                          },
                          [] {});
                 }
               });
             });
           }
           if (layout.withVarFileInfo) {
             w.node(u"VarFileInfo", 1, none, [&] {
               w.node(u"Translation", 0,
                      [&] {
                        w.u32(layout.translation);
                        return std::size_t{4};
                      },
                      [] {});
             });
           }
         });
  return w.bytes;
}

std::u16string VersionText(unsigned major, unsigned minor, unsigned revision) {
  char buffer[48];
  // The zero padding makes 1, 0, 12 give "1.00.0012"; larger numbers widen a field instead of
  // being cut, and 48 bytes hold three 10-digit numbers.
  std::snprintf(buffer, sizeof buffer, "%u.%02u.%04u", major, minor, revision);
  std::u16string result;
  // The buffer holds only ASCII digits and dots, so widening each byte gives the same text in
  // UTF-16.
  for (const char* p = buffer; *p; ++p) result.push_back(static_cast<char16_t>(*p));
  return result;
}

}  // namespace loftwing::platform

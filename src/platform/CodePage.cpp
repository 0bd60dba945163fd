#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <stdexcept>

namespace loftwing::platform {

namespace {

// One iconv descriptor per direction and call; iconv_t carries shift state and is not
// safe to share between threads.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
int utf8SequenceLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// Runs the conversion over the whole input; on an unconvertible or invalid sequence,
// calls onBad(inputPosition) which returns how many input bytes to skip and appends its
// replacement to out.
template <typename OnBad>
QByteArray convert(iconv_t cd, QByteArrayView input, OnBad onBad) {
  QByteArray out;
  out.reserve(input.size() * 2 + 8);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = static_cast<size_t>(input.size());
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a truncated sequence at the end): replace and go on.
    const size_t skip = std::min(inLeft, static_cast<size_t>(onBad(in, inLeft, out)));
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

QByteArray ToAnsi(QStringView text) {
  if (text.isEmpty()) return {};
  const QByteArray utf8 = text.toUtf8();
  Iconv cd("CP949", "UTF-8");
  return convert(cd.get(), utf8, [](const char* at, size_t, QByteArray& out) {
    out.append('?');
    return utf8SequenceLength(static_cast<unsigned char>(*at));
  });
}

QString FromAnsi(QByteArrayView bytes) {
  if (bytes.isEmpty()) return {};
  Iconv cd("UTF-8", "CP949");
  const QByteArray utf8 = convert(cd.get(), bytes, [](const char*, size_t, QByteArray& out) {
    out.append("\xEF\xBF\xBD");  // U+FFFD
    return 1;
  });
  return QString::fromUtf8(utf8);
}

}  // namespace loftwing::platform

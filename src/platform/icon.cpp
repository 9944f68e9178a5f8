// Reads the 32-bit images of an .ico file: a directory of entries, each a bitmap header followed
// by bottom-up BGRA rows and a 1-bit mask that 32-bit images do not need.
#include <cstdint>

#include "platform/controls.h"
#include "platform/sysutils.h"

namespace {

// Little-endian whatever the host's byte order: the bytes 34 12 (hex) read as 0x1234. The caller
// checks that the bytes are there.
std::uint32_t Read16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t Read32(const unsigned char* p) {
  return Read16(p) | Read16(p + 2) << 16;
}

[[noreturn]] void Invalid() {
  throw Exception("Invalid icon");
}

}  // namespace

void TIcon::LoadFromIco(const unsigned char* data, std::size_t size, int wanted) {
  if (size < 6 || Read16(data) != 0 || Read16(data + 2) != 1) {
    Invalid();
  }
  const std::size_t count = Read16(data + 4);
  if (size < 6 + 16 * count) {
    Invalid();
  }
  // An entry's width byte is 0 for 256 pixels.
  const auto widthOf = [](const unsigned char* entry) { return entry[0] == 0 ? 256 : entry[0]; };
  // With a wanted width, the narrowest image at least that wide wins, otherwise the widest: from
  // 16, 48 and 64, wanting 32 picks 48 and wanting 128 picks 64. Equal widths keep the earlier
  // entry.
  const auto better = [&](const unsigned char* a, const unsigned char* b) {
    const bool aFits = wanted > 0 && widthOf(a) >= wanted;
    const bool bFits = wanted > 0 && widthOf(b) >= wanted;
    if (aFits != bFits) {
      return aFits;
    }
    return aFits ? widthOf(a) < widthOf(b) : widthOf(a) > widthOf(b);
  };
  const unsigned char* best = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* entry = data + 6 + 16 * i;
    if (Read16(entry + 6) == 32 && (best == nullptr || better(entry, best))) {
      best = entry;
    }
  }
  if (best == nullptr) {
    Invalid();
  }
  const std::size_t offset = Read32(best + 12);
  const std::size_t length = Read32(best + 8);
  // Testing offset first keeps size - offset from wrapping below zero. The 40 bytes cover the
  // header fields read next.
  if (offset > size || length > size - offset || length < 40) {
    Invalid();
  }
  const unsigned char* header = data + offset;
  const std::size_t width = Read32(header + 4);
  const std::size_t height = Read32(header + 8) / 2;  // image and mask
  const std::size_t headerSize = Read32(header);
  // The limits on width and height keep the pixel data to 256 KiB. They also refuse a top-down
  // bitmap, whose negative height reads as a huge unsigned number.
  if (width == 0 || height == 0 || width > 256 || height > 256 || Read16(header + 14) != 32 ||
      Read32(header + 16) != 0 || headerSize + 4 * width * height > length) {
    Invalid();
  }
  const unsigned char* rows = header + headerSize;
  std::vector<std::uint8_t> pixels(4 * width * height);
  for (std::size_t y = 0; y < height; ++y) {
    // The file's last row is the picture's top: with height 3, y = 0 reads row 2. The loop below
    // also swaps blue and red, giving RGBA.
    const unsigned char* src = rows + 4 * width * (height - 1 - y);
    std::uint8_t* dst = pixels.data() + 4 * width * y;
    for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  // The members change only once everything has been checked, so a failed load leaves the previous
  // image in place.
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  pixels_ = std::move(pixels);
}

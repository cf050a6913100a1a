/*
 * Builds bottom-up 24-bit BGR stills from YUY2 pictures, doubling the rows of half-height fields,
 * and turns them into bitmap files. SaveSnapshotBmp runs EncodeBmp and hands the bytes to
 * platform::ReplaceFile; SnapshotFileName only settles the name.
 */
#include "display/snapshot_image.h"

#include <cstring>

#include "display/yuy2_to_bgr.h"
#include "platform/little_endian.h"
#include "platform/safe_file.h"

namespace dvr {

// Width 5 gives 15 + 3 = 18, masked to 16; width 7 gives 21 + 3 = 24, already a multiple of 4.
int BmpRowStride(int width) { return (width * 3 + 3) & ~3; }

std::optional<BgrImage> MakeSnapshotImage(const std::uint8_t* yuy2, std::size_t bytes, int width, int height) {
  // The 4096 limits keep 12288-byte rows x 4096 rows, about 50 million bytes, inside the 32-bit
  // size fields of the bitmap head.
  if (!yuy2 || width <= 0 || height <= 0 || width % 2 != 0 || width > 4096 || height > 4096) return std::nullopt;
  if (bytes < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) return std::nullopt;
  const bool doubled = (width == 704 && height == 288) || (width == 640 && height == 240);
  BgrImage image;
  image.width = width;
  image.height = doubled ? height * 2 : height;
  image.rowStride = BmpRowStride(width);
  // Zero fill leaves the padding bytes at the end of each row zero.
  image.pixels.assign(static_cast<std::size_t>(image.rowStride) * static_cast<std::size_t>(image.height), 0);
  if (!doubled) {
    ConvertYuy2ToBgr24(yuy2, width, height, image.pixels.data(), image.rowStride, true);
    return image;
  }
  // Each field row becomes two adjacent image rows, the first picture row still on top.
  for (int row = 0; row < height; ++row) {
    // Field row r fills stored rows height - 1 - 2r and the one below it in memory; for 288 rows,
    // row 0 fills stored rows 575 and 574, row 287 fills 1 and 0.
    std::uint8_t* lower = image.pixels.data() + static_cast<std::size_t>(image.height - 1 - 2 * row) * image.rowStride;
    ConvertYuy2ToBgr24(yuy2 + static_cast<std::size_t>(row) * width * 2, width, 1, lower, image.rowStride, false);
    std::memcpy(lower - image.rowStride, lower, static_cast<std::size_t>(image.rowStride));
  }
  return image;
}

std::vector<std::uint8_t> EncodeBmp(const BgrImage& image) {
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(image.pixels.size());
  // Fields not written (reserved, compression, resolution, palette counts) stay zero.
  std::vector<std::uint8_t> out(54 + imageBytes, 0);
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreU32Le(p + 2, 54 + imageBytes);  // file size
  StoreU32Le(p + 10, 54);              // pixel offset
  StoreU32Le(p + 14, 40);              // BITMAPINFOHEADER size
  StoreU32Le(p + 18, static_cast<std::uint32_t>(image.width));
  StoreU32Le(p + 22, static_cast<std::uint32_t>(image.height));  // positive: bottom-up
  StoreU16Le(p + 26, 1);                                          // planes
  StoreU16Le(p + 28, 24);                                         // bits per pixel
  StoreU32Le(p + 34, imageBytes);                                 // image size; compression 0
  std::memcpy(p + 54, image.pixels.data(), imageBytes);
  return out;
}

std::filesystem::path SnapshotFileName(const std::filesystem::path& chosen) {
  std::string name = chosen.string();
  // A name shorter than four characters has no tail and always gains ".bmp".
  const std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
  std::string lower = tail;
  // Only ASCII letters are lowered, so "SHOT.BMP" is kept as it is.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower != ".bmp") name += ".bmp";
  return name;
}

std::optional<std::string> SaveSnapshotBmp(const std::filesystem::path& file, const BgrImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return "there is no picture to save";
  return platform::ReplaceFile(file, EncodeBmp(image));
}

}  // namespace dvr

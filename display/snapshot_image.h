// A still of a YUY2 picture as a 24-bit bottom-up BGR image, the layout of a bitmap file, and the
// bitmap file itself. Snapshots of the player (and of the viewer) and printing use one conversion,
// so what is saved or printed looks like what was shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dvr {

struct BgrImage {
  int width = 0;
  int height = 0;
  int rowStride = 0;                // bytes per row: width x 3 rounded up to a multiple of 4
  std::vector<std::uint8_t> pixels; // rows bottom-up (the picture's first row is the last row)
};

// Rows of width x 3 bytes padded to a multiple of 4, as bitmap files store them.
int BmpRowStride(int width);

// The still of a width x height YUY2 picture (rows 2 x width bytes). Pictures of 704 x 288 and
// 640 x 240 are half-height fields: each of their rows fills two image rows (576 and 480 in all).
// Nothing for a size that is not a picture (zero, odd width) or a buffer that is too short.
std::optional<BgrImage> MakeSnapshotImage(const std::uint8_t* yuy2, std::size_t bytes, int width, int height);

// The 54-byte head (file header and BITMAPINFOHEADER, 24 bits, no compression) and the image.
std::vector<std::uint8_t> EncodeBmp(const BgrImage& image);

// The name a snapshot is saved under: ".bmp" appended unless the chosen name already ends in it
// (in any case).
std::filesystem::path SnapshotFileName(const std::filesystem::path& chosen);

// Writes the bitmap file (replacing one of that name) through platform::ReplaceFile: a temporary
// file created exclusively (a link or a FIFO planted at its name is never opened) and a rename, so
// a failed write never leaves half a picture. Returns the reason on failure.
std::optional<std::string> SaveSnapshotBmp(const std::filesystem::path& file, const BgrImage& image);

}  // namespace dvr

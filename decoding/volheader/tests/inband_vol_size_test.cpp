/*
 * Checks the layer-header reader and the payload scan against headers built bit by bit.
 * LayerHeader turns a Layer description into bytes through BitWriter, writing each optional part
 * that shifts the size field or the data_partitioned flag. Each test reads its variants back with
 * ReadVolPictureSize, ReadVolLayer or ScanInbandLayers and compares size, flags or verdict. The
 * synthetic header is read back too, so both modules agree on one layout.
 */
#include "decoding/volheader/inband_vol_size.h"

#include <gtest/gtest.h>

#include <vector>

#include "decoding/volheader/synthetic_vol_header.h"

namespace dvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The optional parts of a layer header that move the size field.
struct Layer {
  // A non-zero verid writes the identifier flag, 4 bits of verid, then 3 bits of priority 1.
  int verid = 0;  // 0: no object layer identifier
  int aspect = 1;
  bool controlParameters = false;
  bool vbv = false;
  int shape = 0;
  int resolution = 30;
  bool fixedRate = false;
  int width = 352;
  int height = 288;
  // What follows the size: the fixed bits below, or (full) the header written on to
  // data_partitioned with the parts that move it.
  bool full = false;
  int sprite = 0;  // 1 static, 2 global motion (2 needs verid 2)
  bool not8Bit = false;
  bool intraMatrix = false, interMatrix = false;
  bool quarterSample = false;
  int complexityMethod = -1;  // -1: complexity estimation disabled
  bool dataPartitioned = false;
};

class BitWriter {
 public:
  // Writes the low `bits` bits of value, most significant first. A zero byte is appended at each
  // byte boundary, so unused trailing bits stay 0. Example: Put(5, 3) on an empty writer gives the
  // single byte 0xA0.
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int used_ = 0;
};

// A layer header up to and including the marker after the height, then the rest of a plain layer.
Bytes LayerHeader(const Layer& l) {
  BitWriter w;
  // 00 00 01 20, the layer start code with layer id 0; random_accessible_vol 0 and object type 1
  // follow.
  w.Put(0x120, 32);
  w.Put(0, 1);
  w.Put(1, 8);
  w.Put(l.verid != 0, 1);
  if (l.verid != 0) w.Put((static_cast<std::uint32_t>(l.verid) << 3) | 1, 7);
  w.Put(static_cast<std::uint32_t>(l.aspect), 4);
  // Only the 16 bits of par_width and par_height matter, not their values.
  if (l.aspect == 15) w.Put(0xABCD, 16);
  w.Put(l.controlParameters, 1);
  if (l.controlParameters) {
    w.Put(1, 2);
    w.Put(1, 1);
    w.Put(l.vbv, 1);
    if (l.vbv) {
      // Each 1-bit entry is a marker set to 1. The wider fields get 0x7FF cut to their width. The
      // entries make 79 bits in all.
      for (int bits : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1}) w.Put(bits == 1 ? 1 : 0x7FF, bits);
    }
  }
  w.Put(static_cast<std::uint32_t>(l.shape), 2);
  // The grayscale shape_extension, written so a verid 2 layer of shape 3 has its true layout.
  if (l.shape == 3 && l.verid > 1) w.Put(0, 4);
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.resolution), 16);
  w.Put(1, 1);
  w.Put(l.fixedRate, 1);
  if (l.fixedRate) {
    // Bits for fixed_vop_time_increment: the smallest count whose power of two reaches resolution,
    // at least 1. So 30 gives 5, 30000 gives 15, and 1 or 0 give 1.
    int bits = 1;
    while ((1 << bits) < l.resolution) ++bits;
    w.Put(1, bits);
  }
  // Only a rectangular layer carries a size; other shapes end here.
  if (l.shape == 0) {
    w.Put(1, 1);
    w.Put(static_cast<std::uint32_t>(l.width), 13);
    w.Put(1, 1);
    w.Put(static_cast<std::uint32_t>(l.height), 13);
    w.Put(1, 1);
  }
  if (!l.full) {
    w.Put(0x51, 7);  // progressive, OBMC off, no sprite, 8 bit, H.263 quantiser, ...
    return w.bytes();
  }
  // Without an identifier (verid 0) the version-1 syntax applies too, so sprite_enable is 1 bit.
  const bool v1 = l.verid <= 1;
  w.Put(0, 1);  // interlaced
  w.Put(1, 1);  // obmc_disable
  w.Put(static_cast<std::uint32_t>(l.sprite), v1 ? 1 : 2);
  // Four 13-bit sprite fields, each with its marker: 56 bits, written as two 28-bit runs.
  if (l.sprite == 1) w.Put(0x0FFFFFFF, 28), w.Put(0x0FFFFFFF, 28);
  // Warping points, accuracy and brightness change: 6 + 2 + 1 bits.
  if (l.sprite != 0) w.Put(0x1FF, 9);
  if (l.sprite == 1) w.Put(1, 1);
  w.Put(l.not8Bit, 1);
  if (l.not8Bit) w.Put(0x58, 8);
  w.Put(l.intraMatrix || l.interMatrix, 1);  // quant_type
  if (l.intraMatrix || l.interMatrix) {
    w.Put(l.intraMatrix, 1);
    // Values 16..79, none zero, so the reader reads all 64.
    if (l.intraMatrix) for (int i = 0; i < 64; ++i) w.Put(16 + i, 8);  // all 64 values
    w.Put(l.interMatrix, 1);
    // 0x11, 0x22, then the 0 at which the reader stops after three bytes.
    if (l.interMatrix) w.Put(0x112200, 24);  // two values, then the 0 that ends the list
  }
  if (!v1) w.Put(l.quarterSample, 1);
  w.Put(l.complexityMethod < 0, 1);
  if (l.complexityMethod >= 0) {
    w.Put(static_cast<std::uint32_t>(l.complexityMethod), 2);
    // Every flag is 0, so each set follows; the two markers are 0 as well, since the reader skips
    // them unchecked.
    for (int bits : {1, 6, 1, 4, 1, 1, 4, 1, 6, 1}) w.Put(bits == 1 ? 0 : 0x3F, bits);  // every set enabled
    if (l.complexityMethod == 1) w.Put(0, 1), w.Put(3, 2);
  }
  w.Put(1, 1);  // resync_marker_disable
  w.Put(l.dataPartitioned, 1);
  // Bits after the flag, so it is not the last bit of the payload.
  w.Put(0, 1);  // reversible VLC, or scalability
  w.Put(0, 7);
  return w.bytes();
}

TEST(InbandVolSize, SizeIsFoundBehindEveryOptionalPart) {
  struct Case {
    const char* what;
    Layer layer;
  };
  const Case cases[] = {
      {"plain", {}},
      {"object layer identifier", {.verid = 2}},
      {"extended pixel aspect ratio", {.aspect = 15}},
      {"control parameters", {.controlParameters = true}},
      {"VBV parameters", {.controlParameters = true, .vbv = true}},
      {"fixed rate, 30000 ticks", {.resolution = 30000, .fixedRate = true}},
      {"fixed rate, 1 tick", {.resolution = 1, .fixedRate = true}},
      {"fixed rate, 0 ticks", {.resolution = 0, .fixedRate = true}},
      {"everything", {.verid = 1, .aspect = 15, .controlParameters = true, .vbv = true, .resolution = 25,
                      .fixedRate = true, .width = 8000, .height = 7999}},
  };
  for (const Case& c : cases) {
    const Bytes header = LayerHeader(c.layer);
    const auto size = ReadVolPictureSize(header);
    ASSERT_TRUE(size.has_value()) << c.what;
    EXPECT_EQ(size->width, c.layer.width) << c.what;
    EXPECT_EQ(size->height, c.layer.height) << c.what;
  }
  // Our own header reads back as the size written into it.
  const auto synthetic = MakeSyntheticVolHeader(1920, 1080);
  // Bytes 0..3 are the video object start code; the reader needs the layer start code at offset 0.
  const auto size = ReadVolPictureSize(std::span(*synthetic).subspan(4));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 1920);
  EXPECT_EQ(size->height, 1080);
}

TEST(InbandVolSize, LayersWithoutAReadableSizeGiveNone) {
  // Shapes 1..3 are not rectangular, so no size is read.
  for (int shape : {1, 2, 3}) {
    EXPECT_FALSE(ReadVolPictureSize(LayerHeader({.verid = 2, .shape = shape})).has_value()) << "shape " << shape;
  }
  // Cut anywhere before the marker after the height; whole up to that marker.
  Layer vbv{.controlParameters = true, .vbv = true};
  const Bytes whole = LayerHeader(vbv);
  // The header runs 180 bits through the marker after the height, so it needs 23 whole bytes: 187
  // / 8.
  const std::size_t sizeEnd = (32 + 1 + 8 + 1 + 4 + 1 + 2 + 1 + 1 + 79 + 2 + 1 + 16 + 1 + 1 + 1 + 13 + 1 + 13 + 1 + 7) / 8;
  ASSERT_TRUE(ReadVolPictureSize({whole.data(), sizeEnd}).has_value());
  // Any shorter cut loses at least that final marker, so the reader runs past the end.
  for (std::size_t cut = 0; cut < sizeEnd; ++cut) {
    EXPECT_FALSE(ReadVolPictureSize({whole.data(), cut}).has_value()) << "cut at " << cut;
  }
  // The B6 start code is not in 20..2F, so it is not a layer.
  EXPECT_FALSE(ReadVolPictureSize(Bytes{0, 0, 1, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).has_value());
}

// Data partitioning, which xvidcore does not decode, is found behind every part of the header that
// moves its flag, and refuses the payload; the same headers without it pass.
TEST(InbandVolSize, DataPartitioningIsFoundAndRefused) {
  struct Case {
    const char* what;
    Layer layer;
  };
  const Case cases[] = {
      {"plain", {.full = true}},
      {"version 2", {.verid = 2, .full = true}},
      {"VBV, extended aspect", {.aspect = 15, .controlParameters = true, .vbv = true, .full = true}},
      {"static sprite", {.full = true, .sprite = 1}},
      {"global motion", {.verid = 2, .full = true, .sprite = 2}},
      {"not 8 bit", {.full = true, .not8Bit = true}},
      {"both matrices", {.full = true, .intraMatrix = true, .interMatrix = true}},
      {"quarter-sample", {.verid = 2, .full = true, .quarterSample = true}},
      {"complexity estimation", {.full = true, .complexityMethod = 0}},
      {"complexity estimation, version 2", {.verid = 2, .full = true, .complexityMethod = 1}},
  };
  for (const Case& c : cases) {
    Layer with = c.layer;
    with.dataPartitioned = true;
    const auto plain = ReadVolLayer(LayerHeader(c.layer));
    const auto partitioned = ReadVolLayer(LayerHeader(with));
    ASSERT_TRUE(plain && partitioned) << c.what;
    EXPECT_FALSE(plain->dataPartitioned) << c.what;
    EXPECT_TRUE(partitioned->dataPartitioned) << c.what;
    EXPECT_EQ(ScanInbandLayers(LayerHeader(c.layer)), InbandLayers::kAcceptable) << c.what;
    EXPECT_EQ(ScanInbandLayers(LayerHeader(with)), InbandLayers::kRefused) << c.what;
  }
  // Our own header ends before the flag: no partitioning.
  const auto synthetic = MakeSyntheticVolHeader(352, 288);
  // The layer code is found at byte 4. The 17 bytes end before data_partitioned, which reads as 0.
  EXPECT_EQ(ScanInbandLayers(*synthetic), InbandLayers::kAcceptable);
}

TEST(InbandVolSize, PayloadIsAcceptableOnlyWhenEveryLayerIs) {
  using enum InbandLayers;
  // A picture start code B6 followed by bytes with no further start code.
  const Bytes picture = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x00, 0x00, 0x12};
  const auto with = [&](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes good = LayerHeader({.width = 1920, .height = 1080});
  EXPECT_EQ(ScanInbandLayers(picture), kNone);
  EXPECT_EQ(ScanInbandLayers(Bytes{}), kNone);
  EXPECT_EQ(ScanInbandLayers(with({good, picture})), kAcceptable);
  // Two layers, both accepted.
  EXPECT_EQ(ScanInbandLayers(with({good, picture, good})), kAcceptable);
  struct Case {
    const char* what;
    Bytes payload;
  };
  const Case refused[] = {
      {"8000 x 8000", with({LayerHeader({.width = 8000, .height = 8000}), picture})},
      {"1922 x 1080", with({LayerHeader({.width = 1922, .height = 1080})})},
      {"1920 x 1082", with({LayerHeader({.width = 1920, .height = 1082})})},
      {"odd width", with({LayerHeader({.width = 351, .height = 288})})},
      {"zero height", with({LayerHeader({.width = 352, .height = 0})})},
      {"binary shape", with({LayerHeader({.shape = 1}), picture})},
      {"second layer refused", with({good, picture, LayerHeader({.width = 4096, .height = 16}), picture})},
      {"layer behind junk", with({Bytes{0x12, 0x00, 0x00}, LayerHeader({.width = 2048, .height = 1080})})},
      {"cut before the size", Bytes(good.begin(), good.begin() + 12)},
      {"start code at the very end", with({picture, Bytes{0, 0, 1, 0x2F}})},
  };
  for (const Case& c : refused) EXPECT_EQ(ScanInbandLayers(c.payload), kRefused) << c.what;
}

}  // namespace
}  // namespace dvr

// Hand-coded MPEG-4 streams for the decoder's tests: a bit writer, the headers of a layer with
// every field the tests vary, short VOP headers, and a test fixture holding an opened decoder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace dvr::mp4test::handcoded {

class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (fill_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> fill_);
      fill_ = (fill_ + 1) & 7;
    }
  }
  // The standard's stuffing: a 0 and then 1s up to the byte boundary (a whole byte when aligned).
  void Stuff() {
    Put(0, 1);
    while (fill_ != 0) Put(1, 1);
  }
  void StartCode(std::uint32_t code) {
    if (fill_) Stuff();
    Put(code, 32);
  }
  std::size_t Bytes() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& data() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int fill_ = 0;
};

struct Layer {
  int profile = 1, visualObjectType = 1, videoSignal = 0;
  int objectType = 1, verid = 1, aspect = 1, vbv = 0, shape = 0, resolution = 25;
  int fixedRate = 0, fixedIncrement = 1, width = 352, height = 288, interlaced = 0, obmcDisable = 1;
  int sprite = 0, not8Bit = 0, quantPrecision = 5, bitsPerPixel = 8, quantType = 0, loadIntra = 0, loadInter = 0;
  int quarter = 0, complexityDisable = 1, dataPartitioned = 0, newPrediction = 0, reducedResolution = 0;
};

// Visual object sequence, visual object, video object and layer headers. `layerEnd` receives the
// byte count up to the byte boundary after the layer's scalability bit.
inline Bytes Headers(const Layer& l, std::size_t* layerEnd = nullptr) {
  BitWriter w;
  w.StartCode(0x1B0);
  w.Put(static_cast<std::uint32_t>(l.profile), 8);
  w.StartCode(0x1B5);
  w.Put(0, 1);  // is_visual_object_identifier
  w.Put(static_cast<std::uint32_t>(l.visualObjectType), 4);
  w.Put(static_cast<std::uint32_t>(l.videoSignal), 1);
  w.StartCode(0x100);
  w.StartCode(0x120);
  w.Put(0, 1);
  w.Put(static_cast<std::uint32_t>(l.objectType), 8);
  w.Put(l.verid != 1, 1);
  if (l.verid != 1) {
    w.Put(static_cast<std::uint32_t>(l.verid), 4);
    w.Put(1, 3);
  }
  w.Put(static_cast<std::uint32_t>(l.aspect), 4);
  if (l.aspect == 15) w.Put(0x0B0A, 16);  // extended: par_width 11, par_height 10
  w.Put(1, 1);  // vol_control_parameters
  w.Put(1, 2);
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.vbv), 1);
  w.Put(static_cast<std::uint32_t>(l.shape), 2);
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.resolution), 16);
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.fixedRate), 1);
  if (l.fixedRate) w.Put(static_cast<std::uint32_t>(l.fixedIncrement), std::max(1, Log2Bin(l.resolution - 1)));
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.width), 13);
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.height), 13);
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(l.interlaced), 1);
  w.Put(static_cast<std::uint32_t>(l.obmcDisable), 1);
  w.Put(static_cast<std::uint32_t>(l.sprite), l.verid == 1 ? 1 : 2);
  if (l.sprite == 2) w.Put(0, 6 + 2 + 1);  // global motion: no warping points, accuracy, brightness
  w.Put(static_cast<std::uint32_t>(l.not8Bit), 1);
  if (l.not8Bit) {
    w.Put(static_cast<std::uint32_t>(l.quantPrecision), 4);
    w.Put(static_cast<std::uint32_t>(l.bitsPerPixel), 4);
  }
  w.Put(static_cast<std::uint32_t>(l.quantType), 1);
  if (l.quantType) {
    w.Put(static_cast<std::uint32_t>(l.loadIntra), 1);
    w.Put(static_cast<std::uint32_t>(l.loadInter), 1);
  }
  if (l.verid != 1) w.Put(static_cast<std::uint32_t>(l.quarter), 1);
  w.Put(static_cast<std::uint32_t>(l.complexityDisable), 1);
  w.Put(1, 1);  // resync_marker_disable
  w.Put(static_cast<std::uint32_t>(l.dataPartitioned), 1);
  if (l.verid != 1) {
    w.Put(static_cast<std::uint32_t>(l.newPrediction), 1);
    w.Put(static_cast<std::uint32_t>(l.reducedResolution), 1);
  }
  w.Put(0, 1);  // scalability
  if (layerEnd) *layerEnd = w.Bytes();
  w.Stuff();
  return w.data();
}

inline Bytes Vop(int type, int coded = 1) {
  BitWriter w;
  w.StartCode(0x1B6);
  w.Put(static_cast<std::uint32_t>(type), 2);
  w.Put(0, 1);  // modulo_time_base
  w.Put(1, 1);
  w.Put(3, 5);  // time increment, 5 bits for resolution 25
  w.Put(1, 1);
  w.Put(static_cast<std::uint32_t>(coded), 1);
  if (coded) {
    if (type == 1) w.Put(0, 1);
    w.Put(0, 3);
    w.Put(4, 5);
    if (type != 0) w.Put(1, 3);
  }
  w.Stuff();
  return w.data();
}

class Mpeg4Headers : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDspTable(0);
    RegisterAllCodecs();
    context_ = DecoderCodecContext();
    ASSERT_EQ(OpenCodec(&context_), kCodecOk);
  }
  void TearDown() override { CloseCodec(&context_); }
  int Decode(const Bytes& b, int* used = nullptr) {
    int u = 0;
    picture_ = CodecPicture{};
    picture_.type = PictureType::NoConversion;
    return DecodeVideo(&context_, &picture_, used ? used : &u, b.data(), static_cast<int>(b.size()));
  }
  Mpeg4DecoderState* State() { return static_cast<Mpeg4DecoderState*>(context_.privData); }
  CodecContext context_{};
  CodecPicture picture_{};
};

}  // namespace dvr::mp4test::handcoded

// The player's MPEG-4 Part 2 decoder for layout-1234 recordings: xvidcore decodes (its headers,
// macroblocks and reference pictures, B, S and not-coded pictures included) and hands out the
// decoded picture as planar 4:2:0; the player's own output stage (xvid_output_stage.h) writes the
// YUY2 frame.
// Primed with the synthetic VOL header of the recording's size, low delay: each record's picture is
// shown with that record. A stream with B-pictures is shown one reference picture late, and its
// last picture comes out at the end of the file (Drain).
#pragma once

#include <cstdint>
#include <vector>

#include "player/player_decoder.h"

namespace dvr {

class PlayerXvidDecoder final : public PlayerDecoder {
 public:
  PlayerXvidDecoder(int width, int height);
  ~PlayerXvidDecoder() override;

  // 0, or -1 ("xvid_failed failed" on stdout) when xvidcore gives no decoder or the size is refused.
  int Init() override;
  // Decodes the whole payload (a VOL header, pictures); the last picture is written at the size
  // of the stream's last VOL header (the synthetic one's until the stream brings its own). A
  // payload whose VOL header is refused (ScanInbandLayers) is not decoded, nor are the payloads
  // after it until a VOL header is accepted: nothing is written for them.
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) override;
  bool WritePicture(std::uint8_t* out) override;
  // A stream with B-pictures makes xvidcore hold its latest reference picture back until the next
  // one is decoded: at the end of the file that picture comes out here, once.
  bool Drain(std::uint8_t* out) override;
  // A stream with B-pictures makes xvidcore hand its held-back reference picture out with the next
  // picture decoded: the old place's picture is flushed out unwritten, so the new place shows none.
  void Restart() override;
  int Close() override;
  std::string Failure() const override { return "the MPEG-4 (XviD) decoder does not start"; }

  // The picture size the stream's headers set.
  int streamWidth() const { return streamWidth_; }
  int streamHeight() const { return streamHeight_; }

 private:
  // One xvidcore call on `length` bytes at `data` (a negative length: the picture held back).
  int DecodeStep(const std::uint8_t* data, int length, std::uint8_t* out, int* type);
  void PreparePlanes();

  void* handle_ = nullptr;
  int width_;
  int height_;
  int streamWidth_ = 0;
  int streamHeight_ = 0;
  bool shown_ = false;
  bool held_ = false;  // the planes hold the latest picture
  bool layerRefused_ = false;  // the stream's last in-band VOL header was refused
  std::vector<std::uint8_t> padded_;
  // The decoded picture, planar 4:2:0, as the output stage reads it.
  std::vector<std::uint8_t> luma_, chromaU_, chromaV_;
  int yStride_ = 0;
  int uvStride_ = 0;
};

}  // namespace dvr

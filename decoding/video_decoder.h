// The players of the viewer obtain their XviD, codec-library and compact decoders through one
// registry and talk to each of them through this interface: open once, then one compressed frame at
// a time into the caller's Yuy2Frame buffer.
#pragma once

#include <cstdint>

namespace dvr {

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // Prepares the decoder; false when it cannot run (the registry then discards it).
  virtual bool Open() { return true; }

  // Decodes one record's payload (`length` bytes) into `out`, a Yuy2Frame of the size the decoder was
  // made for (2 x width x height bytes, stride 2 x width). A payload that does not decode leaves
  // `out` as it was. The result is the decoder's own status; nobody has to read it.
  virtual int Decode(const std::uint8_t* /*data*/, std::uint8_t* /*out*/, int /*length*/) { return 0; }

  // The stream ended: writes the next picture the decoder still holds back into `out` (pictures
  // come out in display order, one per call) and returns true; false when none is left. Decoders
  // that show each picture with its own payload hold none.
  virtual bool Drain(std::uint8_t* /*out*/) { return false; }

 protected:
  VideoDecoder() = default;
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;
};

}  // namespace dvr

// Test support of the MPEG-4 decoder: streams from libavcodec's mpeg4 encoder at run time, the
// same streams decoded by libavcodec's own decoder, and the library's decoder driven the way its
// callers drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoding/mp4codec/codec_types.h"

namespace dvr::mp4test {

using Bytes = std::vector<std::uint8_t>;

struct EncodeOptions {
  int width = 352;
  int height = 288;
  int count = 12;
  int quantiser = 3;        // fixed quantiser
  int keyInterval = 12;     // gop size
  int speed = 1;            // picture motion per frame scale
  bool fourVectors = false; // the encoder's +mv4
  bool globalHeader = false;  // VOL only in the encoder's extradata
  std::string extraOptions;   // more encoder options, "key=value:key=value"
  std::string encoder = "mpeg4";  // libavcodec's encoder by name ("mpeg4", "libxvid")
  int aspectWidth = 0, aspectHeight = 0;  // the pixel aspect ratio to declare; 0: none
  bool fixedQuantiser = true;  // false: rate control at bitRate
  int bitRate = 400000;
  // Picture `index` (planes tightly packed); empty: TestPicture at `speed`.
  std::function<void(int index, std::vector<std::uint8_t>& y, std::vector<std::uint8_t>& u,
                     std::vector<std::uint8_t>& v)>
      source = nullptr;
};

struct Stream {
  int width = 0, height = 0;
  std::vector<Bytes> packets;  // one coded picture each (with the stream headers before key pictures)
  Bytes extradata;
  std::string error;
};

// A deterministic moving picture: textured noise panning with speed-dependent motion, bands of
// colour and a bright block moving against the pan.
void TestPicture(int width, int height, int index, int speed, Bytes& y, Bytes& u, Bytes& v);

// A landscape of broad smooth hills (a 64-sample lattice) with finer texture (8 samples), seen
// through a window at (panX, panY): motion searches follow it over hundreds of samples a picture.
void PanningPicture(int width, int height, int panX, int panY, Bytes& y, Bytes& u, Bytes& v);

Stream EncodeMpeg4(const EncodeOptions& options);

struct Planar {
  int width = 0, height = 0;
  Bytes y, u, v;  // tightly packed
};

// libavcodec's decode, one picture per packet. Strict: as `ffmpeg -err_detect explode`, a damaged
// picture is not put out, and `messages` receives what the decoder warned of.
std::vector<Planar> ReferenceDecode(const Stream& stream, bool strict = false, std::string* messages = nullptr);

// The codec library's decoder, fed as Mp4CodecLibDecoder feeds it: headers-only calls are
// followed by the rest of the payload.
class LibraryDecoder {
 public:
  explicit LibraryDecoder(CodecContext context = DecoderCodecContext());
  ~LibraryDecoder();
  LibraryDecoder(const LibraryDecoder&) = delete;
  LibraryDecoder& operator=(const LibraryDecoder&) = delete;
  bool opened() const { return opened_; }
  // The last result of DecodeVideo for this payload (0 picture, < 0 error, > 0 headers only);
  // `out` receives the picture when the result is 0.
  int Decode(const Bytes& payload, Planar* out);
  int Decode(const std::uint8_t* data, int size, Planar* out);
  CodecContext& context() { return context_; }

 private:
  CodecContext context_;
  bool opened_ = false;
};

double PsnrDb(const Planar& a, const Planar& b);
// The lowest of the three planes' PSNRs.
double WorstPlanePsnrDb(const Planar& a, const Planar& b);
int MaxDifference(const Planar& a, const Planar& b);

}  // namespace dvr::mp4test

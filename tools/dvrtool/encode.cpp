// dvrtool encode OUT: a single-stream recording (key index) whose pictures come from the codec
// library's MPEG-4 encoder: the fixtures' moving test pattern, or the pictures of a raw I420 file
// (--input). Prints the pictures written and, with --psnr, the PSNR of the encoder's reconstruction
// against its source over all pictures (from the summed squared error of the three planes).
//
// The layout follows the tag: 12-byte record headers, whose 16-bit length holds a picture of at most
// 65,535 bytes, for every tag but 1234, 16-byte headers with 32-bit lengths for 1234. Without --tag
// the recording has tag 1, or tag 1234 when a picture came out larger than 65,535 bytes (D1 at the
// finest quantisers, 1080-line pictures): the players then decode it through their XviD decoder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_encoder.h"
#include "decoding/volheader/picture_size.h"
#include "tools/dvrtool/dvrtool_command.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/fixtures/synthetic_media.h"

namespace dvr::dvrtool {
namespace {

constexpr const char* kUsage =
    "usage: dvrtool encode OUT.dvr [--size WxH] [--frames N] [--q Q] [--tag T] [--input FILE.yuv] [--psnr]\n";

uint32_t StampAt(PackedDateTime start, uint32_t ms) {
  uint32_t secs = start.hour * 3600 + start.minute * 60 + start.second + ms / 1000;
  start.day += secs / 86400;
  secs %= 86400;
  start.hour = secs / 3600;
  start.minute = secs / 60 % 60;
  start.second = secs % 60;
  return start.Encode();
}

// The summed squared difference of two w x h planes.
uint64_t PlaneSquaredError(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int w, int h) {
  uint64_t sum = 0;
  for (int y = 0; y < h; ++y) {
    uint32_t row = 0;  // at most 1920 x 255^2, within 32 bits
    for (int x = 0; x < w; ++x) {
      const int d = int(a[y * aStride + x]) - int(b[y * bStride + x]);
      row += uint32_t(d * d);
    }
    sum += row;
  }
  return sum;
}

// The longest payload a record of the 12-byte layout holds.
constexpr std::size_t kShortRecordLimit = 0xFFFF;

}  // namespace

int RunEncode(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int width = 352, height = 288, frames = 50, q = 3;
  long tag = 1;
  bool tagGiven = false;
  const char* input = nullptr;
  bool psnr = false;
  for (int i = 2; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--size") == 0 && more) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) width = 0;
    } else if (std::strcmp(argv[i], "--frames") == 0 && more) {
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--q") == 0 && more) {
      q = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tag") == 0 && more) {
      tag = std::strtol(argv[++i], nullptr, 10);
      tagGiven = true;
    } else if (std::strcmp(argv[i], "--input") == 0 && more) {
      input = argv[++i];
    } else if (std::strcmp(argv[i], "--psnr") == 0) {
      psnr = true;
    } else {
      std::fprintf(stderr, "dvrtool: unexpected argument: %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (!IsAcceptablePictureSize(width, height)) {
    std::fprintf(stderr, "dvrtool: --size wants WxH, even sides up to 1920x1080 (the sizes the decoders take)\n");
    return 2;
  }
  if (frames <= 0 || frames > 100000) {
    std::fprintf(stderr, "dvrtool: --frames wants a count from 1 to 100000\n");
    return 2;
  }
  if (q < 1 || q > 31) {
    std::fprintf(stderr, "dvrtool: --q wants a quantiser from 1 to 31\n");
    return 2;
  }
  if (tag < 0 || tag > 0xFFFFFFFFL || tag == FORMAT_TAG_COMPACT) {
    std::fprintf(stderr, "dvrtool: --tag wants a format tag of an MPEG-4 recording (not 4321)\n");
    return 2;
  }
  // A given tag fixes the layout, and with it the largest picture; without one the layout waits for
  // the pictures.
  const std::size_t recordLimit = tagGiven && !IsV2Layout(uint32_t(tag)) ? kShortRecordLimit : kMaxRecordPayload;
  std::ifstream in;
  if (input) {
    in.open(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "dvrtool: %s: cannot open\n", input);
      return 1;
    }
  }

  CodecContext context{};
  context.bitRate = 0x200;
  context.frameRate = 25;
  context.width = width;
  context.height = height;
  context.startQuantiser = q;
  context.codecId = kMpeg4EncoderId;
  InitDspTable(0);
  RegisterAllCodecs();
  if (const int r = OpenCodec(&context); r < 0) {
    std::fprintf(stderr, "dvrtool: the encoder did not open (%d)\n", r);
    return 1;
  }
  struct Closer {
    CodecContext* c;
    ~Closer() { CloseCodec(c); }
  } closer{&context};

  fixtures::FixtureRecording rec;
  rec.head.width = uint32_t(width);
  rec.head.height = uint32_t(height);
  rec.head.streamId = 1;
  const PackedDateTime start{24, 5, 17, 10, 30, 0};
  // The output buffer is left uninitialised: only the pages a picture fills are ever touched.
  const std::unique_ptr<uint8_t[]> out(new uint8_t[recordLimit]);
  std::vector<bool> keys;
  std::size_t largest = 0;
  uint64_t sse = 0;
  int written = 0;
  const std::size_t lumaBytes = std::size_t(width) * height;
  fixtures::I420Picture pic;
  std::vector<uint8_t> raw(input ? lumaBytes * 3 / 2 : 0);  // one I420 picture of the input, reused
  for (int i = 0; i < frames; ++i) {
    const uint8_t* planes[3];
    if (input) {
      if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        break;  // the file's last whole picture was the last one
      planes[0] = raw.data();
      planes[1] = planes[0] + lumaBytes;
      planes[2] = planes[1] + lumaBytes / 4;
    } else {
      pic = fixtures::SyntheticPicture(width, height, i);
      planes[0] = pic.y.data();
      planes[1] = pic.u.data();
      planes[2] = pic.v.data();
    }
    CodecPicture source{};
    for (int k = 0; k < 3; ++k) source.planes[k] = const_cast<uint8_t*>(planes[k]);
    source.strides[0] = width;
    source.strides[1] = source.strides[2] = width / 2;
    source.type = PictureType::Planar;
    const int bytes = context.codec->encode(&context, out.get(), int(recordLimit), &source);
    if (bytes == kMpeg4EncoderOverflow && recordLimit == kShortRecordLimit) {
      std::fprintf(stderr,
                   "dvrtool: picture %d is larger than the 65,535 bytes a record of tag %ld holds (12-byte record "
                   "headers); leave out --tag to write it with 16-byte record headers (tag 1234), or raise --q\n",
                   i, tag);
      return 1;
    }
    if (bytes <= 0) {
      std::fprintf(stderr, "dvrtool: picture %d: %s (%d)\n", i,
                   bytes == kMpeg4EncoderOverflow ? "larger than a record holds" : "not encoded", bytes);
      return 1;
    }
    if (psnr) {
      const auto* recon = static_cast<const Mpeg4Picture*>(context.encoderPicture);
      for (int k = 0; k < 3; ++k)
        sse += PlaneSquaredError(recon->planes[k], recon->strides[k], planes[k], k ? width / 2 : width,
                                 k ? width / 2 : width, k ? height / 2 : height);
    }
    const uint32_t t = uint32_t(i * 40);
    fixtures::FixtureRecord r;
    r.header.time = t;
    r.header.dateTime = StampAt(start, t);
    r.header.length = uint32_t(bytes);
    r.payload.assign(out.get(), out.get() + bytes);
    rec.records.push_back(std::move(r));
    keys.push_back(source.strides[3] == 0);
    largest = std::max(largest, std::size_t(bytes));
    rec.head.duration = t;
    ++written;
  }
  if (written == 0) {
    std::fprintf(stderr, "dvrtool: %s: no whole %dx%d picture\n", input, width, height);
    return 1;
  }
  if (!tagGiven && largest > kShortRecordLimit) {
    tag = FORMAT_TAG_V2;
    std::fprintf(stderr,
                 "dvrtool: pictures of up to %zu bytes do not fit a 12-byte record header's 65,535: written with "
                 "16-byte record headers (tag 1234), which the players decode through their XviD decoder\n",
                 largest);
  }
  rec.head.tag = uint32_t(tag);
  const bool v2 = IsV2Layout(rec.head.tag);
  for (std::size_t i = 0; i < rec.records.size(); ++i) {
    DvrRecordHeader& h = rec.records[i].header;
    h.v2 = v2;
    h.flags = v2 ? uint8_t(RECORD_VIDEO | (keys[i] ? 0 : RECORD_NOT_KEY)) : uint8_t(keys[i] ? 0x00 : 0x10);
  }
  if (const DvrError e = fixtures::WriteRecordingFile(argv[1], rec); e != DvrError::None) {
    std::fprintf(stderr, "dvrtool: cannot write %s\n", argv[1]);
    return 1;
  }
  if (!psnr) {
    std::printf("pictures=%d\n", written);
    return 0;
  }
  const double mse = double(sse) / (double(written) * width * height * 1.5);
  std::printf("pictures=%d psnr=%.3f\n", written, mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0);
  return 0;
}

}  // namespace dvr::dvrtool

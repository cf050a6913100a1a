// dvrtool encode OUT: a single-stream recording (key index) whose pictures come from the codec
// library's MPEG-4 encoder: the fixtures' moving test pattern, or the pictures of a raw I420 file
// (--input). Prints the pictures written and, with --psnr, the PSNR against the source over all
// pictures (from the summed squared error of the three planes) of the pictures as the file players
// show them: the written file decoded by the decoder they choose for it, which the line names. For
// the codec library (tag 1) that is the encoder's own reconstruction; XviD (tag 1234) shows the
// same stream a little differently, most at the finest quantisers.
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
#include "decoding/probe/file_decoder_choice.h"
#include "decoding/video_decoder.h"
#include "decoding/volheader/picture_size.h"
#include "recording/dvr_file_reader.h"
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

// The pictures to encode, in order: those of a raw I420 file, or the moving test pattern. Rewound,
// it gives the same pictures again (to compare what a decoder shows with them).
class SourcePictures {
 public:
  SourcePictures(const char* input, int width, int height) : input_(input), width_(width), height_(height) {
    if (input_) {
      file_.open(input_, std::ios::binary);
      raw_.resize(std::size_t(width) * height * 3 / 2);
    }
  }
  bool opened() const { return !input_ || bool(file_); }
  void Rewind() {
    index_ = 0;
    if (input_) {
      file_.clear();
      file_.seekg(0);
    }
  }
  // The next picture's Y, U and V planes (strides width, width/2), or false after the last whole one.
  bool Next(const uint8_t* planes[3]) {
    const std::size_t lumaBytes = std::size_t(width_) * height_;
    if (input_) {
      if (!file_.read(reinterpret_cast<char*>(raw_.data()), std::streamsize(raw_.size()))) return false;
      planes[0] = raw_.data();
    } else {
      pattern_ = fixtures::SyntheticPicture(width_, height_, index_);
      planes[0] = pattern_.y.data();
    }
    planes[1] = input_ ? planes[0] + lumaBytes : pattern_.u.data();
    planes[2] = input_ ? planes[1] + lumaBytes / 4 : pattern_.v.data();
    ++index_;
    return true;
  }

 private:
  const char* input_;
  int width_, height_;
  int index_ = 0;
  std::ifstream file_;
  std::vector<uint8_t> raw_;  // one I420 picture of the input, reused
  fixtures::I420Picture pattern_;
};

// The summed squared difference of a YUY2 frame (stride 2 x width) and an I420 picture of the same
// size: luma of every row, chroma from the even rows (the decoders give both rows of a pair the
// same chroma bytes).
uint64_t SquaredError(const uint8_t* frame, const uint8_t* const planes[3], int width, int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame + std::size_t(2) * width * y;
    const uint8_t* luma = planes[0] + std::size_t(width) * y;
    const uint8_t* u = planes[1] + std::size_t(width / 2) * (y / 2);
    const uint8_t* v = planes[2] + std::size_t(width / 2) * (y / 2);
    uint32_t part = 0;  // at most 1920 x 1.5 x 255^2, within 32 bits
    for (int x = 0; x < width; ++x) {
      const int d = int(row[2 * x]) - int(luma[x]);
      part += uint32_t(d * d);
    }
    if (y % 2 == 0) {
      for (int j = 0; j < width / 2; ++j) {
        const int du = int(row[4 * j + 1]) - int(u[j]), dv = int(row[4 * j + 3]) - int(v[j]);
        part += uint32_t(du * du + dv * dv);
      }
    }
    sum += part;
  }
  return sum;
}

// The PSNR of the recording at `path` as the file players show it, picture by picture against
// `sources`, and the decoder that shows it. Each record shows what the decoder holds after it (the
// previous picture when it puts out none). False when that decoder cannot be made.
bool PsnrAsShown(const char* path, SourcePictures& sources, int width, int height, double* db, VideoCodec* choice) {
  DvrFileReader reader;
  if (reader.Open(path) != DvrError::None) return false;
  *choice = ChooseFileDecoder(reader);
  if (*choice != VideoCodec::kXvid && *choice != VideoCodec::kCodecLib) return false;
  const std::unique_ptr<VideoDecoder> decoder = OpenVideoDecoder(*choice, width, height);
  if (!decoder) return false;
  std::vector<uint8_t> frame(std::size_t(2) * width * height, 0), payload;
  sources.Rewind();
  uint64_t sse = 0;
  int pictures = 0;
  DvrRecordRead rec;
  const uint8_t* planes[3];
  while (reader.ReadRecord(rec, payload) == DvrError::None && sources.Next(planes)) {
    decoder->Decode(payload, frame.data());
    sse += SquaredError(frame.data(), planes, width, height);
    ++pictures;
  }
  const double mse = double(sse) / (double(pictures) * width * height * 1.5);
  *db = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
  return pictures > 0;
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
  SourcePictures sources(input, width, height);
  if (!sources.opened()) {
    std::fprintf(stderr, "dvrtool: %s: cannot open\n", input);
    return 1;
  }

  CodecContext context = Mpeg4EncoderContext(width, height, q);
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
  int written = 0;
  for (int i = 0; i < frames; ++i) {
    const uint8_t* planes[3];
    if (!sources.Next(planes)) break;  // the file's last whole picture was the last one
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
  double db = 0;
  VideoCodec shownBy = VideoCodec::kCodecLib;
  if (!PsnrAsShown(argv[1], sources, width, height, &db, &shownBy)) {
    std::fprintf(stderr, "dvrtool: %s: written, but not decoded by the %s decoder the players choose for it\n",
                 argv[1], VideoCodecName(shownBy));
    return 3;
  }
  std::printf("pictures=%d psnr=%.3f decoder=%s\n", written, db, VideoCodecName(shownBy));
  return 0;
}

}  // namespace dvr::dvrtool

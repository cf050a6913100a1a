/*
 * Generates synthetic YUV 4:2:0 test pictures from hashed smooth noise, encodes them into MPEG-4
 * packets through libavcodec, decodes streams with both libavcodec and the project's own codec
 * library, and scores how far two decoded pictures differ. Pictures come from TestPicture,
 * PanningPicture or a caller's source callback, and EncodeMpeg4 copies each one into an AVFrame
 * and collects every packet plus any extradata into a Stream. ReferenceDecode and LibraryDecoder
 * turn such a Stream into Planar pictures with tightly packed planes (stride equal to width), and
 * PsnrDb, WorstPlanePsnrDb and MaxDifference compare them. The one piece of shared state is
 * g_messages, which only the log callback reads, and only while a LogScope in ReferenceDecode is
 * alive; the libav log level is process-wide.
 */
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"

namespace dvr::mp4test {
namespace {

struct CodecDeleter {
  // Each free function takes a pointer to the pointer, so the deleter passes the address of its
  // by-value copy; the wrappers free on every early return.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::uint32_t Hash(std::uint32_t x) {
  // Mixes all 32 bits, so neighbouring lattice coordinates give unrelated values.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Smooth noise: bilinear between hashed lattice values 1 << shift samples apart.
int Texture(int x, int y, int shift = 3) {
  // Example with shift 3: step 8, and x = 19 gives lattice cell gx = 2 and offset fx = 3.
  const int step = 1 << shift, gx = x >> shift, gy = y >> shift, fx = x & (step - 1), fy = y & (step - 1);
  const auto at = [](int a, int b) {
    // Keeps the low 8 bits, so every lattice value lies in 0..255.
    return static_cast<int>(Hash(static_cast<std::uint32_t>(a * 7919 + b * 104729)) & 255);
  };
  const int top = at(gx, gy) * (step - fx) + at(gx + 1, gy) * fx;
  const int bottom = at(gx, gy + 1) * (step - fx) + at(gx + 1, gy + 1) * fx;
  // The weights add up to step * step, so shifting by 2 * shift keeps the result in 0..255. With
  // fx = fy = 0 it is exactly at(gx, gy).
  return (top * (step - fy) + bottom * fy) >> (2 * shift);
}

}  // namespace

void TestPicture(int width, int height, int index, int speed, Bytes& y, Bytes& u, Bytes& v) {
  // resize is enough for luma because the loop writes every sample, while chroma is preset to 128.
  y.resize(static_cast<std::size_t>(width) * height);
  u.assign(static_cast<std::size_t>(width / 2) * (height / 2), 128);
  v.assign(u.size(), 128);
  // Pan in quarter samples, so the encoder meets half-sample positions.
  const int panX = index * speed * 7 / 2, panY = index * speed * 5 / 4;
  // The 48-wide box slides left by 5 * speed per picture from width - 48 and wraps. max(1, ...)
  // keeps the modulo off zero when width is 48. Example: width 176, index 2, speed 1 gives 128 -
  // 10 = 118.
  const int boxX = (width - 48) - (index * speed * 5) % std::max(1, width - 48);
  const int boxY = height / 3 + static_cast<int>(20 * std::sin(index * 0.3));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // 40, plus three quarters of the texture (0..191), plus a horizontal ramp of 0..39.
      int value = 40 + (Texture(c + panX, r + panY) * 3) / 4 + (c * 40) / width;
      // The XOR pattern modulo 23 keeps the box at 213..235, bright against its background.
      if (c >= boxX && c < boxX + 48 && r >= boxY && r < boxY + 40) value = 235 - ((c - boxX) ^ (r - boxY)) % 23;
      y[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint8_t>(std::clamp(value, 16, 235));
    }
  for (int r = 0; r < height / 2; ++r)
    for (int c = 0; c < width / 2; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * (width / 2) + c;
      // The coordinate offsets give each chroma plane its own noise, and (Texture - 128) / 3 stays
      // within about ±43 around 128.
      u[at] = static_cast<std::uint8_t>(128 + (Texture(c + panX / 2 + 300, r + panY / 2) - 128) / 3 + (r * 30) / height);
      v[at] = static_cast<std::uint8_t>(128 + (Texture(c + panX / 2, r + panY / 2 + 500) - 128) / 3 - (c * 30) / width);
    }
}

void PanningPicture(int width, int height, int panX, int panY, Bytes& y, Bytes& u, Bytes& v) {
  y.resize(static_cast<std::size_t>(width) * height);
  u.resize(static_cast<std::size_t>(width / 2) * (height / 2));
  v.resize(u.size());
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      y[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint8_t>(
          16 + (Texture(c + panX, r + panY, 6) * 5 + Texture(c + panX, r + panY) * 2) / 8);
  for (int r = 0; r < height / 2; ++r)
    for (int c = 0; c < width / 2; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * (width / 2) + c;
      // Chroma uses a 32-sample lattice halved into 64..191, at half the pan because the planes
      // are half size.
      u[at] = static_cast<std::uint8_t>(64 + Texture(c + panX / 2, r + panY / 2 + 999, 5) / 2);
      v[at] = static_cast<std::uint8_t>(64 + Texture(c + panX / 2 + 777, r + panY / 2, 5) / 2);
    }
}

Stream EncodeMpeg4(const EncodeOptions& o) {
  // Process-wide: this also quiets log output from every other libav user in the test.
  av_log_set_level(AV_LOG_ERROR);
  Stream out;
  out.width = o.width;
  out.height = o.height;
  const AVCodec* enc = avcodec_find_encoder_by_name(o.encoder.c_str());
  if (!enc) {
    out.error = "no " + o.encoder + " encoder";
    return out;
  }
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(enc));
  ctx->width = o.width;
  ctx->height = o.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  // With no B-frames, packets come out in input order, and a single thread keeps the output
  // identical across runs.
  ctx->gop_size = o.keyInterval;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  // With AV_CODEC_FLAG_QSCALE the encoder takes a fixed quantiser from the quality value
  // (FF_QP2LAMBDA times the quantiser), and qmin 1 lets quantiser 1 through.
  if (o.fixedQuantiser) {
    ctx->qmin = 1;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * o.quantiser;
  } else {
    ctx->bit_rate = o.bitRate;
  }
  if (o.fourVectors) ctx->flags |= AV_CODEC_FLAG_4MV;
  if (o.globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (o.aspectWidth > 0 && o.aspectHeight > 0) ctx->sample_aspect_ratio = AVRational{o.aspectWidth, o.aspectHeight};
  AVDictionary* dict = nullptr;
  // extraOptions is read as key=value pairs separated by colons.
  if (!o.extraOptions.empty()) av_dict_parse_string(&dict, o.extraOptions.c_str(), "=", ":", 0);
  const int err = avcodec_open2(ctx.get(), enc, &dict);
  // avcodec_open2 removes the options it used from dict, and whatever is left is freed here
  // whether or not the open succeeded.
  av_dict_free(&dict);
  if (err < 0) {
    out.error = "cannot open the mpeg4 encoder";
    return out;
  }
  if (ctx->extradata_size > 0) out.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = o.width;
  frame->height = o.height;
  av_frame_get_buffer(frame.get(), 0);
  Bytes y, u, v;
  // Pulls every packet that is ready and copies its bytes before unref, because the packet's
  // buffer is reused.
  const auto drain = [&] {
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
      out.packets.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  };
  for (int i = 0; i < o.count; ++i) {
    // The encoder may still hold a reference to the last buffer, so this makes the frame writable,
    // allocating a fresh one if needed.
    av_frame_make_writable(frame.get());
    // The callback must fill planes of width * height and (width / 2) * (height / 2) bytes,
    // because the copy below reads that many.
    if (o.source) o.source(i, y, u, v);
    else TestPicture(o.width, o.height, i, o.speed, y, u, v);
    // Copies row by row because frame->linesize may include padding beyond the width.
    for (int r = 0; r < o.height; ++r)
      std::memcpy(frame->data[0] + r * frame->linesize[0], y.data() + static_cast<std::size_t>(r) * o.width, o.width);
    for (int r = 0; r < o.height / 2; ++r) {
      std::memcpy(frame->data[1] + r * frame->linesize[1], u.data() + static_cast<std::size_t>(r) * (o.width / 2),
                  o.width / 2);
      std::memcpy(frame->data[2] + r * frame->linesize[2], v.data() + static_cast<std::size_t>(r) * (o.width / 2),
                  o.width / 2);
    }
    frame->pts = i;
    // In fixed-quantiser mode each frame carries the same quality, so every picture is coded at
    // that quantiser.
    if (o.fixedQuantiser) frame->quality = ctx->global_quality;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    avcodec_send_frame(ctx.get(), frame.get());
    drain();
  }
  // A null frame starts the flush, and the last drain collects the packets still buffered.
  avcodec_send_frame(ctx.get(), nullptr);
  drain();
  return out;
}

namespace {

std::string* g_messages = nullptr;

void CollectMessages(void*, int level, const char* format, va_list args) {
  // libav levels grow less severe as they rise, so this keeps warnings and worse. vsnprintf cuts
  // each message to 511 characters.
  if (!g_messages || level > AV_LOG_WARNING) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  *g_messages += line;
}

}  // namespace

std::vector<Planar> ReferenceDecode(const Stream& stream, bool strict, std::string* messages) {
  std::vector<Planar> pictures;
  const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(dec));
  ctx->thread_count = 1;
  // AV_EF_EXPLODE makes the decoder report bitstream errors instead of concealing them.
  if (strict) ctx->err_recognition |= AV_EF_EXPLODE;
  // While alive, routes libav warnings into *messages (cleared first); the destructor restores the
  // default callback and sets the level to ERROR rather than to the earlier level.
  struct LogScope {
    explicit LogScope(std::string* m) : on(m != nullptr) {
      if (!on) return;
      m->clear();
      g_messages = m;
      av_log_set_level(AV_LOG_WARNING);
      av_log_set_callback(CollectMessages);
    }
    ~LogScope() {
      if (!on) return;
      av_log_set_callback(av_log_default_callback);
      av_log_set_level(AV_LOG_ERROR);
      g_messages = nullptr;
    }
    bool on;
  } logScope(messages);
  if (!stream.extradata.empty()) {
    // libavcodec expects extradata from av_malloc with zeroed padding after it; the context frees
    // it along with itself.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, stream.extradata.data(), stream.extradata.size());
    ctx->extradata_size = static_cast<int>(stream.extradata.size());
  }
  // If the decoder fails to open, the caller gets an empty list.
  if (avcodec_open2(ctx.get(), dec, nullptr) < 0) return pictures;
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  const auto take = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      Planar p;
      p.width = frame->width;
      p.height = frame->height;
      for (int plane = 0; plane < 3; ++plane) {
        // Assumes 4:2:0, so chroma planes are half size in each direction, and copies them tightly
        // packed.
        const int w = plane ? p.width / 2 : p.width, h = plane ? p.height / 2 : p.height;
        Bytes& dst = plane == 0 ? p.y : plane == 1 ? p.u : p.v;
        dst.resize(static_cast<std::size_t>(w) * h);
        for (int r = 0; r < h; ++r)
          std::memcpy(dst.data() + static_cast<std::size_t>(r) * w, frame->data[plane] + r * frame->linesize[plane], w);
      }
      pictures.push_back(std::move(p));
      av_frame_unref(frame.get());
    }
  };
  for (const Bytes& packet : stream.packets) {
    // av_new_packet allocates the padded buffer the decoder reads from.
    av_new_packet(pkt.get(), static_cast<int>(packet.size()));
    std::memcpy(pkt->data, packet.data(), packet.size());
    avcodec_send_packet(ctx.get(), pkt.get());
    av_packet_unref(pkt.get());
    take();
  }
  // A null packet flushes the decoder so that pictures held back are returned.
  avcodec_send_packet(ctx.get(), nullptr);
  take();
  return pictures;
}

LibraryDecoder::LibraryDecoder(CodecContext context) : context_(context) {
  // The DSP table and codec registry are set up before OpenCodec, and opened_ lets the destructor
  // close only a codec that opened.
  InitDspTable(0);
  RegisterAllCodecs();
  opened_ = OpenCodec(&context_) == kCodecOk;
}

LibraryDecoder::~LibraryDecoder() {
  if (opened_) CloseCodec(&context_);
}

int LibraryDecoder::Decode(const Bytes& payload, Planar* out) {
  return Decode(payload.data(), static_cast<int>(payload.size()), out);
}

// Decodes until the bytes run out, zeroing new planes each pass from context_'s current size. *out
// keeps only the last picture, and a null out decodes into a throwaway. It stops on a result of
// zero or less, or when the consumed count is zero or larger than what remains, which would
// otherwise loop forever.
int LibraryDecoder::Decode(const std::uint8_t* data, int size, Planar* out) {
  int result = 0;
  while (size > 0) {
    Planar scratch;
    Planar& p = out ? *out : scratch;
    p.width = context_.width;
    p.height = context_.height;
    p.y.assign(static_cast<std::size_t>(p.width) * p.height, 0);
    p.u.assign(static_cast<std::size_t>(p.width / 2) * (p.height / 2), 0);
    p.v.assign(p.u.size(), 0);
    CodecPicture picture{};
    picture.type = PictureType::Planar;
    picture.planes[0] = p.y.data();
    picture.planes[1] = p.u.data();
    picture.planes[2] = p.v.data();
    picture.strides[0] = p.width;
    picture.strides[1] = picture.strides[2] = p.width / 2;
    // A zero width, as before any header sets the size, asks the codec not to convert into the
    // empty planes.
    if (p.width == 0) picture.type = PictureType::NoConversion;
    int used = 0;
    result = DecodeVideo(&context_, &picture, &used, data, size);
    if (result <= 0) return result;
    if (used <= 0 || used > size) return result;
    data += used;
    size -= used;
  }
  return result;
}

// Pools squared error over all three planes, using only the overlapping part of each. Empty input
// gives 0 and identical input gives 99. Example: every sample off by one gives 10 * log10(65025),
// about 48.13 dB.
double PsnrDb(const Planar& a, const Planar& b) {
  double sum = 0;
  std::size_t n = 0;
  const auto add = [&](const Bytes& x, const Bytes& y) {
    const std::size_t m = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < m; ++i) {
      const double d = static_cast<double>(x[i]) - y[i];
      sum += d * d;
    }
    n += m;
  };
  add(a.y, b.y);
  add(a.u, b.u);
  add(a.v, b.v);
  if (n == 0) return 0;
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

double WorstPlanePsnrDb(const Planar& a, const Planar& b) {
  double worst = 99.0;
  for (const auto plane : {&Planar::y, &Planar::u, &Planar::v}) {
    // Each Planar gets just one plane, so PsnrDb scores that plane alone. An empty plane scores 0,
    // which then becomes the worst.
    Planar one, other;
    one.*plane = a.*plane;
    other.*plane = b.*plane;
    worst = std::min(worst, PsnrDb(one, other));
  }
  return worst;
}

int MaxDifference(const Planar& a, const Planar& b) {
  // Largest absolute sample difference over the overlapping part of the three planes, or 0 when
  // they match or are empty.
  int most = 0;
  const auto scan = [&](const Bytes& x, const Bytes& y) {
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) most = std::max(most, std::abs(x[i] - y[i]));
  };
  scan(a.y, b.y);
  scan(a.u, b.u);
  scan(a.v, b.v);
  return most;
}

}  // namespace dvr::mp4test

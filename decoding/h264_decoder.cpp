#include "decoding/h264_decoder.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "decoding/probe/h264_sps_size.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/start_codes.h"
#include "decoding/yuy2_conversion.h"
#include "recording/dvr_format.h"

namespace dvr {

namespace {

// The H.264 decoder opened for a stream of width x height with `threads` slice threads (1: none).
ffmpeg::ContextPtr OpenContext(const AVCodec* codec, int width, int height, int threads) {
  ffmpeg::ContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  context->width = context->coded_width = width;
  context->height = context->coded_height = height;
  // A sequence parameter set declares its own size and libavcodec allocates its pictures for it: no
  // picture larger than a recorder's largest as H.264 codes it (1080 lines in whole macroblocks).
  context->max_pixels = kMaxH264CodedPixels;
  // Slice threads only: frame threads would hold pictures back by several records.
  context->thread_count = threads;
  context->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

// Coded slices (NAL unit types 1 and 5) in one frame as the cutter gives it.
int CountSlices(const std::uint8_t* data, int size) {
  int slices = 0;
  ForEachNal({data, static_cast<std::size_t>(size)}, [&](std::span<const std::uint8_t> nal) {
    const int type = nal[0] & 0x1F;
    slices += type == 1 || type == 5;
    return true;
  });
  return slices;
}

constexpr int kMaxSliceThreads = 8;

// The cores this thread may run on: a process pinned to one core (taskset, a cgroup's cpuset) gains
// nothing from slice threads, which would only take turns on that core.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int H264Decoder::SliceThreadsFor(int width, int height, int slices, int cores) {
  if (static_cast<long>(width) * height <= 704L * 576 || slices < 2 || cores < 2) return 1;
  return std::min({slices, cores, kMaxSliceThreads});
}

H264Decoder::H264Decoder(int width, int height, bool ownSize)
    : width_(width), height_(height), ownSize_(ownSize) {}

bool H264Decoder::Open() {
  if (!opened_) Setup();
  return opened_ && context_;
}

void H264Decoder::Setup() {
  opened_ = false;
  threadsChosen_ = false;
  threads_ = 1;
  cutterBytes_ = 0;
  cutterOverflowed_ = false;
  if (!IsAcceptablePictureSize(width_, height_)) return;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) {
    std::fputs("codec not found\n", stderr);
    return;
  }
  // One thread to start with: whether more would pay shows only in the stream's first frame
  // (ChooseThreads), and a thread pool opened for nothing costs its start-up and its memory on
  // every channel.
  ffmpeg::ContextPtr context = OpenContext(codec, width_, height_, 1);
  ffmpeg::ParserPtr parser(av_parser_init(AV_CODEC_ID_H264));
  ffmpeg::PacketPtr packet(av_packet_alloc());
  ffmpeg::FramePtr decoded(av_frame_alloc());
  ffmpeg::FramePtr latest(av_frame_alloc());
  if (!context || !parser || !packet || !decoded || !latest) {
    std::fputs("could not open codec\n", stderr);
    return;
  }
  context_ = std::move(context);
  parser_ = std::move(parser);
  packet_ = std::move(packet);
  decoded_ = std::move(decoded);
  latest_ = std::move(latest);
  opened_ = true;
}

// Before the first frame is decoded: a large picture cut into several slices gets slice threads
// (the decoder is reopened with them; nothing has been decoded, so nothing is lost).
void H264Decoder::ChooseThreads(const std::uint8_t* frame, int size) {
  const int slices = CountSlices(frame, size);
  if (slices == 0) return;  // parameter sets only: wait for a frame with pictures
  threadsChosen_ = true;
  const int threads = SliceThreadsFor(width_, height_, slices, UsableCores());
  if (threads <= 1) return;
  ffmpeg::ContextPtr threaded = OpenContext(context_->codec, width_, height_, threads);
  if (!threaded) return;  // keep the single-threaded decoder
  context_ = std::move(threaded);
  threads_ = threads;
}

H264Decoder::~H264Decoder() { Close(); }

void H264Decoder::Reset() {
  if (!opened_) return;
  Close();
  Setup();
}

void H264Decoder::Close() {
  parser_.reset();
  context_.reset();
  packet_.reset();
  decoded_.reset();
  latest_.reset();
  held_.clear();
  draining_ = false;
}

void H264Decoder::SendPacket(const std::uint8_t* data, int size) {
  // libavcodec would allocate its tables for whatever size a parameter set declares: a frame that
  // declares more than a recorder sends is dropped here, the decoder keeps the stream it had.
  if (!H264SpsSizesAcceptable({data, static_cast<std::size_t>(size)})) return;
  if (!threadsChosen_) ChooseThreads(data, size);
  packet_->data = const_cast<std::uint8_t*>(data);
  packet_->size = size;
  const int result = avcodec_send_packet(context_.get(), packet_.get());
  packet_->data = nullptr;
  packet_->size = 0;
  if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    std::fputs("Error while decoding frame \n", stderr);
  }
  ReceivePictures();
}

void H264Decoder::ReceivePictures() {
  while (true) {
    const int result = avcodec_receive_frame(context_.get(), decoded_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    if (result < 0) {
      std::fputs("Error while decoding frame \n", stderr);
      return;
    }
    ++pictures_;
    if (draining_) {
      // Every picture of the end of the stream is kept, to be handed out one by one.
      ffmpeg::FramePtr picture(av_frame_alloc());
      if (!picture) {
        av_frame_unref(decoded_.get());
        continue;
      }
      av_frame_move_ref(picture.get(), decoded_.get());
      held_.push_back(std::move(picture));
      continue;
    }
    av_frame_unref(latest_.get());
    av_frame_move_ref(latest_.get(), decoded_.get());
  }
}

bool H264Decoder::HasWritablePicture() const {
  const AVFrame* f = latest_.get();
  if (!f || !f->data[0]) return false;  // nothing has come out yet
  // Only planar 4:2:0 with 8-bit samples converts to our frames; other layouts are dropped.
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return false;
  return f->width > 0 && f->height > 0 && f->linesize[0] >= f->width && f->linesize[1] >= (f->width + 1) / 2 &&
         f->linesize[2] == f->linesize[1];
}

bool H264Decoder::WriteLatest(std::uint8_t* out, int frameWidth, int frameHeight) const {
  if (!out || !HasWritablePicture()) return false;
  const AVFrame* f = latest_.get();
  // Convert where the decoded picture and the caller's frame overlap; rows are as far apart as the
  // decoder laid them out.
  const int width = std::min(f->width, frameWidth);
  const int height = std::min(f->height, frameHeight);
  ConvertYuv420ToYuy2(out, 2 * frameWidth, f->data[0], f->data[1], f->data[2], f->linesize[0] - width,
                      f->linesize[1] - width / 2, width, height, 0, 0, 0);
  return true;
}

int H264Decoder::PictureWidth() const { return HasPicture() ? latest_->width : 0; }
int H264Decoder::PictureHeight() const { return HasPicture() ? latest_->height : 0; }

DecodeResult H264Decoder::WriteOut(std::uint8_t* out) const {
  DecodeResult r;
  if (!HasPicture()) return r;
  if (!HasWritablePicture()) {
    // A picture came out that no frame of ours can hold: it is refused, never shown as a blank.
    r.refused = Refusal::kH264Format;
    return r;
  }
  const int width = ownSize_ ? PictureWidth() : width_;
  const int height = ownSize_ ? PictureHeight() : height_;
  // Without a frame the picture is kept for WritePicture.
  if (!IsAcceptablePictureSize(width, height) || (out && !WriteLatest(out, width, height))) return r;
  r.picture = true;
  r.width = width;
  r.height = height;
  return r;
}

DecodeResult H264Decoder::WritePicture(std::uint8_t* out) { return WriteOut(out); }

DecodeResult H264Decoder::Decode(std::span<const std::uint8_t> record, std::uint8_t* out) {
  if (!context_) return {};
  // A new stream begins before the old one's held-back pictures were all handed out: they go.
  draining_ = false;
  held_.clear();
  int length = static_cast<int>(record.size());
  if (length > 0) {
    // libavcodec reads a little past the bytes it is given; the caller's record has no such padding.
    padded_.assign(record.begin(), record.end());
    padded_.resize(record.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const std::uint8_t* data = padded_.data();
    // The cutter finds frame boundaries across records: a frame split over two records is sent once
    // whole; two frames in one record are sent one by one.
    while (length > 0) {
      std::uint8_t* frame = nullptr;
      int frameSize = 0;
      const int used = av_parser_parse2(parser_.get(), context_.get(), &frame, &frameSize, data, length,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) break;
      data += used;
      length -= used;
      if (frameSize > 0) {
        cutterBytes_ = 0;
        cutterOverflowed_ = false;
        SendPacket(frame, frameSize);
      } else {
        cutterBytes_ += used;
      }
      if (cutterBytes_ > static_cast<long>(kMaxRecordPayload)) {
        // No picture is larger than a record: bytes that long without a frame end are not H.264
        // (another codec's pictures, filler). They go, and cutting starts again at the next start
        // code of this record; a run of them is one damage, however long it lasts.
        if (ffmpeg::ParserPtr fresh{av_parser_init(AV_CODEC_ID_H264)}) parser_ = std::move(fresh);
        cutterBytes_ = 0;
        if (!cutterOverflowed_) {
          cutterOverflowed_ = true;
          ++cutterDamage_;
          std::fputs("Error while decoding frame \n", stderr);
        }
        const std::size_t at = static_cast<std::size_t>(data - padded_.data());
        const std::size_t next = NextStartCode(std::span<const std::uint8_t>(padded_.data(), record.size()), at);
        data = padded_.data() + next;
        length = static_cast<int>(record.size() - next);
      }
      if (used == 0 && frameSize == 0) break;
    }
  }
  return WriteOut(out);
}

// The end of the stream: the cutter's last frame is decoded, the decoder gives up every picture it
// still holds (its pictures stay valid) and is made ready for a new stream.
void H264Decoder::StartDrain() {
  draining_ = true;
  std::uint8_t* frame = nullptr;
  int frameSize = 0;
  av_parser_parse2(parser_.get(), context_.get(), &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (frameSize > 0) SendPacket(frame, frameSize);
  avcodec_send_packet(context_.get(), nullptr);
  ReceivePictures();
  avcodec_flush_buffers(context_.get());
  // The cutter keeps the last bytes it scanned: a fresh one, or the next stream's first frame
  // would be cut wrong and lost with its whole group of pictures.
  if (ffmpeg::ParserPtr fresh{av_parser_init(AV_CODEC_ID_H264)}) parser_ = std::move(fresh);
}

DecodeResult H264Decoder::Drain(std::uint8_t* out) {
  if (!context_) return {};
  if (!draining_) StartDrain();
  if (held_.empty()) {
    // The stream is over: a new one writes nothing before its own first picture.
    draining_ = false;
    av_frame_unref(latest_.get());
    return {};
  }
  av_frame_unref(latest_.get());
  av_frame_move_ref(latest_.get(), held_.front().get());
  held_.pop_front();
  return WriteOut(out);
}

}  // namespace dvr

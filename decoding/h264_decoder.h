// The one wrapper over libavcodec's H.264 decoder (the 1920 x 1080 main streams and H.264 sub
// streams, in every program). libavcodec decodes; this wrapper cuts records into frames (a record
// may end inside a frame or hold two), keeps the latest picture and converts it into the caller's
// Yuy2Frame. Where a stream ends, Drain hands out the pictures the decoder still holds back.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "decoding/ffmpeg_handles.h"
#include "decoding/video_decoder.h"

namespace dvr {

class H264Decoder final : public VideoDecoder {
 public:
  // A decoder for a stream of width x height (from the recording's or stream's head). With
  // `ownSize` pictures are written at the size they come out with (their parameter sets say it);
  // otherwise at width x height, where both overlap.
  H264Decoder(int width, int height, bool ownSize = false);
  ~H264Decoder() override;

  // True when the size is acceptable and libavcodec has an H.264 decoder that opens ("codec not
  // found" / "could not open codec" on stderr otherwise). Failures never end the program.
  bool Open() override;

  // Decodes one record's payload and writes the latest picture into `out`. Nothing is written
  // before the first picture has come out; once one has, every call writes the most recent one,
  // also when the call completed none. A record that does not decode drops that picture ("Error
  // while decoding frame" on stderr) and keeps the last one. The frame cutter knows a frame is
  // whole only when the next one starts, so a record's picture comes out with the following
  // record; a stream with B-pictures holds pictures back longer. A picture of a layout that does
  // not convert (10-bit, 4:2:2, 4:4:4) is not written: the result refuses it (Refusal::kH264Format).
  // The cutter holds at most one record's worth of bytes without a frame end: past that, what it
  // holds is dropped, counted as damage once, and cutting starts again at the next start code.
  DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) override;

  // End of the stream: the pictures still held back (the frame cutter's last frame, the pictures a
  // B-picture stream keeps for reordering) come out one per call, in display order, written as
  // Decode writes; no picture when none is left (`out` untouched). The decoder is then ready for a
  // new stream, which must start with a key picture; nothing is written before that stream's first
  // picture. A Decode before the last one came out drops those left.
  DecodeResult Drain(std::uint8_t* out) override;

  // A new libavcodec decoder: the frame cutter and the reference pictures of the old place go.
  void Reset() override;

  // Writes the most recent picture (at the size Decode writes); no picture without one or for a
  // layout that does not convert.
  DecodeResult WritePicture(std::uint8_t* out) override;

  std::string Failure() const override { return "the H.264 decoder does not open"; }

  bool IsOpen() const { return context_ != nullptr; }
  // Threads decoding this stream: 1 until the first frame shows several slices in a large picture.
  int DecodingThreads() const { return threads_; }

  // How many slice threads a stream earns: one for sub-stream sizes (up to 704 x 576) and for
  // streams of one slice per picture, where extra threads would only wait; else one per slice, up
  // to the cores and at most 8.
  static int SliceThreadsFor(int width, int height, int slices, int cores);
  // Pictures that have come out since opening.
  long PicturesDecoded() const { return pictures_; }
  // A picture has come out since opening or since the last drain ended.
  bool HasPicture() const { return latest_ && latest_->data[0]; }
  // The size of the most recent picture (0 x 0 without one).
  int PictureWidth() const;
  int PictureHeight() const;
  // Whether the latest picture converts: a picture has come out and its layout is 8-bit 4:2:0.
  bool HasWritablePicture() const;
  // Bytes the frame cutter holds that no frame end has closed yet.
  long CutterBytes() const { return cutterBytes_; }
  // Runs of bytes without a frame end dropped by the cutter.
  long CutterDamage() const { return cutterDamage_; }

 private:
  void Setup();
  void Close();
  void SendPacket(const std::uint8_t* data, int size);
  DecodeResult WriteOut(std::uint8_t* out) const;
  void ChooseThreads(const std::uint8_t* frame, int size);
  void ReceivePictures();
  void StartDrain();
  bool WriteLatest(std::uint8_t* out, int frameWidth, int frameHeight) const;

  int width_;
  int height_;
  bool ownSize_;
  bool opened_ = false;
  long cutterBytes_ = 0;
  long cutterDamage_ = 0;
  bool cutterOverflowed_ = false;  // the current run without a frame end was counted
  bool threadsChosen_ = false;
  int threads_ = 1;
  long pictures_ = 0;
  ffmpeg::ContextPtr context_;
  ffmpeg::ParserPtr parser_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::FramePtr decoded_;
  ffmpeg::FramePtr latest_;  // reference to the most recent picture; empty before the first
  // While draining: the pictures the decoder gave at the end of the stream, not yet handed out.
  bool draining_ = false;
  std::deque<ffmpeg::FramePtr> held_;
  std::vector<std::uint8_t> padded_;  // the record, with the zero padding libavcodec reads into
};

}  // namespace dvr

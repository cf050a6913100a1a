// The viewer's decoder for H.264 streams (the 1920 x 1080 main streams and H.264 sub streams). It is
// not a registry decoder: a player constructs it, calls Init once, Decode for every video record and
// deletes it when it stops. libavcodec decodes; this wrapper cuts records into frames (a record may
// end inside a frame or hold two), keeps the latest picture and converts it into the caller's
// Yuy2Frame. Where a stream ends, Drain hands out the pictures the decoder still holds back.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "decoding/ffmpeg_handles.h"

namespace dvr {

class H264Decoder {
 public:
  // Opens the decoder for a stream of width x height (from the recording's or stream's head).
  // Failures are reported by Init, never by ending the program.
  H264Decoder(int width, int height);
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // 1 when the decoder is open and usable; 0 when the size is not acceptable or libavcodec has no
  // H.264 decoder or would not open it ("codec not found" / "could not open codec" on stderr).
  int Init();

  // Decodes one record's payload and writes the latest picture into `out` (a Yuy2Frame of the
  // constructor's size, stride 2 x width). Nothing is written before the first picture has come
  // out; once one has, every call writes the most recent one, also when the call completed none.
  // A record that does not decode drops that picture ("Error while decoding frame" on stderr) and
  // keeps the last one. A picture whose size differs from ours is converted where both overlap.
  // The frame cutter knows a frame is whole only when the next one starts, so a record's picture
  // comes out with the following record; a stream with B-pictures holds pictures back longer (until
  // the pictures shown before them are decoded). Returns 1. `reserved` is not read.
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length, void* reserved = nullptr);

  // End of the stream: the pictures still held back (the frame cutter's last frame, the pictures a
  // B-picture stream keeps for reordering) come out one per call, in display order: each call
  // writes the next into `out` as Decode does and returns true; false when none is left (`out`
  // untouched). The decoder is then ready for a new stream, which must start with a key picture;
  // nothing is written before that stream's first picture. A Decode before the last one came out
  // drops those left.
  bool Drain(std::uint8_t* out);

  // Releases the decoder; later calls decode nothing. Returns 0.
  int Close();

  bool IsOpen() const { return context_ != nullptr; }
  // Threads decoding this stream: 1 until the first frame shows several slices in a large picture.
  int DecodingThreads() const { return threads_; }

  // How many slice threads a stream earns: one for sub-stream sizes (up to 704 x 576) and for
  // streams of one slice per picture, where extra threads would only wait; else one per slice, up
  // to the cores and at most 8.
  static int SliceThreadsFor(int width, int height, int slices, int cores);
  // Pictures that have come out since opening.
  long PicturesDecoded() const { return pictures_; }
  // Decode writes a picture: one has come out since opening or since the last drain ended.
  bool HasPicture() const { return latest_ && latest_->data[0]; }
  // The size of the most recent picture (0 x 0 without one): a caller that shows pictures at their
  // own size (a recording's head may give another stream's) sizes its frame by it.
  int PictureWidth() const;
  int PictureHeight() const;
  // Writes the most recent picture at its own size, rows 2 x PictureWidth() bytes apart; false
  // without a picture or for a layout that does not convert.
  bool WritePicture(std::uint8_t* out) const;
  // Whether WritePicture would write: a picture has come out and its layout converts.
  bool HasWritablePicture() const;

 private:
  void SendPacket(const std::uint8_t* data, int size);
  void ChooseThreads(const std::uint8_t* frame, int size);
  void ReceivePictures();
  void StartDrain();
  bool WriteLatest(std::uint8_t* out, int frameWidth, int frameHeight) const;

  int width_;
  int height_;
  bool opened_ = false;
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

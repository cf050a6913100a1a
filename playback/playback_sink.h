// Where a file player's pictures and events leave the engine (FilePlayback). The reader thread
// calls the sink; the sink copies what it needs, posts it to its window's thread and returns at
// once. No call blocks on a window: the window may be waiting to join the reader thread then.
#pragma once

#include <cstdint>
#include <string>

#include "decoding/probe/file_decoder_choice.h"
#include "decoding/video_decoder.h"
#include "recording/dvr_format.h"

namespace dvr {

// One picture as the reader thread offers it; the pointer lives only during the call.
struct PlayerPicture {
  const std::uint8_t* yuy2 = nullptr;  // width x height pixels, Y0 U Y1 V, rows 2 x width bytes apart
  int width = 0;
  int height = 0;
  std::uint32_t dateTime = 0;  // PackedDateTime of the record (the time stamp drawn)
  std::uint32_t time = 0;      // the record's time, ms
};

// What the reader found when it opened the file, or why it could not.
struct PlayerOpenResult {
  bool ok = true;
  std::string error;            // one English line when !ok, in the program's own words
  std::uint32_t duration = 0;   // ms, from the head
  int headWidth = 0;            // the head's picture size (the pictures shown bring their own)
  int headHeight = 0;
  VideoCodec decoder = VideoCodec::kCodecLib;  // the decoder of the stream shown
  DvrRecordType stream = RECORD_VIDEO;          // the records shown: the main or only stream, or a sub stream
};

// A record that could not be read whole (a length no record has, or one running past the end)
// while index entries follow it: playing went on from the next one.
struct PlayerDamage {
  std::uint32_t afterMs = 0;   // the time of the last record read before it
  std::uint32_t resumeMs = 0;  // the time of the index entry playing went on from
};

class PlaybackSink {
 public:
  virtual ~PlaybackSink() = default;
  // The reader opened the file (or could not: the player is then stopped), before any picture.
  virtual void Opened(const PlayerOpenResult& /*result*/) {}
  // A decoded picture of the shown stream.
  virtual void Present(const PlayerPicture& picture) = 0;
  // Whether a picture handed over now would be seen. The reader asks before decoding each video
  // record: a picture the sink is not ready for is kept in the decoder, not converted, and the
  // latest one is handed over when the sink is ready again (also during a pacing wait), when
  // playing pauses, and at the end of the file; a single step's picture is always handed over.
  // Every picture is still decoded: the pictures after it are built on it. Never blocks.
  virtual bool ReadyForPicture() { return true; }
  // The shown stream's records have played for FilePlayback::kNoPictureAfterMs of their time, or
  // the file ended, and not one picture came out since the file was opened. Once per opening.
  // `why`: what the decoder refused of the stream, if it refused something (kNone: its pictures
  // just did not decode).
  virtual void NoPicture(Refusal /*why*/) {}
  // The decoder refused records of the shown stream (the first refusal since the open), while
  // others show: told once per opening, when both have happened. A file that shows no picture at
  // all hears NoPicture instead.
  virtual void Refused(Refusal /*why*/) {}
  // Playing passed a damaged record (once for each place).
  virtual void Damaged(const PlayerDamage& /*damage*/) {}
  // The file ended; the player is stopped. The last word of a session that opened, unless it was
  // stopped or replaced first (then Stopped is).
  virtual void PlaybackEnded() {}
  // The session ended before the end of the file: a stop, a newer session, or the player closing.
  virtual void Stopped() {}
};

}  // namespace dvr

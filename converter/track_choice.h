// Which records of a recording become the Matroska track, and what the track says about them.
//
// A two-stream recording (tag 1234) holds two streams of one camera: the main stream (record type
// 0, up to 1920 x 1080) and the sub stream (type 2, the head's size). Pictures of two sizes in one
// track decode to nothing a player can show, so the track holds one stream: the main stream when its
// pictures can be described (its first key picture tells their coding, and an H.264 one their
// size), else the sub stream. The other stream's records are skipped as they come.
//
// The choice is made from the first records: ChooseTrack reads ahead until the main stream's first
// key picture (or a few hundred pictures) and goes back, so the conversion still reads the file once
// and keeps one record in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/dvr_error.h"
#include "recording/dvr_format.h"
#include "recording/dvr_record_stream.h"

namespace dvr::converter {

struct TrackChoice {
  DvrRecordType stream = RECORD_VIDEO;  // the records that are the track's pictures (V1: every video record)
  // Pictures of the other stream were seen as well: the stream's pictures before its first key
  // picture are skipped (they would decode to nothing whole).
  bool from_first_key = false;
  bool h264 = false;
  std::vector<std::uint8_t> avc_configuration;  // H.264: the codec data, from the first parameter sets
  // MPEG-4 Part 2: the first key picture starts with a start code, as a standard stream's do (a
  // compact-coded stream has none).
  bool start_code = false;
  std::uint32_t width = 0;                      // the pictures' size
  std::uint32_t height = 0;
  std::string fallback;  // why the sub stream is the track although main-stream pictures were seen
  std::string refusal;   // why no stream can be the track (the recording is not converted)
};

// Looks at the records from the stream's position on and moves it back there. Fails only when the
// stream cannot be moved back.
DvrError ChooseTrack(DvrRecordStream& records, const DvrFileHeader& head, TrackChoice& choice);

// "main stream" or "sub stream" (the record type's name in what the converter prints).
const char* StreamName(DvrRecordType stream);

}  // namespace dvr::converter

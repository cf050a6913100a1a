// The video streams of a recording file, and which one a file player shows. Most files hold one
// stream (type-0 records at the head's size). A file cut from a two-stream channel holds the sub
// stream (type 2, the head's size) and the main stream (type 0, larger): a player shows one of them
// and keeps it, so one decoder never gets pictures of two streams - the main stream when its
// pictures decode, else the sub stream.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "decoding/probe/file_decoder_choice.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_format.h"

namespace dvr {

struct FileVideoStream {
  DvrRecordType type = RECORD_VIDEO;  // the stream's records
  VideoCodec decoder = VideoCodec::kCodecLib;
  // The size the decoder is opened for: the head's for the only or the sub stream. A main stream's
  // H.264 pictures bring their own size (this is only where the decoder starts); an MPEG-4 main
  // stream's is the size its own layer header gives, else Mpeg4MainStreamSize.
  int width = 0;
  int height = 0;
  friend bool operator==(const FileVideoStream&, const FileVideoStream&) = default;
};

struct StreamSize {
  int width = 0;
  int height = 0;
};

// The main stream's size of a two-stream head whose main stream is MPEG-4 (the recorders send its
// pictures without a layer header), by TwoStreamMainFormat's rule. Nothing for other heads: their
// main stream is H.264.
std::optional<StreamSize> Mpeg4MainStreamSize(const DvrFileHeader& head);

// The streams a player may show, the preferred first: the main stream and then the sub stream of a
// two-stream file (both found among its first `maxRecords` records), else the file's one stream
// (its head's decoder choice, ChooseFileDecoder). A main stream of MPEG-4 pictures whose size is
// unknown is left out. The reader's position is left where it was.
std::vector<FileVideoStream> FileVideoStreams(DvrFileReader& reader, int maxRecords = 256);

// The payloads of the first `count` records of `type`, among the first `maxRecords` records; the
// reader's position is left where it was.
std::vector<std::vector<std::uint8_t>> FirstPictures(DvrFileReader& reader, DvrRecordType type, int count,
                                                     int maxRecords = 256);

// Whether a player's decoder for `stream` shows a picture from these first pictures of it.
using StreamTrial =
    std::function<bool(const FileVideoStream& stream, std::span<const std::vector<std::uint8_t>> pictures)>;

// How many of a stream's first pictures a trial gets: an H.264 picture comes out once the next one
// has started.
inline constexpr int kStreamTrialPictures = 3;

// The stream a player shows: the first of FileVideoStreams whose first pictures `decodes`, else
// the last one (a file's only stream is taken without a trial).
FileVideoStream ChooseShownStream(DvrFileReader& reader, const StreamTrial& decodes);

}  // namespace dvr

#include "converter/track_choice.h"

#include <algorithm>
#include <optional>
#include <span>

#include "converter/h264_stream.h"
#include "decoding/probe/h264_sps_size.h"
#include "decoding/probe/main_stream_format.h"
#include "decoding/volheader/inband_vol_size.h"
#include "decoding/volheader/picture_size.h"

namespace dvr::converter {
namespace {

// How far the records are looked at for the main stream's first key picture: some ten seconds of
// both streams. A main stream that has none by then is not converted.
constexpr int kProbePictures = 512;
// The two streams' records are written as the recorder sends them, a few pictures of one between
// pictures of the other: this many main-stream pictures without a sub-stream one make a single stream.
constexpr int kInterleavePictures = 16;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<PictureSize> Acceptable(long width, long height) {
  if (!IsAcceptablePictureSize(int(std::min(width, 1L << 20)), int(std::min(height, 1L << 20)))) return std::nullopt;
  return PictureSize{std::uint32_t(width), std::uint32_t(height)};
}

// What a stream's first picture with parameter sets, or first key picture, says about its pictures.
struct KeyPicture {
  std::optional<H264ParameterSets> sets;   // H.264
  std::optional<PictureSize> sps_size;     // the size the H.264 parameter set declares
  std::optional<PictureSize> layer_size;   // MPEG-4 with a layer header of its own
  bool start_code = false;                 // MPEG-4: the picture starts with a start code
};

struct StreamSeen {
  bool pictures = false;
  std::optional<KeyPicture> key;
};

// What tells a stream's coding: a picture with parameter sets makes it H.264, a key
// picture without them MPEG-4 Part 2.
std::optional<KeyPicture> Describe(const DvrRecordHeader& header, std::span<const std::uint8_t> payload) {
  KeyPicture key;
  if ((key.sets = FindH264ParameterSets(payload))) {
    if (const auto size = ReadH264SpsPictureSize(key.sets->sps)) key.sps_size = Acceptable(size->width, size->height);
    return key;
  }
  if (!header.isKey()) return std::nullopt;
  key.start_code = payload.size() >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
  if (const auto layer = FirstInbandLayerSize(payload)) key.layer_size = Acceptable(layer->width, layer->height);
  return key;
}

void DescribeTrack(TrackChoice& choice, DvrRecordType stream, const KeyPicture* key, PictureSize size) {
  choice.stream = stream;
  choice.h264 = key != nullptr && key->sets.has_value();
  choice.start_code = key != nullptr && key->start_code;
  if (choice.h264) choice.avc_configuration = MakeAvcDecoderConfiguration(*key->sets);
  choice.width = size.width;
  choice.height = size.height;
}

}  // namespace

const char* StreamName(DvrRecordType stream) { return stream == RECORD_SUB_VIDEO ? "sub stream" : "main stream"; }

DvrError ChooseTrack(DvrRecordStream& records, const DvrFileHeader& head, TrackChoice& choice) {
  choice = {};
  const std::uint64_t first_record = records.position();
  StreamSeen main, sub;  // records of type 0 (every video record of a V1 recording) and of type 2
  int after_main_key = 0;
  for (int pictures = 0; pictures < kProbePictures;) {
    DvrRecordRead record;
    std::span<const std::uint8_t> payload;
    if (records.Next(record, payload) != DvrError::None) break;  // damage is reported when it is reached again
    const DvrRecordType type = record.header.type();
    if (type != RECORD_VIDEO && type != RECORD_SUB_VIDEO) continue;
    ++pictures;
    StreamSeen& seen = type == RECORD_VIDEO ? main : sub;
    seen.pictures = true;
    if (!seen.key) seen.key = Describe(record.header, payload);
    // Settled once the main stream's pictures are described with their size. A main stream of no
    // size of its own (MPEG-4 without a layer header, H.264 whose parameter sets give none) is sized
    // by the sub stream's size, or the sub stream is the track: whether there is a sub stream must
    // be known, and the sub stream's own first key picture.
    if (main.key && (main.key->sps_size || main.key->layer_size || sub.key ||
                     (!sub.pictures && ++after_main_key > kInterleavePictures)))
      break;
  }
  if (const DvrError e = records.SetPosition(first_record); e != DvrError::None) return e;

  const PictureSize head_size{head.width, head.height};
  // A stream's size: H.264 by its parameter set, MPEG-4 by the head (a single stream) or, for the
  // main stream of two, by its own layer header or the recorder's rule for its sub stream's size.
  std::optional<PictureSize> main_size;
  if (main.key && main.key->sets) {
    main_size = main.key->sps_size ? main.key->sps_size : sub.pictures ? std::nullopt : std::optional(head_size);
  } else if (main.key && !sub.pictures) {
    main_size = head_size;
  } else if (main.key) {
    const MainStreamFormat rule = TwoStreamMainFormat(head);
    main_size = main.key->layer_size ? main.key->layer_size
                : rule.h264        ? std::nullopt
                                   : std::optional(PictureSize{std::uint32_t(rule.width), std::uint32_t(rule.height)});
  }

  if (main_size) {
    DescribeTrack(choice, RECORD_VIDEO, &*main.key, *main_size);
    choice.from_first_key = sub.pictures;
  } else if (sub.key) {
    const PictureSize size = sub.key->sps_size ? *sub.key->sps_size : head_size;
    DescribeTrack(choice, RECORD_SUB_VIDEO, &*sub.key, size);
    choice.from_first_key = main.pictures;
    if (main.pictures) {
      choice.fallback = main.key ? "the main stream's picture size is not known"
                                 : "the main stream has no key picture among the first " +
                                       std::to_string(kProbePictures) + " pictures";
    }
  } else if (main.pictures && sub.pictures) {
    // Either stream's pictures would go into the track undescribed, at a size that may not be theirs.
    choice.refusal = "neither stream has a key picture among the first " + std::to_string(kProbePictures) + " pictures";
  } else {
    // No picture tells its coding (or none at all): MPEG-4 Part 2 of the head's size.
    const bool sub_only = sub.pictures && !main.pictures;
    DescribeTrack(choice, sub_only ? RECORD_SUB_VIDEO : RECORD_VIDEO, main.key ? &*main.key : nullptr, head_size);
  }
  return DvrError::None;
}

}  // namespace dvr::converter

/*
 * Works out the video streams a recording file holds and which one a player shows.
 * FileVideoStreams reads the first payload of each video record type: a two-stream file gives a
 * main entry (H.264 at the maximum size, or MPEG-4 at a known size) followed by the sub entry, and
 * any other file gives one entry. ChooseShownStream tries every entry but the last through the
 * caller's trial and otherwise falls back to the last. Each scan starts at the first record and
 * restores the reader's position.
 */
#include "decoding/probe/file_streams.h"

#include <algorithm>

#include "decoding/probe/main_stream_format.h"
#include "decoding/volheader/inband_vol_size.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/start_codes.h"

namespace dvr {
namespace {

// The size the first layer header inside an MPEG-4 payload declares, when it declares one.
std::optional<StreamSize> InbandLayerSize(std::span<const std::uint8_t> payload) {
  std::optional<StreamSize> found;
  for (std::size_t at = 0; !found;) {
    const std::size_t code = NextStartCode(payload, at);
    // No start code with an id byte left in the payload ends the search with nothing.
    if (code + 3 >= payload.size()) break;
    const std::uint8_t id = payload[code + 3];
    // Ids 0x20..0x2F are video object layer start codes; only the first one met is read, and if
    // its size cannot be read the search stops rather than trying a later layer.
    if (id >= 0x20 && id <= 0x2F) {
      if (const auto size = ReadVolPictureSize(payload.subspan(code))) found = StreamSize{size->width, size->height};
      break;
    }
    at = code + 3;
  }
  return found;
}

// The first payload of each video record type among the first `maxRecords` records.
struct FirstOfEach {
  std::optional<std::vector<std::uint8_t>> main;  // RECORD_VIDEO
  std::optional<std::vector<std::uint8_t>> sub;   // RECORD_SUB_VIDEO
};

FirstOfEach ReadFirstOfEach(DvrFileReader& reader, int maxRecords) {
  const std::uint64_t was = reader.position();
  reader.SetPosition(reader.firstRecordOffset());
  FirstOfEach found;
  DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  // The scan stops early once both slots are filled.
  for (int i = 0; i < maxRecords && !(found.main && found.sub); ++i) {
    if (reader.ReadRecordHeader(rec) != DvrError::None) break;
    const DvrRecordType type = rec.header.type();
    auto* slot = type == RECORD_VIDEO ? &found.main : type == RECORD_SUB_VIDEO ? &found.sub : nullptr;
    // Only the first record of each type is kept; later ones and other types are skipped. A failed
    // read or skip ends the scan, keeping what was found so far.
    if (slot && !*slot) {
      if (reader.ReadPayload(rec.header, payload) != DvrError::None) break;
      *slot = payload;
    } else if (reader.SkipPayload(rec.header) != DvrError::None) {
      break;
    }
  }
  reader.SetPosition(was);
  return found;
}

}  // namespace

std::optional<StreamSize> Mpeg4MainStreamSize(const DvrFileHeader& head) {
  if (head.tag != FORMAT_TAG_V2) return std::nullopt;
  const MainStreamFormat main = TwoStreamMainFormat(head);
  if (main.h264) return std::nullopt;
  return StreamSize{main.width, main.height};
}

std::vector<FileVideoStream> FileVideoStreams(DvrFileReader& reader, int maxRecords) {
  const DvrFileHeader& head = reader.header();
  const int width = static_cast<int>(head.width);
  const int height = static_cast<int>(head.height);
  // Only two-stream heads are scanned; for any other head both slots stay empty and the one-entry
  // branch runs.
  const FirstOfEach first = head.isV2() ? ReadFirstOfEach(reader, maxRecords) : FirstOfEach{};
  if (!first.main || !first.sub) {
    // One entry: the sub type only when sub records alone were found; ChooseFileDecoder(reader)
    // reads the first video record again, main or sub.
    return {FileVideoStream{first.sub ? RECORD_SUB_VIDEO : RECORD_VIDEO, ChooseFileDecoder(reader), width, height}};
  }
  std::vector<FileVideoStream> streams;
  const VideoCodec mainDecoder = ChooseFileDecoder(head, *first.main);
  if (mainDecoder == VideoCodec::kH264) {
    // H.264 main pictures carry their own size, so the decoder starts at the maximum.
    streams.push_back({RECORD_VIDEO, mainDecoder, kMaxPictureWidth, kMaxPictureHeight});
  } else {
    std::optional<StreamSize> size = InbandLayerSize(*first.main);
    if (!size) size = Mpeg4MainStreamSize(head);
    // When neither the layer header nor the head gives an acceptable size, the main entry is left
    // out and the sub entry is the only one, taken without a trial.
    if (size && IsAcceptablePictureSize(size->width, size->height))
      streams.push_back({RECORD_VIDEO, mainDecoder, size->width, size->height});
  }
  streams.push_back({RECORD_SUB_VIDEO, ChooseFileDecoder(head, *first.sub), width, height});
  return streams;
}

std::vector<std::vector<std::uint8_t>> FirstPictures(DvrFileReader& reader, DvrRecordType type, int count,
                                                     int maxRecords) {
  const std::uint64_t was = reader.position();
  reader.SetPosition(reader.firstRecordOffset());
  std::vector<std::vector<std::uint8_t>> pictures;
  DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  // A count of zero or less gives no pictures.
  for (int i = 0; i < maxRecords && static_cast<int>(pictures.size()) < count; ++i) {
    if (reader.ReadRecordHeader(rec) != DvrError::None) break;
    if (rec.header.type() == type) {
      if (reader.ReadPayload(rec.header, payload) != DvrError::None) break;
      pictures.push_back(payload);
    } else if (reader.SkipPayload(rec.header) != DvrError::None) {
      break;
    }
  }
  reader.SetPosition(was);
  return pictures;
}

FileVideoStream ChooseShownStream(DvrFileReader& reader, const StreamTrial& decodes) {
  const std::vector<FileVideoStream> streams = FileVideoStreams(reader);
  // With a single entry the loop does not run.
  for (std::size_t i = 0; i + 1 < streams.size(); ++i) {
    const auto pictures = FirstPictures(reader, streams[i].type, kStreamTrialPictures);
    // A stream with no pictures among the first records is passed over without calling the trial.
    if (!pictures.empty() && decodes(streams[i], pictures)) return streams[i];
  }
  // FileVideoStreams gives at least one entry on both of its paths, so back() always has an
  // element.
  return streams.back();
}

}  // namespace dvr

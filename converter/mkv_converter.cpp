// The Matroska side of the converter: the element tree of the output file and its rendering through
// libebml and libmatroska.
#include "converter/mkv_converter.h"

#include <ebml/EbmlHead.h>
#include <ebml/EbmlSubHead.h>
#include <ebml/EbmlVoid.h>
#include <matroska/KaxBlock.h>
#include <matroska/KaxBlockData.h>
#include <matroska/KaxCluster.h>
#include <matroska/KaxClusterData.h>
#include <matroska/KaxCues.h>
#include <matroska/KaxCuesData.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "converter/compact_transcoder.h"
#include "converter/h264_stream.h"
#include "converter/mkv_output_file.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/synthetic_vol_header.h"

using namespace libebml;
using namespace libmatroska;

namespace dvr::converter {
namespace {

// Timecodes are milliseconds, as the records' times are.
constexpr std::uint64_t kTimecodeScale = 1'000'000;
// Room kept after the Segment head for the seek head, which is written last.
constexpr std::uint64_t kSeekHeadRoom = 300;
constexpr std::uint64_t kFrameDurationNs = 40'000'000;  // 25 pictures a second
constexpr std::uint64_t kTrackNumber = 1;
// The muxing application our files name, as users' tools know it, version included; keep it as it is.
constexpr const wchar_t* kMuxingApp = L"libmatroska 0.5.0";
constexpr const wchar_t* kWritingApp = L"Quilla DVR";
constexpr std::uint64_t kWritingAppSize = 25;
constexpr const char* kCodecId = "V_MPEG4/ISO/ASP";
constexpr const char* kAvcCodecId = "V_MPEG4/ISO/AVC";
// The 17-byte synthetic layer header stops two bits short of the end of a video object layer
// header (data_partitioned and scalability) and without the stuffing to the next start code.
// xvidcore does not mind, but FFmpeg reports such a header as broken ("VOL Header truncated"), and
// players that check their codec data strictly may refuse the track. This byte completes it:
// data_partitioned 0, scalability 0, then the stuffing bits 0 1 1 1 1 1 1.
constexpr std::uint8_t kVolHeaderCompletion = 0x1F;

// A damaged recording or a failed read: ends the conversion with this reason.
struct ConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string AtOffset(std::uint64_t offset) { return "record at offset " + std::to_string(offset); }

// A recording time as the players show it: minutes and seconds.
std::string MinutesSeconds(std::uint32_t ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u", ms / 60000, ms / 1000 % 60);
  return text;
}

// Where a key picture is: all a cue point needs. Kept this small so that a long recording's cues
// cost 16 bytes a key record until they are written, not a tree of element objects each.
struct CueEntry {
  std::uint32_t time = 0;               // ms
  std::uint64_t cluster_position = 0;   // from the start of the Segment's data
};

void FillCuePoint(KaxCuePoint& point, const CueEntry& entry) {
  GetChild<KaxCueTime>(point).SetValue(entry.time);
  auto& positions = GetChild<KaxCueTrackPositions>(point);
  GetChild<KaxCueTrack>(positions).SetValue(kTrackNumber);
  GetChild<KaxCueClusterPosition>(positions).SetValue(entry.cluster_position);
}

// A Cues element whose size is worked out before its cue points exist, so that the points can be
// built, rendered and dropped one at a time after its head.
class StreamedCues final : public KaxCues {
 public:
  explicit StreamedCues(std::uint64_t data_size) { SetSize_(data_size); }
  filepos_t UpdateSize(bool, bool) override { return GetSize(); }
};

// Renders the Cues: head, then one cue point per entry in time order. Returns the bytes written.
std::uint64_t RenderCues(IOCallback& output, KaxSegment& segment, KaxSeekHead& seek_head,
                         std::vector<CueEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CueEntry& a, const CueEntry& b) { return a.time < b.time; });
  std::uint64_t data_size = 0;
  for (const CueEntry& entry : entries) {
    KaxCuePoint point;
    FillCuePoint(point, entry);
    point.UpdateSize(false);
    data_size += point.ElementSize(false);
  }
  StreamedCues cues(data_size);
  const std::uint64_t head_bytes = cues.WriteHead(output, 0, false);
  if (head_bytes == 0) throw ConversionError("cannot write the Cues head");
  std::uint64_t written = 0;
  for (const CueEntry& entry : entries) {
    KaxCuePoint point;
    FillCuePoint(point, entry);
    written += point.Render(output, false);
  }
  if (written != data_size) throw ConversionError("the cue points came out at another size than announced");
  seek_head.IndexThis(cues, segment);
  return head_bytes + written;
}

}  // namespace

bool MkvConverter::Convert() {
  failure_.clear();
  damage_.clear();
  warnings_.clear();
  summary_ = {};
  if (!input_.isOpen() || !records_.isOpen()) {
    failure_ = "no recording is open";
    return false;
  }
  if (output_path_ == input_path_) {
    failure_ = input_path_ + ": the Matroska file would replace the recording itself";
    return false;
  }
  output_ = std::make_unique<MkvOutputFile>(output_path_);
  if (std::string reason = output_->Create(); !reason.empty()) {
    failure_ = reason;
    output_.reset();
    return false;
  }
  try {
    ChooseTrackStream();
    WriteEbmlHead();
    WriteSegment();
  } catch (const std::exception& e) {
    failure_ = e.what();
  } catch (...) {
    failure_ = "the container library failed while writing " + output_path_;
  }
  track_entry_ = nullptr;
  if (failure_.empty()) failure_ = output_->Commit();
  replaced_output_ = output_->TakeReplaced();
  output_.reset();  // removes the temporary file of a failed conversion
  return failure_.empty();
}

void MkvConverter::ChooseTrackStream() {
  // The clusters are written from the first record on; damage found here is reported there.
  if (const DvrError e = ChooseTrack(records_, input_.header(), track_); e != DvrError::None)
    throw ConversionError(input_path_ + ": " + DvrErrorText(e));
  if (!track_.refusal.empty()) throw ConversionError(input_path_ + ": " + track_.refusal);
  summary_.h264 = track_.h264;
  if (input_.header().tag == FORMAT_TAG_COMPACT && !track_.start_code) {
    // Compact-coded pictures are no MPEG-4 a player reads as they are: they are coded again, or the
    // recording is not converted. (A tag-4321 recording of standard MPEG-4 pictures is taken as is.)
    compact_ = std::make_unique<CompactTranscoder>();
    if (std::string why = compact_->Open(int(track_.width), int(track_.height)); !why.empty())
      throw ConversionError(input_path_ + ": " + why);
    summary_.recoded = true;
  }
  track_picture_limit_ = std::uint32_t(Yuy2FrameBytes(int(track_.width), int(track_.height)));
  if (summary_.h264) avc_frame_buffer_.reserve(LengthPrefixedCapacity(track_picture_limit_));
}

std::uint32_t MkvConverter::PictureLimit(const DvrRecordHeader& header) const {
  const DvrRecordType type = header.type();
  if (type == track_.stream) return track_picture_limit_;
  // The main stream's pictures, while the sub stream is converted, are as large as any.
  if (type == RECORD_VIDEO) return std::uint32_t(Yuy2FrameBytes(kMaxPictureWidth, kMaxPictureHeight));
  return frame_buffer_size_;
}

void MkvConverter::WriteEbmlHead() {
  EbmlHead head;
  GetChild<EDocType>(head).SetValue("matroska");
  GetChild<EDocTypeVersion>(head).SetValue(1);
  GetChild<EDocTypeReadVersion>(head).SetValue(1);
  // Written with the values libebml counts as defaults: without them the head would be empty, and
  // readers would not recognise the file as Matroska by its DocType.
  head.Render(*output_, true);
}

void MkvConverter::WriteSegment() {
  KaxSegment segment;
  // A 5-byte size field of unknown size, patched once everything is written.
  const std::uint64_t head_bytes = segment.WriteHead(*output_, 5, false);
  if (head_bytes == 0) throw ConversionError("cannot write the Segment head");
  const std::uint64_t data_start = segment.GetElementPosition() + head_bytes;

  EbmlVoid room;
  room.SetSize(kSeekHeadRoom);
  room.Render(*output_, false);

  KaxSeekHead seek_head;
  WriteInfo(segment, seek_head);
  WriteTracks(segment, seek_head);
  WriteClusters(segment, seek_head);
  const std::uint64_t end = output_->getFilePointer();
  PatchDuration();

  if (room.ReplaceWith(seek_head, *output_, false, false) == INVALID_FILEPOS_T)
    throw ConversionError("the seek head does not fit the room kept for it");

  // A Segment too big for the 5-byte size field keeps its unknown size, which readers accept.
  if (segment.ForceSize(end - data_start)) {
    if (segment.OverwriteHead(*output_) == 0) throw ConversionError("cannot update the Segment size");
  } else {
    warnings_.push_back("the Matroska Segment is too large for its size field and keeps an unknown size");
  }
}

std::uint64_t MkvConverter::WriteInfo(KaxSegment& segment, KaxSeekHead& seek_head) {
  auto& info = GetChild<KaxInfo>(segment);
  GetChild<KaxTimecodeScale>(info).SetValue(kTimecodeScale);
  auto& duration = GetChild<KaxDuration>(info);
  duration.SetPrecision(EbmlFloat::FLOAT_32);
  // The head's length for now: what was converted is known only at the end (PatchDuration).
  duration.SetValue(double(duration_));
  GetChild<KaxMuxingApp>(info).SetValue(kMuxingApp);
  auto& writing_app = GetChild<KaxWritingApp>(info);
  writing_app.SetValue(kWritingApp);
  writing_app.SetDefaultSize(kWritingAppSize);
  const std::uint64_t bytes = info.Render(*output_, false);
  duration_position_ = duration.GetElementPosition();
  seek_head.IndexThis(info, segment);
  return bytes;
}

void MkvConverter::PatchDuration() {
  // A recording cut short or damaged has a head that speaks of pictures the file does not hold:
  // the Duration is where the last picture written ends.
  KaxDuration duration;
  duration.SetPrecision(EbmlFloat::FLOAT_32);
  duration.SetValue(double(std::uint64_t(summary_.last_picture_time) + kFrameDurationNs / kTimecodeScale));
  const std::uint64_t end = output_->getFilePointer();
  output_->setFilePointer(std::int64_t(duration_position_));
  duration.Render(*output_, false);
  output_->setFilePointer(std::int64_t(end));
}

std::uint64_t MkvConverter::WriteTracks(KaxSegment& segment, KaxSeekHead& seek_head) {
  auto& tracks = GetChild<KaxTracks>(segment);
  auto& entry = GetChild<KaxTrackEntry>(tracks);
  track_entry_ = &entry;
  entry.SetGlobalTimecodeScale(kTimecodeScale);

  if (summary_.h264) {
    GetChild<KaxCodecPrivate>(entry).CopyBuffer(track_.avc_configuration.data(),
                                                std::uint32_t(track_.avc_configuration.size()));
  } else if (compact_) {
    const std::vector<std::uint8_t>& headers = compact_->stream_headers();
    GetChild<KaxCodecPrivate>(entry).CopyBuffer(headers.data(), std::uint32_t(headers.size()));
  } else {
    const auto vol = MakeSyntheticVolHeader(int(track_.width), int(track_.height));
    if (!vol) throw ConversionError("no video object layer header for " + std::to_string(track_.width) + " x " +
                                    std::to_string(track_.height));
    std::array<std::uint8_t, kSyntheticVolHeaderSize + 1> codec_private{};
    std::copy(vol->begin(), vol->end(), codec_private.begin());
    codec_private.back() = kVolHeaderCompletion;
    GetChild<KaxCodecPrivate>(entry).CopyBuffer(codec_private.data(), std::uint32_t(codec_private.size()));
  }

  GetChild<KaxTrackDefaultDuration>(entry).SetValue(kFrameDurationNs);
  GetChild<KaxTrackTimecodeScale>(entry).SetValue(1.0);
  GetChild<KaxTrackNumber>(entry).SetValue(kTrackNumber);
  GetChild<KaxTrackUID>(entry).SetValue(1);
  GetChild<KaxTrackType>(entry).SetValue(track_video);
  GetChild<KaxCodecID>(entry).SetValue(summary_.h264 ? kAvcCodecId : kCodecId);
  entry.EnableLacing(false);
  auto& video = GetChild<KaxTrackVideo>(entry);
  GetChild<KaxVideoPixelHeight>(video).SetValue(track_.height);
  GetChild<KaxVideoPixelWidth>(video).SetValue(track_.width);

  const std::uint64_t bytes = tracks.Render(*output_, false);
  seek_head.IndexThis(tracks, segment);
  return bytes;
}

std::string MkvConverter::TooLong(const DvrRecordHeader& header) const {
  return "claims " + std::to_string(header.length) + " bytes, more than the " + std::to_string(PictureLimit(header)) +
         " bytes a picture of its stream can take (damaged record)";
}

void MkvConverter::EndAtDamage(std::uint64_t offset, const std::string& what) {
  summary_.damaged = true;
  damage_ = input_path_ + ": " + AtOffset(offset) + ": " + what;
}

std::uint64_t MkvConverter::WriteClusters(KaxSegment& segment, KaxSeekHead& seek_head) {
  // The clusters report their block positions to a Cues object; the cue points themselves are
  // kept as CueEntry and written at the end.
  KaxCues block_positions;
  block_positions.SetGlobalTimecodeScale(kTimecodeScale);
  std::vector<CueEntry> cue_entries;
  std::uint64_t previous_cluster_size = 0;
  std::uint64_t total = 0;
  bool have_previous_time = false;
  std::uint32_t previous_time = 0;

  // A damaged record ends the reading; the pictures before it make a complete file all the same.
  for (;;) {
    DvrRecordRead record;
    std::span<const std::uint8_t> payload;
    const DvrError read = records_.Next(record, payload);
    if (read == DvrError::EndOfRecords) break;
    if (read == DvrError::TruncatedRecord && !record.header.isAudio() &&
        record.header.length > PictureLimit(record.header)) {
      EndAtDamage(record.offset, TooLong(record.header));
      break;
    }
    if (read == DvrError::TruncatedRecord) {
      // A recording cut off while it was written: every whole record before it is kept.
      summary_.dropped_cut_record = true;
      std::string line = input_path_ + ": ";
      line += summary_.clusters == 0 ? std::string("no picture is whole")
                                     : "pictures after " + MinutesSeconds(summary_.last_picture_time) + " are missing";
      if (duration_ > summary_.last_picture_time) line += " (the recording runs to " + MinutesSeconds(duration_) + ")";
      line += ": the file ends inside a record (the " + AtOffset(record.offset) + ")";
      warnings_.push_back(line);
      break;
    }
    if (read == DvrError::CorruptRecord) {
      EndAtDamage(record.offset, "its length is more than any record of a " + std::to_string(width_) + " x " +
                                     std::to_string(height_) + " recording can have (damaged record)");
      break;
    }
    if (read != DvrError::None) {
      EndAtDamage(record.offset, DvrErrorText(read));
      break;
    }
    const DvrRecordHeader& header = record.header;

    // Audio records hold G.721 codes, not pictures: as frames they would damage the video track.
    if (header.isAudio()) {
      ++summary_.skipped_audio;
      continue;
    }
    if (header.length > PictureLimit(header)) {
      EndAtDamage(record.offset, TooLong(header));
      break;
    }
    // One stream makes the track; of two streams, the track starts at its stream's first key picture.
    if (header.type() != track_.stream) {
      ++summary_.skipped_other_stream;
      continue;
    }
    if (track_.from_first_key && summary_.clusters == 0 && !header.isKey()) {
      ++summary_.skipped_before_key;
      continue;
    }

    // Each cluster is its own object, rendered and dropped at once, so memory stays flat however
    // long the recording is; only the cue points are kept until the end.
    KaxCluster cluster;
    cluster.SetParent(segment);
    const std::uint64_t time_ns = std::uint64_t(header.time) * kTimecodeScale;
    cluster.SetPreviousTimecode(summary_.clusters == 0 ? 0 : time_ns, kTimecodeScale);

    // The block takes the frame descriptor and deletes it when the frames are released; the bytes
    // stay the converter's (no release function) and are reused for the next record.
    std::span<const std::uint8_t> picture = payload;
    bool key = header.isKey();
    if (summary_.h264) {
      AnnexBToLengthPrefixed(payload, avc_frame_buffer_);
      picture = avc_frame_buffer_;
    } else if (compact_) {
      picture = compact_->Transcode(payload, key, key);
      if (picture.empty()) throw ConversionError(input_path_ + ": " + AtOffset(record.offset) + ": " + compact_->reason());
    }
    // DataBuffer takes a writable pointer but only reads through it when the frame is rendered.
    auto frame = std::make_unique<DataBuffer>(const_cast<std::uint8_t*>(picture.data()), std::uint32_t(picture.size()));
    KaxBlockGroup* group = nullptr;
    cluster.AddFrame(*track_entry_, time_ns, *frame, group, LACING_NONE);
    if (group == nullptr) throw ConversionError("the container library refused a frame");
    frame.release();

    // A block group without a reference counts as a key frame; a picture that needs the one before
    // it says so, relative to that picture's time.
    if (!key) {
      const std::int64_t delta = have_previous_time ? std::int64_t(previous_time) - std::int64_t(header.time) : -1;
      GetChild<KaxReferenceBlock>(*group).SetReferencedTimecode(delta);
    }

    GetChild<KaxClusterPrevSize>(cluster).SetValue(previous_cluster_size);
    const std::uint64_t rendered = cluster.Render(*output_, block_positions, false);
    if (key) {
      cue_entries.push_back(CueEntry{header.time, segment.GetRelativePosition(cluster)});
      ++summary_.cue_points;
    }
    previous_cluster_size = rendered;
    total += rendered;
    cluster.ReleaseFrames();
    ++summary_.clusters;
    previous_time = header.time;
    have_previous_time = true;
    summary_.last_picture_time = std::max(summary_.last_picture_time, header.time);
  }

  if (summary_.skipped_other_stream > 0 || summary_.skipped_before_key > 0) {
    std::string line = std::string("two-stream recording: the ") + StreamName(track_.stream) + " (" +
                       std::to_string(track_.width) + " x " + std::to_string(track_.height) + ") was converted";
    if (!track_.fallback.empty()) line += " (" + track_.fallback + ")";
    const DvrRecordType other = track_.stream == RECORD_SUB_VIDEO ? RECORD_VIDEO : RECORD_SUB_VIDEO;
    line += "; " + std::to_string(summary_.skipped_other_stream) + " pictures of the " + StreamName(other) +
            " were skipped";
    if (summary_.skipped_before_key > 0)
      line += ", and " + std::to_string(summary_.skipped_before_key) + " of its own before its first key picture";
    warnings_.push_back(line);
  }
  // Damage before the first picture leaves nothing worth a file, and a file without pictures is
  // none a player opens.
  if (summary_.damaged && summary_.clusters == 0) throw ConversionError(damage_ + "; no picture before it");
  if (summary_.clusters == 0) {
    throw ConversionError(input_path_ + ": no pictures to convert: " +
                          (summary_.skipped_before_key > 0 ? "no picture of the " + std::string(StreamName(track_.stream)) +
                                                                 " comes after a key picture"
                           : summary_.skipped_audio > 0 ? std::string("the recording holds only sound")
                                                        : std::string("the recording holds no picture")) +
                          (summary_.dropped_cut_record ? " before the record that runs past its end" : ""));
  }
  // Cues without a cue point are not a valid element: a file without key records has none, and
  // the seek head then points only at Info and Tracks.
  if (!cue_entries.empty()) total += RenderCues(*output_, segment, seek_head, cue_entries);
  return total;
}

}  // namespace dvr::converter

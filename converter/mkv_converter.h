// The converter object: one recording in, one Matroska file out. Each picture of the recording's
// stream becomes one frame of a single video track (MPEG-4 Part 2, or H.264 when the pictures are),
// in a cluster of its own, with a cue point at every key record, so that ordinary players can open
// and seek the recorder's pictures. Of a two-stream recording the track holds one stream
// (track_choice.h); the other stream's records are skipped and counted.
//
// The Matroska file is written under a temporary name and renamed into place only when the whole
// conversion succeeded; until then the output path is neither created nor truncated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/track_choice.h"
#include "platform/unique_fd.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_record_stream.h"

namespace libmatroska {
class KaxSegment;
class KaxSeekHead;
class KaxTrackEntry;
}  // namespace libmatroska

namespace dvr::converter {

class CompactTranscoder;
class MkvOutputFile;

// What a finished conversion wrote, for the program's report and the tests.
struct ConversionSummary {
  std::uint64_t clusters = 0;        // one per video record
  std::uint64_t cue_points = 0;      // one per key video record
  std::uint64_t skipped_audio = 0;   // audio records, which are not pictures
  bool dropped_cut_record = false;   // the last record ran past the end of the file
  bool damaged = false;              // reading ended at a damaged record; the pictures before it were converted
  bool h264 = false;                 // the pictures are H.264 (a V_MPEG4/ISO/AVC track)
  bool recoded = false;              // compact-coded pictures, coded again as MPEG-4
  std::uint32_t last_picture_time = 0;  // ms, of the last picture written
  std::uint64_t skipped_other_stream = 0;  // pictures of the other stream of a two-stream recording
  std::uint64_t skipped_before_key = 0;    // the stream's pictures before its first key picture
};

class MkvConverter {
 public:
  MkvConverter(std::string input_path, std::string output_path);
  virtual ~MkvConverter();
  MkvConverter(const MkvConverter&) = delete;
  MkvConverter& operator=(const MkvConverter&) = delete;

  // Opens the recording and reads its head and index; checks the picture size before the frame
  // buffer is sized. False with failure() set when the file is missing, is not a recording or has
  // an unusable head. A second call starts over.
  bool OpenInputRecording();
  // Frees the frame buffer and closes the recording.
  void CloseInputRecording();

  // Writes the Matroska file and puts it in place. A damaged record (or a read error) ends the
  // reading there: the pictures before it still make a complete file, and summary().damaged and
  // damage() say so. False with failure() set on a write error, or when not one picture came
  // before the damage; no output file is left behind then. An older file at the output path is
  // replaced, but its blocks are freed only by ReleaseReplacedOutput() or when the converter goes
  // away: freeing a large file can take a good part of a second, which need not delay the notice.
  bool Convert();
  void ReleaseReplacedOutput() { replaced_output_.reset(); }

  const std::string& failure() const { return failure_; }
  // Where and how the recording is damaged, when summary().damaged.
  const std::string& damage() const { return damage_; }
  // Lines worth telling the user about a conversion that still succeeded.
  const std::vector<std::string>& warnings() const { return warnings_; }
  const ConversionSummary& summary() const { return summary_; }

  // The head's picture size (of a two-stream recording: the sub stream's).
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t duration() const { return duration_; }
  std::uint32_t frame_buffer_size() const { return frame_buffer_size_; }
  bool v2_layout() const { return input_.isOpen() && input_.isV2(); }

 private:
  void ChooseTrackStream();
  // The longest payload a video record of this kind may have: a YUY2 frame of its stream's size.
  std::uint32_t PictureLimit(const DvrRecordHeader& header) const;
  std::string TooLong(const DvrRecordHeader& header) const;  // the damage of a record above its limit
  void WriteEbmlHead();
  void WriteSegment();
  std::uint64_t WriteInfo(libmatroska::KaxSegment& segment, libmatroska::KaxSeekHead& seek_head);
  std::uint64_t WriteTracks(libmatroska::KaxSegment& segment, libmatroska::KaxSeekHead& seek_head);
  std::uint64_t WriteClusters(libmatroska::KaxSegment& segment, libmatroska::KaxSeekHead& seek_head);
  void EndAtDamage(std::uint64_t offset, const std::string& what);
  // Writes the length of what was converted over the Duration written first.
  void PatchDuration();

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t frame_buffer_size_ = 0;  // width x height x 2: no picture record of the head's size may be longer
  std::uint32_t duration_ = 0;           // milliseconds
  std::string input_path_;
  std::string output_path_;
  DvrFileReader input_;
  DvrRecordStream records_;  // the records in file order, through one buffer
  TrackChoice track_;
  std::uint32_t track_picture_limit_ = 0;  // the track's width x height x 2
  // H.264 recordings: the picture rewritten with NAL lengths in place of start codes.
  std::vector<std::uint8_t> avc_frame_buffer_;
  std::unique_ptr<CompactTranscoder> compact_;  // tag 4321: the pictures are coded again
  std::uint64_t duration_position_ = 0;          // where the Duration element is in the output
  std::unique_ptr<MkvOutputFile> output_;
  platform::UniqueFd replaced_output_;  // holds the file the last conversion replaced
  libmatroska::KaxTrackEntry* track_entry_ = nullptr;  // owned by the Tracks element while writing

  std::string failure_;
  std::string damage_;
  std::vector<std::string> warnings_;
  ConversionSummary summary_;
};

}  // namespace dvr::converter

// Clips cut from a layout-1234 recording while it plays. The reader thread hands every record it
// has read whole to OnRecord: a clip starts at the first key record after the user asked for one,
// takes every record from there (times counted from its first record, every key record indexed,
// audio included, while the 16,000 entries last) and ends just before the first key record after
// the request was withdrawn, or when the reader ends. The file is an ordinary recording (head,
// 128,000-byte index, records) created exclusively in an absolute folder, named after the first
// record's date and time (a distinct name when that one is taken). Every outcome goes to the sink:
// started, finished, or failed with the reason (then what was written is finalised).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "recording/dvr_file_writer.h"
#include "recording/dvr_format.h"
#include "player/player_sink.h"

namespace dvr {

class ClipWriter {
 public:
  // `folder` is made absolute here, so a later change of the current folder does not move clips.
  ClipWriter(const std::filesystem::path& folder, PlayerSink* sink);
  ~ClipWriter();

  // One record of the recording, read whole; `requested` is the user's Record switch.
  void OnRecord(const DvrFileHeader& sourceHead, const DvrRecordHeader& header, std::span<const std::uint8_t> payload,
                bool requested);
  // The reader ends (stop, end of the recording): an open clip is finished.
  void Finish();

  bool isOpen() const { return file_.isOpen(); }
  const std::filesystem::path& path() const { return path_; }

  // The steps, named as the player's trace lines name them.
  DvrError CreateClipFile(const DvrFileHeader& sourceHead, std::uint32_t packedDateTime);
  DvrError WriteDvrHead(bool finish);
  DvrError WriteDvrFile(const DvrRecordHeader& clipHeader, std::span<const std::uint8_t> payload);

 private:
  void Fail(const std::string& reason);

  std::filesystem::path folder_;
  PlayerSink* sink_;
  DvrFileWriter file_;
  std::filesystem::path path_;
  std::uint32_t timeBase_ = 0;
  bool failed_ = false;  // a failure stops clipping until the request is withdrawn
};

}  // namespace dvr

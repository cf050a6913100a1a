// Live recording: the records a live channel receives, appended to a recording file beside the
// stream, with a new file at every full hour.
// The pump thread hands over each record as soon as it is cut; the channel's threads close the
// file when the stream breaks, and the caller of the channel's Stop when it stops. All go through
// one lock, so finalising a file never
// interleaves with a record write.
//
// What is written: two-stream files hold only the sub-stream video (stored as type 0) and audio;
// other files every video record; an audio record becomes one record per whole 512-byte block
// (at most six). Times are written in milliseconds, rebased to each file's first written video
// record, sound and pictures alike (sound before that record is at the file's start); they
// continue 40 ms after the last one when the recorder restarts its stream time (time going
// backwards).
// The split happens on a written video key record once the local (date, hour) differs from the
// one the file was begun in, so a stall over minute 00 cannot skip an hour. A file name already
// taken (a reconnect in the same minute) moves to the next free minute of the same hour, so no
// record is lost and the name keeps its 21-character pattern.
// Failures are reported, not hidden: once when recording stops and once when it resumes. A file
// whose head cannot be written (a full disk) is removed again, a failed record write leaves the
// file ending with its last whole record (finalised at once), and a new file is tried every
// second at a video key record, under the same name while the hour lasts, so a full disk leaves
// no trail of empty files and recording resumes as soon as space returns.
// A file also ends before it outgrows its index: entries hold 32-bit offsets, so the next file
// begins at the first video key record once the file is within a sixteenth of 4 GiB (a 1080p hour
// comes close), and at any record that would itself begin past 4 GiB; the split is reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "recording/dvr_file_writer.h"
#include "recording/dvr_format.h"
#include "viewer/live/channel_notice.h"

namespace dvr {

class LiveRecorder {
 public:
  struct Place {
    char disk = 'C';   // [RECORD] DISK
    std::string host;  // the recorder host, a folder of its own
    int channel = 1;
  };
  // Recording stopped or resumed (kRecording), or went on in a new file (kRecordingSplit).
  using Report = std::function<void(const ChannelNotice& notice)>;

  // `max_record_start`: the largest file offset at which a record may begin (what an index entry
  // can hold); smaller only in tests.
  LiveRecorder(Place place, Clock& clock, Report report, uint64_t max_record_start = kMaxIndexedOffset);
  ~LiveRecorder();

  // A stream head was read (first connect or reconnect): begins a new file for that stream.
  void Start(const DvrFileHeader& head);
  // One whole record of the stream, header first (the pump thread).
  void Write(std::span<const uint8_t> record);
  // Finalises and closes the current file (stream broke, channel stops). Safe to call twice.
  void Close();

  // A file is open and being written.
  bool Writing() const;
  // The file being written, empty when none.
  std::filesystem::path CurrentPath() const;
  // Every file this recorder has begun, oldest first.
  std::vector<std::filesystem::path> Files() const;

 private:
  bool OpenFile();  // lock held
  // Creates the file at `path` (its folders first). None, AlreadyExists, or another error with
  // `why` set.
  DvrError CreateAt(const std::filesystem::path& path, std::string& why);
  // Before a record whose last header begins `last_start` bytes after its first (audio is
  // several): begins the next file when the current one has no room for it, or, for a video key
  // record, when it is near its limit. False when no file is open afterwards.
  bool KeepWithinLimit(uint64_t last_start, bool video_key);
  void CloseFile(); // lock held
  void Fail(const std::string& what);
  void WriteAudio(const DvrRecordHeader& h, std::span<const uint8_t> payload);
  void WriteVideo(DvrRecordHeader h, std::span<const uint8_t> payload);
  // A received record time in milliseconds.
  uint64_t StreamTimeMs(uint32_t time) const;

  Place place_;
  Clock& clock_;
  Report report_;
  uint64_t max_record_start_;

  mutable std::mutex mutex_;
  bool started_ = false;
  DvrFileHeader head_;
  DvrFileWriter writer_;
  std::filesystem::path current_;
  std::vector<std::filesystem::path> files_;
  int file_day_key_ = -1;          // y*10000 + m*100 + d of the local time the file was begun
  int file_hour_ = -1;
  bool file_has_video_ = false;
  uint64_t file_start_ = 0;        // rebased time of the file's first written video record
  uint64_t restart_offset_ = 0;    // added to stream times after the recorder restarted them
  std::optional<uint64_t> last_time_;  // last video time written, before rebasing
  int64_t next_retry_ms_ = 0;      // after a failure, the earliest time to begin a file again
  bool failing_ = false;
  // A name whose file could not be created: tried again first while its hour lasts.
  std::filesystem::path retry_path_;
  int retry_hour_key_ = -1;  // file_day_key_ * 100 + hour of retry_path_
};

}  // namespace dvr

/*
 * Writes the records of a remote playback into a new local recording file, with times rebased to
 * start at 0. Begin picks a free file name and creates the file from the stream's head. Write,
 * called per received record, skips records up to the first video key, rewrites each record's
 * time, appends it and updates the duration and the key index. A failed append finalises the file
 * and ends the copy; otherwise Finish does it. One mutex guards every member, so a Finish and a
 * Write never interleave.
 */
#include "viewer/remoteplay/remote_copy.h"

#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "recording/recording_names.h"

namespace dvr {

// A copy still running when the object goes away is finalised, so its file plays.
RemoteCopy::~RemoteCopy() { Finish(); }

std::string RemoteCopy::Begin(const DvrFileHeader& head, const Place& place) {
  std::lock_guard lock(mutex_);
  if (active_) return "a copy is already being written";
  DvrFileHeader h = head;
  // The copy starts unfinalised with no duration; Write raises the duration and Finalise closes
  // it.
  h.finalised = 0;
  h.duration = 0;
  // The name carries the minute and second of the picture shown; when a copy of that second
  // exists already the next free second of the hour is taken.
  for (int k = place.minute * 60 + place.second; k < 3600; ++k) {
    const auto windows = RemoteRecordingPath(place.disk, place.host, place.recorder_path, k / 60, k % 60);
    if (!windows) return "the recording " + place.recorder_path + " has no name a copy can take";
    const auto path = platform::LocalPathFromWindows(*windows);
    if (!path) return "cannot record to " + *windows;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return "cannot create the folder " + path->parent_path().string() + ": " + ec.message();
    const DvrError e = writer_.Create(*path, h, DvrFileWriter::CreateMode::New);
    // CreateMode::New refuses an existing file, so a taken name moves on to the next second
    // instead of overwriting.
    if (e == DvrError::AlreadyExists) continue;
    if (e != DvrError::None) return "cannot create " + path->string() + ": " + writer_.ErrorText(e);
    // All per-copy timing state resets here, so nothing carries over from an earlier copy.
    path_ = *path;
    failure_.clear();
    active_ = true;
    waiting_for_key_ = true;
    file_start_ = 0;
    restart_offset_ = 0;
    last_received_ = 0;
    last_rebased_ = 0;
    records_ = 0;
    return {};
  }
  return "every copy name of this hour is taken for " + place.recorder_path;
}

bool RemoteCopy::Write(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  // Outside a copy, records are ignored but reported as written, so the caller sees no failure.
  if (!active_ || !writer_.isOpen()) return true;
  const bool v2 = writer_.isV2();
  const size_t header_size = v2 ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size;
  if (record.size() < header_size) return true;
  DvrRecordHeader h = DvrRecordHeader::Decode(record.data(), v2);
  const uint64_t t = h.time;
  const bool video_key = h.isKey() && !h.isAudio();
  if (waiting_for_key_) {
    // A copy begins with a picture that decodes on its own.
    if (!video_key) return true;
    waiting_for_key_ = false;
    file_start_ = t;
    restart_offset_ = 0;
  } else if (t == 0 && last_received_ > 0) {
    // The recorder's time started again: go on from the copy's last time.
    restart_offset_ = last_rebased_ + file_start_;
  }
  last_received_ = t;
  // A time that would fall below the copy's start is clamped to 0 instead of wrapping around.
  const uint64_t time = t + restart_offset_ >= file_start_ ? t + restart_offset_ - file_start_ : 0;
  last_rebased_ = time;
  h.time = uint32_t(time);
  std::vector<uint8_t> bytes(record.begin(), record.end());
  h.Encode(bytes.data());
  // The offset is read before appending, so a key's index entry points at the start of its record.
  const uint64_t offset = writer_.offset();
  if (const DvrError e = writer_.AppendRaw(bytes); e != DvrError::None) {
    // Every later record would be lost as well: the copy ends at its last whole record.
    failure_ = "cannot write " + path_.string() + ": " + writer_.ErrorText(e);
    active_ = false;
    waiting_for_key_ = true;
    if (const DvrError f = writer_.Finalise(); f != DvrError::None) failure_ += "; cannot finish it: " + writer_.ErrorText(f);
    return false;
  }
  ++records_;
  writer_.SetDuration(uint32_t(time));
  if (video_key) writer_.AddIndexEntry(offset, uint32_t(time));
  return true;
}

void RemoteCopy::Finish() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  active_ = false;
  waiting_for_key_ = true;
  if (writer_.isOpen()) writer_.Finalise();
}

bool RemoteCopy::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

std::filesystem::path RemoteCopy::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::string RemoteCopy::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

uint64_t RemoteCopy::RecordsWritten() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace dvr

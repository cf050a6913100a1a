#include "viewer/live/live_recorder.h"

#include <algorithm>
#include <system_error>

#include "platform/paths.h"
#include "recording/recording_names.h"

namespace dvr {
namespace {

constexpr int64_t kRetryMs = 1000;

}  // namespace

LiveRecorder::LiveRecorder(Place place, Clock& clock, Report report, uint64_t max_record_start)
    : place_(std::move(place)), clock_(clock), report_(std::move(report)), max_record_start_(max_record_start) {}

LiveRecorder::~LiveRecorder() { Close(); }

void LiveRecorder::Fail(const std::string& what) {
  // Told once per failing stretch; a file that opens again ends it (and says so).
  if (!failing_ && report_) report_({ChannelCondition::kRecording, false, "recording stopped: " + what});
  failing_ = true;
  next_retry_ms_ = clock_.NowMs() + kRetryMs;
}

DvrError LiveRecorder::CreateAt(const std::filesystem::path& path, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    why = "cannot create the folder " + path.parent_path().string() + ": " + ec.message();
    return DvrError::OpenFailed;
  }
  const DvrError e = writer_.Create(path, head_, DvrFileWriter::CreateMode::New);
  if (e != DvrError::None && e != DvrError::AlreadyExists) why = "cannot create " + path.string() + ": " + writer_.ErrorText(e);
  return e;
}

bool LiveRecorder::OpenFile() {
  CloseFile();
  const LocalDateTime now = clock_.LocalNow();
  file_day_key_ = now.year * 10000 + now.month * 100 + now.day;
  file_hour_ = now.hour;
  file_has_video_ = false;
  auto opened = [&](const std::filesystem::path& path) {
    current_ = path;
    files_.push_back(path);
    if (failing_ && report_) report_({ChannelCondition::kRecording, true, "recording resumed in " + path.string()});
    failing_ = false;
    retry_path_.clear();
    return true;
  };
  auto failed = [&](const std::filesystem::path& path, const std::string& why) {
    retry_path_ = path;
    retry_hour_key_ = file_day_key_ * 100 + file_hour_;
    Fail(why);
    return false;
  };
  std::string why;
  // After a failure the same name is tried again while its hour lasts (a failed attempt leaves
  // no file behind), so a full disk does not use up the hour's names.
  if (!retry_path_.empty()) {
    if (retry_hour_key_ == file_day_key_ * 100 + file_hour_) {
      const DvrError e = CreateAt(retry_path_, why);
      if (e == DvrError::None) return opened(retry_path_);
      if (e != DvrError::AlreadyExists) return failed(retry_path_, why);
    }
    retry_path_.clear();
  }
  // The minute of the name moves on while a name is taken: never overwrite, never lose records.
  for (int minute = now.minute; minute < 60; ++minute) {
    CalendarTime t{now.year, now.month, now.day, now.hour, minute, now.second};
    const std::string windows = LocalRecordingPath(place_.disk, place_.host, t, place_.channel);
    auto path = platform::LocalPathFromWindows(windows);
    if (!path) {
      Fail("cannot record to " + windows);
      return false;
    }
    const DvrError e = CreateAt(*path, why);
    if (e == DvrError::AlreadyExists) continue;
    if (e != DvrError::None) return failed(*path, why);
    return opened(*path);
  }
  Fail("every recording name of this hour is taken for channel " + std::to_string(place_.channel));
  return false;
}

bool LiveRecorder::KeepWithinLimit(uint64_t last_start, bool video_key) {
  if (!writer_.isOpen()) return false;
  const uint64_t offset = writer_.offset();
  const bool no_room = offset + last_start > max_record_start_;
  const bool near_limit = offset > max_record_start_ - max_record_start_ / 16;
  if (!no_room && !(near_limit && video_key)) return true;
  const std::filesystem::path full = current_;
  if (!OpenFile()) return false;
  if (report_)
    report_({ChannelCondition::kRecordingSplit, false,
             "recording continues in " + current_.string() + ": " + full.string() + " reached " +
                 std::to_string(offset) + " bytes, the most a recording's index can address"});
  return true;
}

void LiveRecorder::CloseFile() {
  if (!writer_.isOpen()) return;
  DvrError e = writer_.Finalise();
  if (e != DvrError::None) Fail("cannot finish " + current_.string() + ": " + writer_.ErrorText(e));
  current_.clear();
}

void LiveRecorder::Start(const DvrFileHeader& head) {
  std::lock_guard lock(mutex_);
  head_ = head;
  head_.finalised = 0;
  head_.duration = 0;
  started_ = true;
  OpenFile();
}

void LiveRecorder::Close() {
  std::lock_guard lock(mutex_);
  CloseFile();
  started_ = false;
}

bool LiveRecorder::Writing() const {
  std::lock_guard lock(mutex_);
  return !current_.empty();
}

std::filesystem::path LiveRecorder::CurrentPath() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::vector<std::filesystem::path> LiveRecorder::Files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

void LiveRecorder::Write(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  if (!started_) return;
  const bool v2 = head_.isV2();
  const size_t h = RecordHeaderSize(head_.tag);
  if (record.size() < h) return;
  DvrRecordHeader header = DvrRecordHeader::Decode(record.data(), v2);
  auto payload = record.subspan(h);
  if (header.isAudio()) {
    WriteAudio(header, payload);
  } else if (!v2 || header.type() == RECORD_SUB_VIDEO) {
    WriteVideo(header, payload);
  }
  // Main-stream records of a two-stream channel are not recorded.
}

void LiveRecorder::WriteAudio(const DvrRecordHeader& h, std::span<const uint8_t> payload) {
  const size_t blocks = std::min(kLiveAudioBlocks, payload.size() / kDvrAudioBlockSize);
  if (blocks == 0) return;
  const uint64_t block_bytes = RecordHeaderSize(head_.tag) + kDvrAudioBlockSize;
  if (!KeepWithinLimit((blocks - 1) * block_bytes, false)) return;
  DvrRecordHeader block = h;
  block.length = uint32_t(kDvrAudioBlockSize);
  // In the unit and base of the file's picture times, so that sound plays in step with them;
  // sound before the file's first picture is at its start.
  const uint64_t t = StreamTimeMs(h.time) + restart_offset_;
  block.time = file_has_video_ && t > file_start_ ? uint32_t(t - file_start_) : 0;
  for (size_t i = 0; i < blocks; ++i) {
    DvrError e = writer_.AppendRecord(block, payload.subspan(i * kDvrAudioBlockSize, kDvrAudioBlockSize));
    if (e != DvrError::None) {
      Fail("cannot write " + current_.string() + ": " + writer_.ErrorText(e));
      CloseFile();
      return;
    }
  }
}

uint64_t LiveRecorder::StreamTimeMs(uint32_t time) const {
  // The two-stream live stream counts in 10-ms units; 64 bits hold either.
  return head_.isV2() ? uint64_t(time) * 10 : uint64_t(time);
}

void LiveRecorder::WriteVideo(DvrRecordHeader h, std::span<const uint8_t> payload) {
  const bool v2 = head_.isV2();
  const uint64_t t = StreamTimeMs(h.time);
  if (last_time_ && t + restart_offset_ < *last_time_) restart_offset_ = *last_time_ + 40 - t;
  const uint64_t time = t + restart_offset_;
  last_time_ = time;

  const LocalDateTime now = clock_.LocalNow();
  const bool new_hour = (now.year * 10000 + now.month * 100 + now.day) != file_day_key_ || now.hour != file_hour_;
  if (h.isKey() && (new_hour || (!writer_.isOpen() && clock_.NowMs() >= next_retry_ms_))) {
    // The hourly split, or a new attempt after a file could not be created or written.
    if (!OpenFile()) return;
  }
  if (!KeepWithinLimit(0, h.isKey())) return;
  if (!file_has_video_) {
    file_has_video_ = true;
    file_start_ = time;
  }
  const uint32_t rel = uint32_t(time - file_start_);
  h.time = rel;
  if (v2) h.flags = uint8_t(h.flags & 0xF0);  // stored as RECORD_VIDEO, the other bits kept
  uint64_t offset = 0;
  DvrError e = writer_.AppendRecord(h, payload, &offset);
  if (e != DvrError::None) {
    Fail("cannot write " + current_.string() + ": " + writer_.ErrorText(e));
    CloseFile();
    return;
  }
  // The duration is the last record the file holds whole.
  writer_.SetDuration(rel);
  if (h.isKey() && !writer_.indexFull()) writer_.AddIndexEntry(offset, rel);
}

}  // namespace dvr

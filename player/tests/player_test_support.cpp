/*
 * Collects what the player reports and gives tests ways to wait on it, plus helpers that build the
 * pictures and files the tests compare and play. CollectingSink keeps every report under one
 * mutex, and each report that a test may wait on wakes one condition variable shared by all its
 * Wait calls. Present can hold the player's thread at a gate until the test releases it, and can
 * stamp each picture on a SettableClock. Play starts a session and waits for its open report.
 * DvrtoolFrames runs dvrtool decode and splits its output into pictures, and WriteSeekFile and
 * WriteIndexedFile write small indexed files.
 */
#include "player/tests/player_test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "recording/dvr_file_writer.h"
#include "tools/fixtures/media_encoder.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/fixtures/synthetic_media.h"

namespace dvr::player_test {

void CollectingSink::Opened(const PlayerOpenResult& result) {
  std::lock_guard lock(mutex_);
  opens_.push_back(result);
  // The thread is kept so a test can check that the file was opened on the reader's thread and not
  // the caller's.
  openThread_ = std::this_thread::get_id();
  cv_.notify_all();
}

// Waits until more than before opens are known, so that a session started later is not answered
// with an earlier session's report; on timeout it returns a result built from false and "no open
// reported".
PlayerOpenResult CollectingSink::WaitOpened(std::size_t before, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return opens_.size() > before; })) return {false, "no open reported"};
  return opens_.back();
}

std::size_t CollectingSink::opens() const {
  std::lock_guard lock(mutex_);
  return opens_.size();
}

void CollectingSink::NoPicture(Refusal why) {
  std::lock_guard lock(mutex_);
  ++noPictures_;
  noPictureRefusals_.push_back(why);
  // The time is stamped only after CountOnClock has given a clock.
  if (clock_) noPictureAt_ = clock_->NowMs();
}

void CollectingSink::Refused(Refusal why) {
  std::lock_guard lock(mutex_);
  refusals_.push_back(why);
}

std::vector<Refusal> CollectingSink::noPictureRefusals() const {
  std::lock_guard lock(mutex_);
  return noPictureRefusals_;
}

std::vector<Refusal> CollectingSink::refusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

int CollectingSink::noPictures() const {
  std::lock_guard lock(mutex_);
  return noPictures_;
}

std::int64_t CollectingSink::noPictureAt() const {
  std::lock_guard lock(mutex_);
  return noPictureAt_;
}

std::thread::id CollectingSink::openThread() const {
  std::lock_guard lock(mutex_);
  return openThread_;
}

// With a clock, Present stamps each picture with the clock's time and then advances the clock by
// workMs, as if drawing took that long; a workMs of 0 only stamps.
void CollectingSink::CountOnClock(SettableClock* clock, int workMs) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
  workMs_ = workMs;
}

std::vector<std::int64_t> CollectingSink::shownAt() const {
  std::lock_guard lock(mutex_);
  return shownAt_;
}

// Converts the synthetic I420 picture to YUY2: pixels x and x+1 of row y share the chroma sample
// at row y/2, column x/2, written as Y0 U Y1 V. For a width of 320, pixels (4,3) and (5,3) take
// chroma index 1*160+2 = 162. The width must be even, since pixel x+1 is read.
Frame SourcePicture(int width, int height, int index) {
  const fixtures::I420Picture p = fixtures::SyntheticPicture(width, height, index);
  Frame out(2 * static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      std::uint8_t* q = out.data() + 2 * (static_cast<std::size_t>(y) * width + x);
      const std::size_t c = static_cast<std::size_t>(y / 2) * (width / 2) + x / 2;
      q[0] = p.y[static_cast<std::size_t>(y) * width + x];
      q[1] = p.u[c];
      q[2] = p.y[static_cast<std::size_t>(y) * width + x + 1];
      q[3] = p.v[c];
    }
  return out;
}

std::vector<std::pair<int, int>> CollectingSink::sizes() const {
  std::lock_guard lock(mutex_);
  return sizes_;
}

PlayerOpenResult Play(DvrPlayer& player, CollectingSink& sink) {
  // Counting opens before starting makes WaitOpened return this session's report.
  const std::size_t before = sink.opens();
  player.StartPlaying();
  return sink.WaitOpened(before);
}

void CollectingSink::Present(const PlayerPicture& picture) {
  std::unique_lock lock(mutex_);
  // Copies the 2 bytes per pixel of the picture rather than keeping its pointer.
  frames_.emplace_back(picture.yuy2, picture.yuy2 + 2 * static_cast<std::size_t>(picture.width) * picture.height);
  sizes_.emplace_back(picture.width, picture.height);
  if (clock_) {
    shownAt_.push_back(clock_->NowMs());
    clock_->AdvanceMs(workMs_);
  }
  times_.push_back(picture.time);
  dateTimes_.push_back(picture.dateTime);
  // A gateAt_ of 0 means no gate. When the picture count reaches it, atGate_ wakes WaitAtGate, and
  // the wait releases the mutex and blocks the player's thread until ReleaseGate clears atGate_.
  if (gateAt_ != 0 && frames_.size() == gateAt_) {
    atGate_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !atGate_; });
  }
  cv_.notify_all();
}

void CollectingSink::SetGate(std::size_t n) {
  std::lock_guard lock(mutex_);
  gateAt_ = n;
}

bool CollectingSink::WaitAtGate(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return atGate_; });
}

// The next gate is set in the same locked step that opens this one, so the picture that follows
// cannot slip past it.
void CollectingSink::ReleaseGate(std::size_t nextGate) {
  std::lock_guard lock(mutex_);
  gateAt_ = nextGate;
  atGate_ = false;
  cv_.notify_all();
}

void CollectingSink::PlaybackEnded() {
  std::lock_guard lock(mutex_);
  ++ended_;
  cv_.notify_all();
}

void CollectingSink::Damaged(const PlayerDamage& damage) {
  std::lock_guard lock(mutex_);
  damages_.push_back(damage);
}

void CollectingSink::Clip(const ClipEvent& event) {
  std::lock_guard lock(mutex_);
  clips_.push_back(event);
  cv_.notify_all();
}

bool CollectingSink::WaitEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return ended_ > 0; });
}

bool CollectingSink::WaitPictures(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

std::vector<Frame> CollectingSink::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}
std::vector<std::uint32_t> CollectingSink::times() const {
  std::lock_guard lock(mutex_);
  return times_;
}
std::vector<std::uint32_t> CollectingSink::dateTimes() const {
  std::lock_guard lock(mutex_);
  return dateTimes_;
}
std::vector<ClipEvent> CollectingSink::clipEvents() const {
  std::lock_guard lock(mutex_);
  return clips_;
}
std::vector<PlayerDamage> CollectingSink::damages() const {
  std::lock_guard lock(mutex_);
  return damages_;
}
int CollectingSink::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}
std::size_t CollectingSink::pictureCount() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

bool TestPcm::Play(const int16_t* samples, std::size_t count) {
  std::unique_lock lock(s_->mutex);
  // Blocks while hold is set, so a ring on this device fills without draining; a test must clear
  // hold and notify before closing the ring.
  s_->cv.wait(lock, [&] { return !s_->hold; });
  ++s_->played;
  // Widening to int before std::abs keeps -32768 from overflowing.
  for (std::size_t i = 0; i < count; ++i) s_->peak = std::max(s_->peak, std::abs(int(samples[i])));
  s_->cv.notify_all();
  return true;
}

int RunDvrtool(const std::string& args, std::string* out) {
  // Stderr is dropped; stdout is collected into out. The exit code is returned, or -1 if popen
  // fails or the tool did not exit normally.
  const std::string cmd = std::string(DVRTOOL_PATH) + " " + args + " 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  std::size_t n;
  std::string text;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  const int status = ::pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<Frame> DvrtoolFrames(const std::filesystem::path& recording, const std::filesystem::path& scratch,
                                 int width, int height) {
  const auto out = scratch / "dvrtool-frames.yuy2";
  std::vector<Frame> frames;
  // A failing decode gives no frames; a trailing partial frame is dropped, and a zero width or
  // height ends the loop at once.
  if (RunDvrtool("decode '" + recording.string() + "' '" + out.string() + "'") != 0) return frames;
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t size = 2 * static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; size && at + size <= all.size(); at += size)
    frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(at + size));
  return frames;
}

std::string WriteSeekFile(const std::filesystem::path& p, const SeekFile& f, std::vector<std::uint64_t>* offsets) {
  // Encoded once per process; the same single picture fills every record.
  static const auto video = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 176, 144, 1);
  if (!video.ok()) return video.error;
  DvrFileHeader head;
  head.width = 176;
  head.height = 144;
  head.tag = FORMAT_TAG_V2;
  DvrFileWriter w;
  if (w.Create(p, head) != DvrError::None) return "cannot create " + p.string();
  if (f.entryIntoHead) w.AddIndexEntry(50, 0);
  for (std::size_t i = 0; i < f.times.size(); ++i) {
    DvrRecordHeader h;
    h.v2 = true;
    h.time = f.times[i];
    // Record i gets date time i+1: 1, 2, 3 and so on.
    if (f.dateTimes) h.dateTime = static_cast<std::uint32_t>(i + 1);
    std::uint64_t at = 0;
    if (w.AppendRecord(h, video.pictures[0].data, &at) != DvrError::None) return "cannot write " + p.string();
    // Index entries fall on records 0, entryEvery, 2*entryEvery and so on, so entryEvery must be
    // above zero unless zeroIndex is set.
    if (!f.zeroIndex && i % f.entryEvery == 0) w.AddIndexEntry(at, f.times[i]);
    if (offsets) offsets->push_back(at);
  }
  w.SetDuration(f.duration);
  if (w.Finalise() != DvrError::None) return "cannot finish " + p.string();
  return "";
}

std::vector<std::uint32_t> Every(std::uint32_t step, int count) {
  std::vector<std::uint32_t> t;
  for (int i = 0; i < count; ++i) t.push_back(step * i);
  return t;
}

// Writes ten records 1000 ms apart, then for each (record, length) pair overwrites the four bytes
// starting 4 bytes into that record, lowest byte first: a length of 0x01020304 becomes 04 03 02
// 01. Record numbers must be 0 to 9.
std::string WriteIndexedFile(const std::filesystem::path& p, const std::vector<std::pair<int, std::uint32_t>>& lengths) {
  SeekFile seek;
  seek.times = Every(1000, 10);
  seek.duration = 9000;
  seek.dateTimes = true;
  std::vector<std::uint64_t> offsets;
  if (std::string error = WriteSeekFile(p, seek, &offsets); !error.empty()) return error;
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [record, length] : lengths) {
    f.seekp(static_cast<std::streamoff>(offsets[static_cast<std::size_t>(record)] + 4));
    for (int b = 0; b < 4; ++b) f.put(static_cast<char>(length >> (8 * b)));
  }
  return f ? "" : "cannot damage " + p.string();
}

// Returns "" on success, else the error text of the lookup or of MakeFixture.
std::string MakeKind(const std::string& kind, const std::filesystem::path& path, int frames) {
  const fixtures::FixtureKind* k = fixtures::FindFixtureKind(kind);
  if (!k) return "no fixture kind " + kind;
  return fixtures::MakeFixture(*k, path, frames);
}

}  // namespace dvr::player_test

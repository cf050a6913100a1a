#include "player/tests/player_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/fixtures/recording_fixtures.h"

namespace dvr::player_test {

void CollectingSink::Present(const PlayerPicture& picture) {
  std::unique_lock lock(mutex_);
  frames_.emplace_back(picture.yuy2, picture.yuy2 + 2 * static_cast<std::size_t>(picture.width) * picture.height);
  times_.push_back(picture.time);
  dateTimes_.push_back(picture.dateTime);
  if (clock_) stamps_.push_back(clock_->NowMs());
  if (gateAt_ != 0 && frames_.size() == gateAt_) {
    atGate_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !atGate_; });
  }
  cv_.notify_all();
}

void CollectingSink::StampWith(Clock* clock) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
}

std::vector<std::int64_t> CollectingSink::stamps() const {
  std::lock_guard lock(mutex_);
  return stamps_;
}

void CollectingSink::SetGate(std::size_t n) {
  std::lock_guard lock(mutex_);
  gateAt_ = n;
}

bool CollectingSink::WaitAtGate(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return atGate_; });
}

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
int CollectingSink::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}
std::size_t CollectingSink::pictureCount() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

bool TestPcm::Play(const int16_t*, std::size_t) {
  std::unique_lock lock(s_->mutex);
  s_->cv.wait(lock, [&] { return !s_->hold; });
  ++s_->played;
  return true;
}

int RunDvrtool(const std::string& args, std::string* out) {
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
  if (RunDvrtool("decode '" + recording.string() + "' '" + out.string() + "'") != 0) return frames;
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t size = 2 * static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; size && at + size <= all.size(); at += size)
    frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(at + size));
  return frames;
}

std::string MakeKind(const std::string& kind, const std::filesystem::path& path, int frames) {
  const fixtures::FixtureKind* k = fixtures::FindFixtureKind(kind);
  if (!k) return "no fixture kind " + kind;
  return fixtures::MakeFixture(*k, path, frames);
}

}  // namespace dvr::player_test

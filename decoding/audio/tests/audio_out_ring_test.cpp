/*
 * Drives AudioOutRing through a GatedOutput, whose Play blocks until the test allows a number of
 * plays. The tests check the drop on a full ring, play order, the zeroing of finished buffers,
 * closing, pausing and volume words, and also play on ALSA's null device when it opens. The gate's
 * state is held by a shared_ptr because the ring owns the output and destroys it on Close, while
 * the test still reads what was played.
 */
#include "decoding/audio/audio_out_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dvr {
namespace {

// An output that holds each buffer until the test lets it go, and keeps what it played.
class GatedOutput final : public PcmOutput {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    // allowed is the number of plays still let through, started counts calls to Play, played keeps
    // a copy of each buffer, and pauses keeps each SetPaused argument.
    int allowed = 0;
    int started = 0;
    std::vector<std::vector<int16_t>> played;
    std::vector<bool> pauses;
  };
  explicit GatedOutput(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  bool Play(const int16_t* samples, size_t count) override {
    std::unique_lock lock(s_->mutex);
    ++s_->started;
    s_->cv.notify_all();
    // The wait releases the mutex, so the test can raise allowed; until then the ring's thread
    // stays here and its buffer stays queued.
    s_->cv.wait(lock, [&] { return s_->allowed > 0; });
    --s_->allowed;
    s_->played.emplace_back(samples, samples + count);
    s_->cv.notify_all();
    return true;
  }
  void SetPaused(bool paused) override {
    std::lock_guard lock(s_->mutex);
    s_->pauses.push_back(paused);
    s_->cv.notify_all();
  }
  void Drop() override {}

 private:
  std::shared_ptr<Shared> s_;
};

std::array<int16_t, AudioOutRing::kBufferSamples> Block(int16_t value) {
  std::array<int16_t, AudioOutRing::kBufferSamples> b;
  b.fill(value);
  return b;
}

template <typename Pred>
bool WaitFor(Pred pred) {
  // Polls about every millisecond for up to 2,000 tries, then checks the condition once more.
  for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

TEST(AudioOutRing, ThirteenthWriteWithoutPlaybackIsDroppedAndFreeStaysZero) {
  auto shared = std::make_shared<GatedOutput::Shared>();
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<GatedOutput>(shared)));
  EXPECT_EQ(ring.Queued(), 0);
  // A buffer held in a gated Play is not freed yet, so all 12 writes fill the ring whether or not
  // the thread has started playing.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(ring.Write(Block(int16_t(i + 1)))) << i;
  EXPECT_EQ(ring.Free(), 0);
  EXPECT_EQ(ring.Queued(), 12);
  EXPECT_FALSE(ring.Write(Block(99)));
  EXPECT_EQ(ring.Free(), 0);

  // Let everything play: the buffers come out in order and the 13th never does.
  {
    std::lock_guard lock(shared->mutex);
    shared->allowed = 100;
  }
  shared->cv.notify_all();
  ASSERT_TRUE(WaitFor([&] { return ring.Queued() == 0; }));
  std::lock_guard lock(shared->mutex);
  ASSERT_EQ(shared->played.size(), 12u);
  // Each block's first sample, 1 to 12, shows the play order.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(shared->played[i][0], i + 1);
}

TEST(AudioOutRing, FinishedBufferIsSilentBeforeItIsFreeAgain) {
  auto shared = std::make_shared<GatedOutput::Shared>();
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<GatedOutput>(shared)));
  {
    std::lock_guard lock(shared->mutex);
    shared->allowed = 1000;
  }
  // Thirty writes wrap the 12 buffers twice, and each write waits for a buffer to become free.
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(WaitFor([&] { return ring.Free() > 0; }));
    ASSERT_TRUE(ring.Write(Block(int16_t(round + 1))));
  }
  ASSERT_TRUE(WaitFor([&] { return ring.Queued() == 0; }));
  std::lock_guard lock(shared->mutex);
  ASSERT_EQ(shared->played.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(shared->played[i].front(), i + 1) << i;
  // Every buffer has played and is free: each holds silence, none a block played before.
  const std::array<int16_t, AudioOutRing::kBufferSamples> silence{};
  // Each buffer was reused and then zeroed after its last play.
  for (int b = 0; b < AudioOutRing::kBufferCount; ++b) EXPECT_EQ(ring.BufferSamples(b), silence) << "buffer " << b;
}

TEST(AudioOutRing, ClosedRingIgnoresWritesAndCloseUnblocksAnIdleRing) {
  AudioOutRing ring;
  EXPECT_FALSE(ring.IsOpen());
  EXPECT_FALSE(ring.Write(Block(1)));
  EXPECT_EQ(ring.Queued(), 0);

  auto shared = std::make_shared<GatedOutput::Shared>();
  ASSERT_TRUE(ring.Open(std::make_unique<GatedOutput>(shared)));
  ring.Close();  // the idle thread waits for data; Close must end it
  EXPECT_FALSE(ring.IsOpen());
  EXPECT_FALSE(ring.Write(Block(1)));
  // Returns at the early check: the ring is closed and has no thread.
  ring.Close();
}

TEST(AudioOutRing, PauseHoldsBuffersUntilResume) {
  auto shared = std::make_shared<GatedOutput::Shared>();
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<GatedOutput>(shared)));
  {
    std::lock_guard lock(shared->mutex);
    shared->allowed = 100;
  }
  ring.Pause();
  // Waits until the device has been told, so the pause is in force before the write.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(shared->mutex);
    return shared->pauses.size() == 1;
  }));
  ring.Write(Block(5));
  // Gives the thread time to play the buffer if the pause did not hold it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ring.Queued(), 1);
  ring.Resume();
  ASSERT_TRUE(WaitFor([&] { return ring.Queued() == 0; }));
}

TEST(AudioOutRing, VolumeSliderValues) {
  AudioOutRing ring;
  EXPECT_EQ(ring.Volume(), 0xBFFFBFFFu);
  ring.SetVolume(32);
  // 32 × 2,047 = 65,504 in both halves.
  EXPECT_EQ(ring.Volume(), (65504u << 16) | 65504u);
  ring.SetVolume(0);
  EXPECT_EQ(ring.Volume(), 0u);
}

TEST(AudioOutRing, PlaysOnAlsaNullDevice) {
  std::string why;
  auto output = OpenAlsaOutput("null", why);
  // Skipped where ALSA has no null device.
  if (!output) GTEST_SKIP() << why;
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::move(output)));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(ring.Write(Block(int16_t(i))));
  EXPECT_TRUE(WaitFor([&] { return ring.Queued() == 0; }));
  ring.Close();
}

TEST(AudioOutRing, MissingDeviceLeavesRingClosed) {
  std::string why;
  EXPECT_EQ(OpenAlsaOutput("no_such_device_dvr", why), nullptr);
  // The error message is expected to name the device.
  EXPECT_NE(why.find("no_such_device_dvr"), std::string::npos);
}

}  // namespace
}  // namespace dvr

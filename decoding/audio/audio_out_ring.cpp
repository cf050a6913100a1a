/*
 * Connects the ring to ALSA and runs it: Open installs a PcmOutput and starts the "audio-out"
 * thread, Write copies a block into the next buffer and queues its index, and Run plays queued
 * indexes in order, scaled by the gain, with the lock released. One mutex guards the buffers,
 * queue, flags and last error. free_ drops in Write and rises in Run only after the played buffer
 * is zeroed and popped. Close stops and joins the thread before it drops the device and resets the
 * counters.
 */
#include "decoding/audio/audio_out_ring.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/alsa_pcm.h"

namespace dvr {
namespace {

class AlsaOutput final : public PcmOutput {
 public:
  explicit AlsaOutput(AlsaPcm pcm) : pcm_(std::move(pcm)) {}
  bool Play(const int16_t* samples, size_t count) override { return pcm_.Write(samples, count); }
  void SetPaused(bool paused) override { pcm_.SetPaused(paused); }
  void Drop() override { pcm_.Drop(); }

 private:
  AlsaPcm pcm_;
};

}  // namespace

std::string DefaultAudioDevice() {
  const char* env = std::getenv("DVR_AUDIO_DEVICE");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : "default";
}

std::unique_ptr<PcmOutput> OpenAlsaOutput(const std::string& device, std::string& why) {
  // One channel at kSampleRate.
  auto pcm = AlsaPcm::Open(device, AudioOutRing::kSampleRate, 1, why);
  if (!pcm) return nullptr;
  return std::make_unique<AlsaOutput>(std::move(*pcm));
}

AudioOutRing::~AudioOutRing() { Close(); }

bool AudioOutRing::Open() {
  // IsOpen is read without the lock; Open(output) checks open_ again under it, so a second caller
  // still gets true and no second device.
  if (IsOpen()) return true;
  std::string why;
  auto output = OpenAlsaOutput(DefaultAudioDevice(), why);
  if (!output) {
    // Stored under the mutex because LastError reads it under the same lock.
    std::lock_guard lock(mutex_);
    last_error_ = why;
    return false;
  }
  return Open(std::move(output));
}

bool AudioOutRing::Open(std::unique_ptr<PcmOutput> output) {
  std::unique_lock lock(mutex_);
  // An open ring keeps its device and what it has queued: resetting the counters under buffers
  // still on the device would let a write overwrite one of them.
  if (open_.load()) return true;
  next_ = 0;
  if (!output) {
    last_error_ = "no audio output";
    return false;
  }
  // Counters are reset only on a closed ring, where no buffer is left on a device.
  free_ = kBufferCount;
  queue_.clear();
  std::memset(buffers_, 0, sizeof buffers_);
  output_ = std::move(output);
  stopping_ = false;
  paused_ = false;
  open_ = true;
  // Started last, with the lock still held: Run first takes the mutex, so it waits until Open
  // returns and sees every field set.
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "audio-out");
    Run();
  });
  return true;
}

std::string AudioOutRing::LastError() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

bool AudioOutRing::Write(std::span<const int16_t, kBufferSamples> samples) {
  {
    std::lock_guard lock(mutex_);
    if (!open_.load() || stopping_) return false;
    if (free_.load() == 0) return false;
    --free_;
    // The copy is made under the lock, so Run never scales a half-written buffer. next_ always
    // names a free buffer, because buffers are written round-robin and freed in the same queue
    // order: after 12 writes next_ is 0 again with free_ at 0, and the first buffer freed is
    // buffer 0.
    std::memcpy(buffers_[next_], samples.data(), kBufferBytes);
    queue_.push_back(next_);
    next_ = (next_ + 1) % kBufferCount;
  }
  // Notified after the lock is released, so the woken thread does not block on it at once.
  wake_.notify_all();
  return true;
}

std::array<int16_t, AudioOutRing::kBufferSamples> AudioOutRing::BufferSamples(int index) const {
  std::array<int16_t, kBufferSamples> samples{};
  std::lock_guard lock(mutex_);
  // An index outside 0 to 11 returns silence.
  if (index >= 0 && index < kBufferCount) std::memcpy(samples.data(), buffers_[index], kBufferBytes);
  return samples;
}

void AudioOutRing::Pause() {
  {
    std::lock_guard lock(mutex_);
    // Only the flag changes here; Run tells the device on its own thread, because PcmOutput is
    // called only from there.
    paused_ = true;
  }
  wake_.notify_all();
}

void AudioOutRing::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  wake_.notify_all();
}

void AudioOutRing::SetVolume(int v) {
  // The mask keeps 16 bits, and the word fills both halves: v = 32 gives 65,504 (0xFFE0) in each.
  uint32_t word = uint32_t(v * 2047) & 0xFFFF;
  volume_ = word | (word << 16);
  // Full slider (65,504) plays the samples as they are.
  gain_ = uint32_t(std::min<uint64_t>(uint64_t(word) * 0x10000 / 65504, 0x10000));
}

// The thread is moved out under the lock and joined outside it, since Run must take the lock to
// see stopping_. When the ring is neither open nor has a thread, the call returns at once, so a
// second Close does nothing.
void AudioOutRing::Close() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (!open_.load() && !thread_.joinable()) return;
    open_ = false;
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard lock(mutex_);
  // After the join no Play is running, so the device can be dropped and the output destroyed.
  if (output_) output_->Drop();
  output_.reset();
  queue_.clear();
  std::memset(buffers_, 0, sizeof buffers_);
  free_ = kBufferCount;
  next_ = 0;
}

void AudioOutRing::Run() {
  // What the device was last told, compared with paused_ to find a change still to pass on.
  bool device_paused = false;
  int16_t scaled[kBufferSamples];
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes on stop, on a pause change not yet passed on, or on a queued buffer while not paused,
    // so a paused ring keeps its queue.
    wake_.wait(lock, [&] { return stopping_ || paused_ != device_paused || (!paused_ && !queue_.empty()); });
    if (stopping_) return;
    // Used after the lock is released: this stays valid because Close resets output_ only after
    // joining this thread.
    PcmOutput* output = output_.get();
    if (paused_ != device_paused) {
      device_paused = paused_;
      lock.unlock();
      // Called unlocked, so Pause, Write and Close are not held up by the device; continue checks
      // the state again.
      output->SetPaused(device_paused);
      lock.lock();
      continue;
    }
    // The front is read but not popped until it has played, so a buffer that is playing still
    // counts as queued and is not reused.
    int index = queue_.front();
    uint32_t gain = gain_.load();
    const int16_t* samples = buffers_[index];
    if (gain != 0x10000) {
      // 16.16 fixed point: gain 0x8000 (v = 16) turns a sample of 1,000 into 500.
      for (size_t i = 0; i < kBufferSamples; ++i) scaled[i] = int16_t((int32_t(samples[i]) * int32_t(gain)) >> 16);
    } else {
      std::memcpy(scaled, samples, kBufferBytes);
    }
    lock.unlock();
    // Play blocks while the device is full, so it runs with the lock released.
    bool played = output->Play(scaled, kBufferSamples);
    lock.lock();
    // Close has started: return at once and leave the queue and buffers for Close to reset.
    if (stopping_) return;
    // A finished buffer is silent before anyone can take it again.
    std::memset(buffers_[index], 0, kBufferBytes);
    queue_.pop_front();
    ++free_;
    // A failed play still frees its buffer, and the loop goes on with the next one.
    if (!played) last_error_ = "audio device failed";
  }
}

}  // namespace dvr

// The sound output of the window programs: a ring of 12 buffers of 2,048 bytes (1,024 samples of
// 16-bit mono PCM at 8,000 Hz) played in order on a sound device.
// Decode threads write whole buffers and never wait: a write with no free buffer is dropped. The
// players' pacing reads Queued(), the number of buffers waiting on the device; with no sound
// device the ring stays closed, writes do nothing and pacing must not look at it (IsOpen()).
// One thread of the ring ("audio-out") hands the buffers to the device; a finished buffer is
// zeroed before it counts as free again.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace dvr {

// Where the ring's buffers are played: the sound device, or a fake in tests. Called only from
// the ring's own thread.
class PcmOutput {
 public:
  virtual ~PcmOutput() = default;
  // Plays samples; blocks while the device is full. False when the device failed for good.
  virtual bool Play(const int16_t* samples, size_t count) = 0;
  virtual void SetPaused(bool paused) = 0;
  // Drops what the device still holds.
  virtual void Drop() = 0;
};

// The device named by DVR_AUDIO_DEVICE, else "default".
std::string DefaultAudioDevice();
// ALSA playback at 8,000 Hz, 16-bit mono; null and `why` set when the device does not open.
std::unique_ptr<PcmOutput> OpenAlsaOutput(const std::string& device, std::string& why);

class AudioOutRing {
 public:
  static constexpr int kBufferCount = 12;
  static constexpr size_t kBufferBytes = 2048;
  static constexpr size_t kBufferSamples = kBufferBytes / 2;
  static constexpr unsigned kSampleRate = 8000;
  // The volume kept before any SetVolume, both channels.
  static constexpr uint32_t kInitialVolume = 0xBFFFBFFF;

  AudioOutRing() = default;
  ~AudioOutRing();
  AudioOutRing(const AudioOutRing&) = delete;
  AudioOutRing& operator=(const AudioOutRing&) = delete;

  // When closed: resets the ring (next buffer 0, all 12 free) and opens DefaultAudioDevice().
  // False when the device does not open; LastError() then says why.
  bool Open();
  // The same with a given output (tests, or another device).
  bool Open(std::unique_ptr<PcmOutput> output);
  bool IsOpen() const { return open_.load(); }
  std::string LastError() const;

  // Queues one buffer of 1,024 samples. False when closed or when no buffer is free (dropped).
  bool Write(std::span<const int16_t, kBufferSamples> samples);
  // Buffers waiting on the device: 12 - free.
  int Queued() const { return kBufferCount - free_.load(); }
  int Free() const { return free_.load(); }
  // What buffer `index` (0 to 11) holds now: its samples while queued, silence once played.
  std::array<int16_t, kBufferSamples> BufferSamples(int index) const;

  // Pause holds the device and the queued buffers; Resume plays on.
  void Pause();
  void Resume();
  // v from the volume slider (0-32): v x 2,047 for both channels; applied as a gain on the samples.
  void SetVolume(int v);
  uint32_t Volume() const { return volume_.load(); }

  // Stops the ring's thread, drops what is queued and closes the device. Safe to call twice.
  void Close();

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<PcmOutput> output_;
  std::thread thread_;
  std::atomic<bool> open_{false};
  bool stopping_ = false;
  bool paused_ = false;
  std::string last_error_;
  int16_t buffers_[kBufferCount][kBufferSamples] = {};
  std::deque<int> queue_;  // buffers handed to the device, in play order
  int next_ = 0;
  std::atomic<int> free_{kBufferCount};
  std::atomic<uint32_t> volume_{kInitialVolume};
  std::atomic<uint32_t> gain_{0x10000};  // 16.16 fixed point, 1.0 until SetVolume
};

}  // namespace dvr

// Sound output through ALSA: one opened playback device taking 16-bit signed samples.
// This is all the audio ring needs of the sound system: open a device by name, write whole
// buffers (blocking until the device has room), pause and resume, and close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <optional>

typedef struct _snd_pcm snd_pcm_t;

namespace dvr {

class AlsaPcm {
 public:
  // Opens the device for interleaved 16-bit little-endian playback; on failure `why` names the
  // device and ALSA's reason.
  static std::optional<AlsaPcm> Open(const std::string& device, unsigned rate, unsigned channels,
                                     std::string& why);

  AlsaPcm(AlsaPcm&&) noexcept = default;
  AlsaPcm& operator=(AlsaPcm&&) noexcept = default;
  ~AlsaPcm() = default;

  // Plays frames (one sample per channel each); blocks while the device is full. An underrun is
  // recovered from; false when the device failed for good.
  bool Write(const int16_t* samples, size_t frames);
  // Stops at once, dropping what the device still holds.
  void Drop();
  // Pauses or resumes playback; a device without pause support drops instead of pausing.
  void SetPaused(bool paused);

 private:
  struct Closer {
    void operator()(snd_pcm_t* pcm) const;
  };
  explicit AlsaPcm(snd_pcm_t* pcm, unsigned channels) : pcm_(pcm), channels_(channels) {}

  std::unique_ptr<snd_pcm_t, Closer> pcm_;
  unsigned channels_ = 1;
};

}  // namespace dvr

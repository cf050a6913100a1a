/*
 * Opens an ALSA playback device and feeds it interleaved 16-bit frames, owning the handle through
 * a unique_ptr whose Closer closes it. Open installs the handler that drops the library's own
 * error lines before the first device call, and reports failures as text in why. Write loops until
 * every frame is taken. Drop empties the device and prepares it again. SetPaused pauses in
 * hardware where the device allows it.
 */
#include "platform/alsa_pcm.h"

#include "platform/alsa_log.h"

#include <alsa/asoundlib.h>

namespace dvr {

void AlsaPcm::Closer::operator()(snd_pcm_t* pcm) const {
  if (pcm) snd_pcm_close(pcm);
}

std::optional<AlsaPcm> AlsaPcm::Open(const std::string& device, unsigned rate, unsigned channels,
                                     std::string& why) {
  snd_pcm_t* raw = nullptr;
  platform::InstallAlsaErrorHandler();
  int rc = snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0) {
    why = "audio device \"" + device + "\": " + snd_strerror(rc);
    return std::nullopt;
  }
  // The handle is wrapped before set_params, so returning nullopt after a failure there still
  // closes it.
  AlsaPcm pcm(raw, channels);
  // Half a second of latency at most: the ring above holds the rest.
  rc = snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate,
                          1, 500000);
  if (rc < 0) {
    why = "audio device \"" + device + "\": " + snd_strerror(rc);
    return std::nullopt;
  }
  return pcm;
}

bool AlsaPcm::Write(const int16_t* samples, size_t frames) {
  snd_pcm_t* pcm = pcm_.get();
  if (!pcm) return false;
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, frames);
    if (n < 0) {
      // The last argument 1 recovers silently. On success the loop retries the same frames.
      n = snd_pcm_recover(pcm, int(n), 1);
      if (n < 0) return false;
      continue;
    }
    // snd_pcm_writei may take fewer frames than asked. The pointer moves by frames times channels:
    // 100 frames on 2 channels advance 200 samples.
    samples += size_t(n) * channels_;
    frames -= size_t(n);
  }
  return true;
}

void AlsaPcm::Drop() {
  if (pcm_) {
    snd_pcm_drop(pcm_.get());
    // Drop leaves the device stopped, and prepare makes it ready for the next Write.
    snd_pcm_prepare(pcm_.get());
  }
}

void AlsaPcm::SetPaused(bool paused) {
  snd_pcm_t* pcm = pcm_.get();
  if (!pcm) return;
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  if (snd_pcm_hw_params_current(pcm, params) == 0 && snd_pcm_hw_params_can_pause(params)) {
    // snd_pcm_pause is called only when the current paused state differs from the one wanted.
    if ((snd_pcm_state(pcm) == SND_PCM_STATE_PAUSED) != paused) snd_pcm_pause(pcm, paused ? 1 : 0);
    return;
  }
  // Without pause support, pausing drops the buffered sound. Resuming needs nothing, because Drop
  // already prepared the device.
  if (paused) Drop();
}

}  // namespace dvr

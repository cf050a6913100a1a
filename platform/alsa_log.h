// ALSA's own error lines ("ALSA lib pcm.c:...: Unknown PCM default") go to standard error from
// inside the library whenever a device cannot be opened; the programs say in their own words
// what failed (the reason of snd_pcm_open's result). InstallAlsaErrorHandler routes the library's
// lines to a handler that drops them; it runs once per process, whoever calls it first.
#pragma once

namespace dvr::platform {

void InstallAlsaErrorHandler();

}  // namespace dvr::platform

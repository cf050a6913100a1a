/*
 * Puts the viewer's local playback on top of the file engine. Policy builds the pacing, decoder
 * factory, failure text, picture hook and sound test that the engine calls on its reader thread,
 * and the constructor hands that policy and the nested PaneOutput to the engine. PaneOutput turns
 * the engine's events into calls on the setup's sink and callbacks, skipping each one that is null
 * or empty. The time overlay is laid out again only when the picture size changes, then updated
 * and burnt into every picture before it is presented.
 */
#include "viewer/localplay/local_file_player.h"

#include <algorithm>
#include <cstdio>

#include "decoding/audio/sound_output.h"
#include "recording/seek.h"

namespace dvr {

std::string FormatPlayTime(std::uint32_t ms) {
  char text[32];
  // Hours are not wrapped, so 360000000 ms reads "100:00:00"; 3723000 ms gives 1 h, 62 % 60 = 2
  // min and 3723 % 60 = 3 s, so "01:02:03".
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u);
  return text;
}

namespace {

// kDecoder, and any kind the switch does not return for, ends at the decoder line below.
std::string ViewerFailureText(const OpenFailure& f) {
  const std::string name = f.path.string();
  switch (f.kind) {
    case OpenFailure::Kind::kFile: return name + ": " + DvrErrorText(f.error);
    case OpenFailure::Kind::kPictureSize:
      return name + ": picture size " + std::to_string(f.width) + "x" + std::to_string(f.height) +
             " is not one the viewer can show";
    case OpenFailure::Kind::kDecoder: break;
  }
  return name + ": the " + std::string(VideoCodecName(f.decoder)) + " decoder does not start";
}

}  // namespace

FilePlaybackPolicy LocalFilePlayer::Policy() {
  // Policy runs in engine_'s initializer, after setup_ is built because setup_ is declared first,
  // and fills an empty factory before the lambda below uses it.
  if (!setup_.decoders) setup_.decoders = ViewerLiveDecoders();
  FilePlaybackPolicy p;
  p.pacing = [](std::int32_t speed) {
    PacingInput in;
    in.bounds = FileBounds::Viewer;
    // The speed becomes the pacing divisor: at 2 the 40 ms gaps between records shrink to 20 ms.
    in.divisor = static_cast<std::uint32_t>(speed);
    return in;
  };
  p.openDecoder = [this](const FileVideoStream& s, std::string*) {
    return setup_.decoders(LiveDecoderPlan{s.decoder, s.width, s.height, true});
  };
  p.failureText = ViewerFailureText;
  p.pictureHook = [this](std::uint8_t* yuy2, int width, int height, std::uint32_t dateTime) {
    // Both sizes start at 0, so the first picture of nonzero size always lays the overlay out.
    if (width != overlayWidth_ || height != overlayHeight_) {
      overlay_.LayOut(width, height);
      overlayWidth_ = width;
      overlayHeight_ = height;
    }
    overlay_.Update(dateTime);
    overlay_.Burn(yuy2);
  };
  // This is checked on each call, so a change of the display's sound pane takes effect mid-play.
  p.soundOn = [this] { return HasSound(); };
  p.threadName = "local-play";
  return p;
}

LocalFilePlayer::LocalFilePlayer(LocalPlayerSetup setup)
    : setup_(std::move(setup)), engine_({setup_.path, &output_, setup_.sound, setup_.clock, Policy()}) {}

// This joins the reader before any member it uses (overlay_, output_, setup_) is destroyed.
LocalFilePlayer::~LocalFilePlayer() { engine_.Shutdown(); }

bool LocalFilePlayer::HasSound() const {
  return setup_.display && setup_.display->audio_pane.load() == setup_.pane;
}

std::optional<VideoCodec> LocalFilePlayer::DecoderKind() const {
  const auto opened = engine_.opened();
  if (!opened || !opened->ok) return std::nullopt;
  return opened->decoder;
}

DvrRecordType LocalFilePlayer::ShownStream() const {
  const auto opened = engine_.opened();
  return opened && opened->ok ? opened->stream : RECORD_VIDEO;
}

void LocalFilePlayer::TogglePlayPause() {
  if (State() == LocalPlayState::kPlaying) {
    Pause();
    return;
  }
  Play();
}

void LocalFilePlayer::StartFastPlay(int factor) {
  // Factors outside 2..4 and files with zero duration do nothing.
  if (factor < 2 || factor > 4 || Duration() == 0) return;
  engine_.SetSpeed(factor, true);
}

void LocalFilePlayer::SingleStep() {
  if (Duration() == 0) return;
  engine_.Step();
}

std::uint32_t LocalFilePlayer::OnPositionTrackbar(bool thumbTrack, std::uint32_t position) {
  // The position is clamped to the slider range; while the thumb is dragged, only the target is
  // computed.
  position = std::min(position, kSliderRange);
  const std::uint32_t target = SeekTargetMs(position, Duration());
  if (!thumbTrack) engine_.SeekToSlider(position, SeekWay::kRule);
  return target;
}

void LocalFilePlayer::PaneOutput::Opened(const PlayerOpenResult& result) {
  if (!result.ok && player_.setup_.failed) player_.setup_.failed(player_.setup_.pane, result.error);
}

void LocalFilePlayer::PaneOutput::Present(const PlayerPicture& p) {
  const LocalPlayerSetup& s = player_.setup_;
  // Pictures for a pane the display does not show are dropped and not counted in picturesShown_.
  if (!s.sink || (s.display && !s.display->Shows(s.pane))) return;
  const PanePicture picture{p.yuy2, p.width, p.height, {}, false, p.dateTime, false};
  s.sink->Present(s.pane, picture);
  ++player_.picturesShown_;
}

void LocalFilePlayer::PaneOutput::TellRefused(Refusal why) {
  const LocalPlayerSetup& s = player_.setup_;
  if (why != Refusal::kNone && s.refused) s.refused(s.pane, s.path.string() + ": " + RefusedPicturesText(why));
}

void LocalFilePlayer::PaneOutput::PlaybackEnded() {
  const LocalPlayerSetup& s = player_.setup_;
  if (s.sink) s.sink->ChannelStopped(s.pane);  // the pane shows the blank picture
  if (s.ended) s.ended(s.pane);
}

void LocalFilePlayer::PaneOutput::Stopped() {
  const LocalPlayerSetup& s = player_.setup_;
  if (s.sink) s.sink->ChannelStopped(s.pane);
}

}  // namespace dvr

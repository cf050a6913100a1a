#include "player/dvr_player.h"

#include <algorithm>
#include <cstdio>

#include "recording/seek.h"

namespace dvr {
namespace {

// Rewindor's decoders write each picture at its stream's own size, XviD through the player's
// output stage, and keep the latest for the sink to take when it is ready.
DecoderOptions PlayerDecoderOptions() {
  DecoderOptions options;
  options.ownSize = true;
  options.xvidOutputStage = true;
  return options;
}

std::string PlayerFailureText(const OpenFailure& f) {
  switch (f.kind) {
    // The window names the file; the reason is said here.
    case OpenFailure::Kind::kFile: return f.fileText;
    case OpenFailure::Kind::kPictureSize:
      // Another file renamed .dvr (a picture, a video, random bytes) has no recording's head.
      return "not a recording: its head gives a picture size of " + std::to_string(f.width) + " x " +
             std::to_string(f.height) + ", which no recorder writes";
    case OpenFailure::Kind::kDecoder: break;
  }
  return f.decoderText;
}

}  // namespace

FilePlaybackPolicy DvrPlayer::Policy() {
  FilePlaybackPolicy p;
  p.pacing = PacingForSpeed;
  p.openDecoder = [](const FileVideoStream& s, std::string* why) {
    return OpenVideoDecoder(s.decoder, s.width, s.height, PlayerDecoderOptions(), why);
  };
  p.failureText = PlayerFailureText;
  p.goOnPastDamage = true;
  p.showLatestAgain = true;
  p.soundOn = [this] { return soundOn_.load(); };
  p.observer = &records_;
  p.threadName = "player-read";
  return p;
}

DvrPlayer::DvrPlayer(PlayerSetup setup)
    : records_(*this, setup.clipFolder, setup.sink),
      engine_({setup.path, setup.sink, setup.audio, setup.clock, Policy()}) {}

DvrPlayer::~DvrPlayer() { engine_.Shutdown(); }

void DvrPlayer::SetSpeed(std::int32_t code) {
  if (IsSpeedCode(code)) engine_.SetSpeed(code, false);
}

std::uint32_t DvrPlayer::SeekToSliderPosition(int scrollCode, std::uint32_t slider) {
  slider = std::min(slider, kSliderRange);
  const std::uint32_t target = SeekTargetMs(slider, engine_.duration());
  switch (scrollCode) {
    case kScrollThumbTrack: engine_.ShowSliderPicture(slider); break;
    case kScrollLineLeft:
    case kScrollPageLeft: engine_.SeekToSlider(slider, SeekWay::kBack); break;
    case kScrollLineRight:
    case kScrollPageRight: engine_.SeekToSlider(slider, SeekWay::kForward); break;
    default: engine_.SeekToSlider(slider, SeekWay::kRule); break;
  }
  return target;
}

bool DvrPlayer::Records::Wants(const DvrFileHeader& file, const DvrRecordHeader& record) {
  if (!file.isV2()) return false;
  if (record.alarm != 0) {
    std::fputs("Alarm\n", stdout);
    std::fflush(stdout);
  }
  return player_.recordRequested_.load() || clip_.isOpen();
}

void DvrPlayer::Records::OnRecord(const DvrFileHeader& file, const DvrRecordHeader& record,
                                  std::span<const std::uint8_t> payload) {
  clip_.OnRecord(file, record, payload, player_.recordRequested_.load());
}

}  // namespace dvr

#include "player/dvr_player.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include "decoding/volheader/picture_size.h"
#include "player/frame_delay.h"
#include "recording/playback_pacing.h"
#include "recording/seek.h"

namespace dvr {
namespace {

// For a player made without a sink: pictures and events go nowhere.
class NoSink final : public PlayerSink {
 public:
  void Present(const PlayerPicture&) override {}
};

PlayerSetup WithSink(PlayerSetup setup) {
  static NoSink none;
  if (!setup.sink) setup.sink = &none;
  return setup;
}

}  // namespace

DvrPlayer::DvrPlayer(PlayerSetup setup)
    : setup_(WithSink(std::move(setup))),
      clock_(setup_.clock ? setup_.clock : &SystemClock()),
      clip_(setup_.clipFolder, setup_.sink) {}

DvrPlayer::~DvrPlayer() {
  RequestStop();
  JoinReader();
  if (decoder_) decoder_->Close();
}

void DvrPlayer::JoinReader() {
  if (readerThread_.joinable()) readerThread_.join();
}

void DvrPlayer::SetState(PlayerState s) {
  {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(s);
  }
  wake_.notify_all();
}

PlayerOpenResult DvrPlayer::StartPlaying() {
  PlayerState old;
  {
    std::lock_guard lock(lock_);
    speed_ = kSpeedNormal;
    old = static_cast<PlayerState>(state_.load());
    state_ = static_cast<std::int32_t>(PlayerState::Playing);
  }
  wake_.notify_all();
  if (old != PlayerState::Stopped) return {};
  // A reader told to stop ends at its next record or pacing slice.
  stopRequested_ = true;
  JoinReader();
  PlayerOpenResult opened = OpenDvrFile();
  if (!opened.ok) {
    SetState(PlayerState::Stopped);
    return opened;
  }
  stopRequested_ = false;
  const bool v2 = header_.isV2();
  readerThread_ = std::thread([this, v2] {
    pthread_setname_np(pthread_self(), "player-read");
    if (v2) {
      RunReadThreadV2();
    } else {
      RunReadThread();
    }
  });
  return {};
}

PlayerOpenResult DvrPlayer::OpenDvrFile() {
  if (decoder_) decoder_->Close();
  decoder_.reset();
  decoderKind_.reset();
  reader_.Close();
  const std::string name = setup_.path.string();
  DvrError e = reader_.Open(setup_.path, AudioPayloadRule::OneBlock);
  if (e != DvrError::None) return {false, name + ": " + DvrErrorText(e)};
  header_ = reader_.header();
  if (header_.width > static_cast<std::uint32_t>(kMaxPictureWidth) ||
      header_.height > static_cast<std::uint32_t>(kMaxPictureHeight) ||
      !IsAcceptablePictureSize(static_cast<int>(header_.width), static_cast<int>(header_.height))) {
    reader_.Close();
    return {false, name + ": picture size " + std::to_string(header_.width) + "x" + std::to_string(header_.height) +
                       " is not one the player can show"};
  }
  const int width = static_cast<int>(header_.width);
  const int height = static_cast<int>(header_.height);
  const FileDecoder kind = ChooseFileDecoder(reader_);
  auto decoder = MakePlayerDecoder(kind, width, height);
  if (decoder->Init() < 0) {
    std::string why = decoder->Failure();
    decoder->Close();
    reader_.Close();
    return {false, name + ": " + why};
  }
  decoder_ = std::move(decoder);
  decoderKind_ = kind;
  frame_.assign(static_cast<std::size_t>(Yuy2FrameBytes(width, height)), 0);
  previousTime_ = 0;
  lastDelay_ = 0;
  position_ = 0;
  return {};
}

void DvrPlayer::Pause() {
  {
    std::lock_guard lock(lock_);
    const auto s = static_cast<PlayerState>(state_.load());
    if (s == PlayerState::Playing || s == PlayerState::FastOrSlow)
      state_ = static_cast<std::int32_t>(PlayerState::Paused);
  }
  wake_.notify_all();
}

void DvrPlayer::RequestStop() {
  {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(PlayerState::Stopped);
    speed_ = kSpeedNormal;
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void DvrPlayer::SetSpeed(std::int32_t code) {
  if (!IsSpeedCode(code)) return;
  {
    std::lock_guard lock(lock_);
    speed_ = code;
    const auto s = static_cast<PlayerState>(state_.load());
    if (s == PlayerState::Playing || s == PlayerState::Paused)
      state_ = static_cast<std::int32_t>(PlayerState::FastOrSlow);
  }
  wake_.notify_all();
}

void DvrPlayer::Step() {
  {
    std::lock_guard lock(lock_);
    if (static_cast<PlayerState>(state_.load()) != PlayerState::Stopped)
      state_ = static_cast<std::int32_t>(PlayerState::SingleStep);
  }
  wake_.notify_all();
}

std::uint32_t DvrPlayer::SeekToSliderPosition(int scrollCode, std::uint32_t slider) {
  slider = std::min(slider, kSliderRange);
  const std::uint32_t target = SeekTargetMs(slider, header_.duration);
  if (scrollCode == kScrollThumbTrack) return target;
  {
    std::lock_guard lock(lock_);
    pendingSlider_ = slider;
    seekPending_ = true;
    const auto s = static_cast<PlayerState>(state_.load());
    if (s == PlayerState::Playing) {
      speed_ = kSpeedNormal;
    } else if (s != PlayerState::Stopped) {
      state_ = static_cast<std::int32_t>(PlayerState::Paused);
    }
  }
  wake_.notify_all();
  return target;
}

void DvrPlayer::ApplyPendingSeek() {
  std::uint32_t slider;
  {
    std::lock_guard lock(lock_);
    if (!seekPending_) return;
    seekPending_ = false;
    slider = pendingSlider_;
  }
  const auto entry = reader_.SeekToSlider(slider);
  if (!entry) return;  // no entry qualifies: the position stays
  previousTime_ = entry->time;
  position_ = entry->time;
  decoder_->Restart();
}

bool DvrPlayer::Interrupted() const { return stopRequested_.load() || seekPending_.load(); }

bool DvrPlayer::PacingSleep(int ms) {
  return PacedSleep(*clock_, ms, [this] { return Interrupted(); });
}

void DvrPlayer::EndOfFile() {
  // The pictures the decoder still holds back come out in display order, each after the wait the
  // last video record had; a stop or seek ends them.
  while (decoder_->Drain(frame_.data()) && PacingSleep(lastDelay_)) {
    PlayerPicture picture{frame_.data(), pictureWidth(), pictureHeight(), lastVideoDateTime_, position_.load()};
    setup_.sink->Present(picture);
  }
  {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(PlayerState::Stopped);
    speed_ = kSpeedNormal;
    stopRequested_ = true;
  }
  wake_.notify_all();
  clip_.Finish();
  setup_.sink->PlaybackEnded();
}

bool DvrPlayer::ReadPass(bool layoutV2) {
  ApplyPendingSeek();
  if (stopRequested_) return false;
  auto s = static_cast<PlayerState>(state_.load());
  if (s == PlayerState::Stopped) return false;
  if (s == PlayerState::Paused) {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] {
      return stopRequested_.load() || seekPending_.load() ||
             static_cast<PlayerState>(state_.load()) != PlayerState::Paused;
    });
    return true;
  }

  DvrRecordRead rec;
  DvrError e = reader_.ReadRecordHeader(rec);
  if (e != DvrError::None) {
    EndOfFile();
    return false;
  }
  const DvrRecordHeader& h = rec.header;
  position_ = h.time;
  if (layoutV2 && h.alarm != 0) {
    std::fputs("Alarm\n", stdout);
    std::fflush(stdout);
  }
  const bool clipping = layoutV2 && (recordRequested_.load() || clip_.isOpen());
  const DvrRecordType type = h.type();
  const bool step = s == PlayerState::SingleStep;

  if (type == RECORD_VIDEO) {
    FrameDelayInput in;
    in.time = h.time;
    in.speed = speed_.load();
    in.audioSeen = audioSeen_;
    in.audioQueued = setup_.audio ? setup_.audio->Queued() : -1;
    const int delay = ComputeFrameDelay(in, previousTime_);
    lastDelay_ = step ? 0 : delay;
    // A stop or seek during the wait leaves this record unread; the seek moves from its start.
    if (!step && !PacingSleep(delay)) {
      reader_.SetPosition(rec.offset);
      return true;
    }
    e = reader_.ReadPayload(h, payload_);
    if (e != DvrError::None) {
      EndOfFile();
      return false;
    }
    if (clipping) clip_.OnRecord(header_, h, payload_, recordRequested_.load());
    lastVideoDateTime_ = h.dateTime;
    if (decoder_->Decode(payload_.data(), frame_.data(), static_cast<int>(payload_.size()), nullptr) > 0) {
      PlayerPicture picture{frame_.data(), pictureWidth(), pictureHeight(), h.dateTime, h.time};
      setup_.sink->Present(picture);
    }
  } else if (type == RECORD_AUDIO) {
    const bool play = soundOn_.load() && setup_.audio;
    if (play || clipping) {
      e = reader_.ReadPayload(h, payload_);
    } else {
      e = reader_.SkipPayload(h);
    }
    if (e != DvrError::None) {
      EndOfFile();
      return false;
    }
    if (clipping) clip_.OnRecord(header_, h, payload_, recordRequested_.load());
    if (play && payload_.size() >= AdpcmDecoder::kInputBytes) {
      audioSeen_ = true;
      setup_.audio->PlayRecord(std::span<const std::uint8_t>(payload_).first<AdpcmDecoder::kInputBytes>());
    }
  } else {
    e = clipping ? reader_.ReadPayload(h, payload_) : reader_.SkipPayload(h);
    if (e != DvrError::None) {
      EndOfFile();
      return false;
    }
    if (clipping) clip_.OnRecord(header_, h, payload_, recordRequested_.load());
  }

  if (step) {
    std::lock_guard lock(lock_);
    if (static_cast<PlayerState>(state_.load()) == PlayerState::SingleStep)
      state_ = static_cast<std::int32_t>(PlayerState::Paused);
  }
  return true;
}

void DvrPlayer::RunReadThreadV2() {
  while (ReadPass(true)) {
  }
  clip_.Finish();
}

void DvrPlayer::RunReadThread() {
  while (ReadPass(false)) {
  }
}

}  // namespace dvr

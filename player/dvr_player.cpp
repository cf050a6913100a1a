#include "player/dvr_player.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include "decoding/volheader/picture_size.h"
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
      clip_(setup_.clipFolder, setup_.sink),
      schedule_(*clock_) {}

DvrPlayer::~DvrPlayer() {
  {
    std::lock_guard lock(lock_);
    quit_ = true;
    state_ = static_cast<std::int32_t>(PlayerState::Stopped);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (readerThread_.joinable()) readerThread_.join();
  decoder_.reset();
}

std::optional<PlayerOpenResult> DvrPlayer::opened() const {
  std::lock_guard lock(lock_);
  return opened_;
}

void DvrPlayer::StartPlaying() {
  {
    std::lock_guard lock(lock_);
    speed_ = kSpeedNormal;
    const auto old = static_cast<PlayerState>(state_.load());
    state_ = static_cast<std::int32_t>(PlayerState::Playing);
    if (old == PlayerState::Stopped) {
      // A reader still in the previous session sees the newer one and leaves it.
      stopRequested_ = false;
      session_ = session_.load() + 1;
    }
    if (!readerThread_.joinable()) {
      readerThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "player-read");
        RunReader();
      });
    }
  }
  wake_.notify_all();
}

void DvrPlayer::RunReader() {
  std::uint64_t done = 0;
  for (;;) {
    std::uint64_t session;
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [&] { return quit_ || session_.load() != done; });
      if (quit_) return;
      session = done = session_.load();
    }
    PlaySession(session);
  }
}

void DvrPlayer::PlaySession(std::uint64_t session) {
  mySession_ = session;
  const PlayerOpenResult opened = OpenDvrFile();
  {
    std::lock_guard lock(lock_);
    opened_ = opened;
    if (!opened.ok && session_.load() == session) {
      state_ = static_cast<std::int32_t>(PlayerState::Stopped);
      speed_ = kSpeedNormal;
      stopRequested_ = true;
    }
  }
  wake_.notify_all();
  setup_.sink->Opened(opened);
  if (!opened.ok) return;
  const bool v2 = header_.isV2();
  while (ReadPass(v2)) {
  }
  clip_.Finish();
}

namespace {

// Rewindor's decoders write each picture at its stream's own size, XviD through the player's
// output stage, and keep the latest for the sink to take when it is ready.
DecoderOptions PlayerDecoderOptions() {
  DecoderOptions options;
  options.ownSize = true;
  options.xvidOutputStage = true;
  return options;
}

}  // namespace

PlayerOpenResult DvrPlayer::OpenDvrFile() {
  decoder_.reset();
  reader_.Close();
  // The window names the file; the reason is said here.
  DvrError e = reader_.Open(setup_.path, AudioPayloadRule::OneBlock);
  if (e != DvrError::None) return {false, reader_.OpenFailureText(e)};
  header_ = reader_.header();
  if (!IsAcceptablePictureSize(header_.width, header_.height)) {
    reader_.Close();
    // Another file renamed .dvr (a picture, a video, random bytes) has no recording's head.
    return {false, "not a recording: its head gives a picture size of " + std::to_string(header_.width) + " x " +
                       std::to_string(header_.height) + ", which no recorder writes"};
  }
  frame_.resize(kMaxFrameBytes);
  const FileVideoStream stream = ChooseShownStream(
      reader_, [this](const FileVideoStream& s, std::span<const std::vector<std::uint8_t>> pictures) {
        return DecodesAPicture(s, pictures);
      });
  std::string why;
  auto decoder = OpenVideoDecoder(stream.decoder, stream.width, stream.height, PlayerDecoderOptions(), &why);
  if (!decoder) {
    reader_.Close();
    return {false, why};
  }
  decoder_ = std::move(decoder);
  shownType_ = stream.type;
  position_ = 0;
  duration_ = header_.duration;
  firstVideoTime_.reset();
  pictureSeen_ = false;
  held_.reset();
  frameWritten_ = false;
  noPictureTold_ = false;
  schedule_.Restart(0);
  PlayerOpenResult r;
  r.duration = header_.duration;
  r.headWidth = static_cast<int>(header_.width);
  r.headHeight = static_cast<int>(header_.height);
  r.decoder = stream.decoder;
  r.stream = stream.type;
  return r;
}

bool DvrPlayer::DecodesAPicture(const FileVideoStream& stream, std::span<const std::vector<std::uint8_t>> pictures) {
  auto trial = OpenVideoDecoder(stream.decoder, stream.width, stream.height, PlayerDecoderOptions());
  if (!trial) return false;
  bool shown = false;
  for (const auto& p : pictures) shown = trial->Decode(p, frame_.data()).picture || shown;
  if (!shown) shown = trial->Drain(frame_.data()).picture;
  return shown;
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
  const std::uint32_t target = SeekTargetMs(slider, duration_.load());
  if (scrollCode == kScrollThumbTrack) {
    {
      std::lock_guard lock(lock_);
      if (static_cast<PlayerState>(state_.load()) != PlayerState::Paused) return target;
      thumbSlider_ = slider;
      thumbPending_ = true;
    }
    wake_.notify_all();
    return target;
  }
  {
    std::lock_guard lock(lock_);
    pendingSlider_ = slider;
    pendingScroll_ = scrollCode;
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
  int scroll;
  {
    std::lock_guard lock(lock_);
    if (!seekPending_) return;
    seekPending_ = false;
    slider = pendingSlider_;
    scroll = pendingScroll_;
  }
  std::optional<DvrIndexEntry> entry;
  if (scroll >= kScrollLineLeft && scroll <= kScrollPageRight) {
    // A step or page moves the way it points, whatever the 5 s lead of the rule would give.
    entry = FindPagedSeekEntry(reader_.index(), SeekTargetMs(slider, header_.duration), reader_.firstRecordOffset(),
                               position_.load(), scroll == kScrollLineRight || scroll == kScrollPageRight);
    if (entry) reader_.SetPosition(entry->offset);
  } else {
    entry = reader_.SeekToSlider(slider);
  }
  if (!entry) return;  // no entry qualifies: the position stays
  position_ = entry->time;
  decoder_->Reset();
  held_.reset();
  frameWritten_ = false;
  schedule_.Restart(entry->time);
}

// The records from the entry are read as a step reads them, without sound or clip, until a picture
// of the shown stream comes out (a decoder that hands pictures out a record late needs two). Damage
// or the end of the file just ends the look: playing, not a drag, decides what they mean.
void DvrPlayer::ShowPendingThumbPicture() {
  constexpr int kMostRecords = 64;
  std::uint32_t slider;
  {
    std::lock_guard lock(lock_);
    if (!thumbPending_) return;
    thumbPending_ = false;
    slider = thumbSlider_;
  }
  const auto entry = reader_.SeekToSlider(slider);
  if (!entry) return;  // no entry qualifies: the position and the picture stay
  position_ = entry->time;
  decoder_->Reset();
  held_.reset();
  frameWritten_ = false;
  schedule_.Restart(entry->time);
  for (int i = 0; i < kMostRecords && !thumbPending_.load() && !SessionOver(); ++i) {
    DvrRecordRead rec;
    if (reader_.ReadRecordHeader(rec) != DvrError::None) return;
    const DvrRecordHeader& h = rec.header;
    position_ = h.time;
    if (h.type() != shownType_) {
      if (reader_.SkipPayload(h) != DvrError::None) return;
      continue;
    }
    if (reader_.ReadPayload(h, payload_) != DvrError::None) return;
    schedule_.Restart(h.time);
    lastVideoDateTime_ = h.dateTime;
    if (decoder_->Decode(payload_, nullptr).picture) {
      held_ = HeldPicture{h.dateTime, h.time};
      ShowHeldPicture();
      return;
    }
  }
}

bool DvrPlayer::SessionOver() const { return stopRequested_.load() || session_.load() != mySession_; }

bool DvrPlayer::Interrupted() const { return SessionOver() || seekPending_.load(); }

void DvrPlayer::ShowPicture(std::uint32_t dateTime, std::uint32_t time) {
  pictureSeen_ = true;
  const PlayerPicture picture{frame_.data(), pictureWidth_, pictureHeight_, dateTime, time};
  setup_.sink->Present(picture);
}

void DvrPlayer::ShowHeldPicture() {
  if (!held_) return;
  const HeldPicture held = *held_;
  held_.reset();
  // A picture that does not convert leaves the last one written, shown again with this record's
  // time stamp.
  if (const DecodeResult written = decoder_->WritePicture(frame_.data()); written.picture) {
    frameWritten_ = true;
    pictureWidth_ = written.width;
    pictureHeight_ = written.height;
  }
  if (frameWritten_) ShowPicture(held.dateTime, held.time);
}

void DvrPlayer::ShowHeldPictureIfReady() {
  if (held_ && setup_.sink->ReadyForPicture()) ShowHeldPicture();
}

void DvrPlayer::NoteNoPicture(std::uint32_t time) {
  if (pictureSeen_ || noPictureTold_) return;
  if (!firstVideoTime_) firstVideoTime_ = time;
  if (time - *firstVideoTime_ < kNoPictureAfterMs) return;
  noPictureTold_ = true;
  setup_.sink->NoPicture();
}

void DvrPlayer::EndOfFile() {
  // The latest picture decoded, if the sink has not had it, then the pictures the decoder still
  // holds back, in display order, each after the gap the last video record had; a stop or seek
  // ends them.
  ShowHeldPicture();
  for (DecodeResult drained; (drained = decoder_->Drain(frame_.data())).picture;) {
    frameWritten_ = true;
    pictureWidth_ = drained.width;
    pictureHeight_ = drained.height;
    const PlaybackSchedule::Slot slot = schedule_.Next(lastGap_, schedule_.PreviousTime());
    if (!schedule_.SleepUntilDue(slot, [this] { return Interrupted(); })) break;
    schedule_.Keep(slot);
    ShowPicture(lastVideoDateTime_, position_.load());
  }
  if (!pictureSeen_ && !noPictureTold_) {
    noPictureTold_ = true;
    setup_.sink->NoPicture();
  }
  bool current;
  {
    std::lock_guard lock(lock_);
    current = session_.load() == mySession_;
    if (current) {
      state_ = static_cast<std::int32_t>(PlayerState::Stopped);
      speed_ = kSpeedNormal;
      stopRequested_ = true;
    }
  }
  wake_.notify_all();
  clip_.Finish();
  if (current) setup_.sink->PlaybackEnded();
}

bool DvrPlayer::GoOnPastDamage(std::uint64_t offset, DvrError e) {
  const auto entry = e == DvrError::EndOfRecords ? std::nullopt : reader_.SeekPastDamage(offset);
  if (!entry) {
    EndOfFile();
    return false;
  }
  // The pictures after the damage were coded on ones that are lost: decoding starts again at the
  // entry's key picture.
  const PlayerDamage damage{position_.load(), entry->time};
  position_ = entry->time;
  decoder_->Reset();
  held_.reset();
  frameWritten_ = false;
  schedule_.Restart(entry->time);
  setup_.sink->Damaged(damage);
  return true;
}

bool DvrPlayer::PlayVideo(const DvrRecordRead& rec, bool step, bool clipping) {
  const DvrRecordHeader& h = rec.header;
  PacingInput in = PacingForSpeed(speed_.load());
  in.time = h.time;
  in.audioSeen = audioSeen_;
  in.audioQueued = setup_.audio ? setup_.audio->Queued() : -1;
  std::uint32_t previous = schedule_.PreviousTime();
  const PacedDelay delay = PaceFileFrame(in, previous);
  lastGap_ = step ? PacedDelay{} : PacedDelay{delay.gap, 0, delay.gapFractionUs};
  const PlaybackSchedule::Slot slot = schedule_.Next(delay, h.time);
  // A stop or seek during the wait leaves this record unread and the schedule as it was: a seek
  // that finds no entry reads it again, due when it was due. A picture held back for a sink that
  // was busy is handed over as soon as it is ready.
  const auto interrupted = [this] {
    ShowHeldPictureIfReady();
    return Interrupted();
  };
  if (!step && !schedule_.SleepUntilDue(slot, interrupted)) {
    reader_.SetPosition(rec.offset);
    return true;
  }
  schedule_.Keep(slot);
  if (const DvrError e = reader_.ReadPayload(h, payload_); e != DvrError::None) return GoOnPastDamage(rec.offset, e);
  if (clipping) clip_.OnRecord(header_, h, payload_, recordRequested_.load());
  lastVideoDateTime_ = h.dateTime;
  // Decoded whether or not it is shown; written into the frame only when the sink takes it.
  // A record that brings no picture of its own shows the latest one again with its time.
  if (decoder_->Decode(payload_, nullptr).picture || frameWritten_) {
    pictureSeen_ = true;
    held_ = HeldPicture{h.dateTime, h.time};
    if (step) ShowHeldPicture();
    else ShowHeldPictureIfReady();
  } else {
    NoteNoPicture(h.time);
  }
  return true;
}

bool DvrPlayer::ReadPass(bool layoutV2) {
  ApplyPendingSeek();
  if (SessionOver()) return false;
  auto s = static_cast<PlayerState>(state_.load());
  if (s == PlayerState::Stopped) return false;
  if (s == PlayerState::Paused) {
    // The picture on screen is the one the player stands at.
    ShowHeldPicture();
    ShowPendingThumbPicture();
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] {
        return Interrupted() || thumbPending_.load() ||
               static_cast<PlayerState>(state_.load()) != PlayerState::Paused;
      });
    }
    // Playing again: the next picture's wait counts from now.
    schedule_.Restart();
    return true;
  }

  thumbPending_ = false;  // a drag's picture is asked for only while paused
  DvrRecordRead rec;
  const std::uint64_t at = reader_.position();
  if (const DvrError e = reader_.ReadRecordHeader(rec); e != DvrError::None) return GoOnPastDamage(at, e);
  const DvrRecordHeader& h = rec.header;
  position_ = h.time;
  if (layoutV2 && h.alarm != 0) {
    std::fputs("Alarm\n", stdout);
    std::fflush(stdout);
  }
  const bool clipping = layoutV2 && (recordRequested_.load() || clip_.isOpen());
  const DvrRecordType type = h.type();
  const bool step = s == PlayerState::SingleStep;
  // A two-stream file's other stream is not shown: its records pass unseen, also by a step.
  const bool otherStream = (type == RECORD_VIDEO || type == RECORD_SUB_VIDEO) && type != shownType_;

  if (type == shownType_) {
    if (!PlayVideo(rec, step, clipping)) return false;
  } else if (type == RECORD_AUDIO) {
    const bool play = soundOn_.load() && setup_.audio;
    const DvrError e = play || clipping ? reader_.ReadPayload(h, payload_) : reader_.SkipPayload(h);
    if (e != DvrError::None) return GoOnPastDamage(rec.offset, e);
    if (clipping) clip_.OnRecord(header_, h, payload_, recordRequested_.load());
    if (play && payload_.size() >= AdpcmDecoder::kInputBytes) {
      audioSeen_ = true;
      setup_.audio->PlayBlocks(payload_, 1);
    }
  } else {
    const DvrError e = clipping ? reader_.ReadPayload(h, payload_) : reader_.SkipPayload(h);
    if (e != DvrError::None) return GoOnPastDamage(rec.offset, e);
    if (clipping) clip_.OnRecord(header_, h, payload_, recordRequested_.load());
  }

  if (step && !otherStream) {
    std::lock_guard lock(lock_);
    if (static_cast<PlayerState>(state_.load()) == PlayerState::SingleStep)
      state_ = static_cast<std::int32_t>(PlayerState::Paused);
  }
  return true;
}

}  // namespace dvr

#include "playback/file_playback.h"

#include <pthread.h>

#include <algorithm>

#include "decoding/audio/sound_output.h"
#include "decoding/volheader/picture_size.h"
#include "recording/seek.h"

namespace dvr {
namespace {

// For an engine made without a sink: pictures and events go nowhere.
class NoSink final : public PlaybackSink {
 public:
  void Present(const PlayerPicture&) override {}
};

std::string PlainFailureText(const OpenFailure& f) {
  switch (f.kind) {
    case OpenFailure::Kind::kFile: return f.fileText;
    case OpenFailure::Kind::kPictureSize:
      return "picture size " + std::to_string(f.width) + " x " + std::to_string(f.height) + " is not shown";
    case OpenFailure::Kind::kDecoder: break;
  }
  return f.decoderText.empty() ? "the " + std::string(VideoCodecName(f.decoder)) + " decoder does not start"
                               : f.decoderText;
}

}  // namespace

FilePlayback::FilePlayback(FilePlaybackSetup setup)
    : setup_(std::move(setup)),
      sink_(setup_.sink),
      clock_(setup_.clock ? setup_.clock : &SystemClock()),
      schedule_(*clock_) {
  static NoSink none;
  if (!sink_) sink_ = &none;
  if (!setup_.policy.pacing) {
    setup_.policy.pacing = [](std::int32_t speed) {
      PacingInput in;
      in.divisor = static_cast<std::uint32_t>(std::max(speed, 1));
      return in;
    };
  }
  if (!setup_.policy.openDecoder) {
    setup_.policy.openDecoder = [](const FileVideoStream& s, std::string* why) {
      return OpenVideoDecoder(s.decoder, s.width, s.height, DecoderOptions{}, why);
    };
  }
  if (!setup_.policy.failureText) setup_.policy.failureText = PlainFailureText;
}

FilePlayback::~FilePlayback() { Shutdown(); }

void FilePlayback::Shutdown() {
  {
    std::lock_guard lock(lock_);
    quit_ = true;
    state_ = static_cast<std::int32_t>(PlayerState::Stopped);
    speed_ = kNormalSpeed;
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (readerThread_.joinable()) readerThread_.join();
  sessionDone_ = session_.load();
  decoder_.reset();
}

std::optional<PlayerOpenResult> FilePlayback::opened() const {
  std::lock_guard lock(lock_);
  return opened_;
}

void FilePlayback::BeginSessionLocked() {
  // A reader still in the previous session sees the newer one and leaves it.
  stopRequested_ = false;
  session_ = session_.load() + 1;
  if (!readerThread_.joinable()) {
    quit_ = false;
    readerThread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), setup_.policy.threadName);
      RunReader();
    });
  }
}

void FilePlayback::Play() {
  {
    std::lock_guard lock(lock_);
    speed_ = kNormalSpeed;
    const auto old = state();
    state_ = static_cast<std::int32_t>(PlayerState::Playing);
    if (old == PlayerState::Stopped) BeginSessionLocked();
  }
  wake_.notify_all();
}

void FilePlayback::SetSpeed(std::int32_t speed, bool startIfStopped) {
  {
    std::lock_guard lock(lock_);
    speed_ = speed;
    const auto s = state();
    const bool start = startIfStopped && s == PlayerState::Stopped;
    if (s == PlayerState::Playing || s == PlayerState::Paused || start)
      state_ = static_cast<std::int32_t>(PlayerState::FastOrSlow);
    if (start) BeginSessionLocked();
  }
  wake_.notify_all();
}

void FilePlayback::Pause() {
  {
    std::lock_guard lock(lock_);
    const auto s = state();
    if (s == PlayerState::Playing || s == PlayerState::FastOrSlow)
      state_ = static_cast<std::int32_t>(PlayerState::Paused);
  }
  wake_.notify_all();
}

void FilePlayback::RequestStop() {
  {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(PlayerState::Stopped);
    speed_ = kNormalSpeed;
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void FilePlayback::Step() {
  {
    std::lock_guard lock(lock_);
    if (state() != PlayerState::Stopped) state_ = static_cast<std::int32_t>(PlayerState::SingleStep);
  }
  wake_.notify_all();
}

void FilePlayback::SeekToSlider(std::uint32_t slider, SeekWay way) {
  {
    std::lock_guard lock(lock_);
    pendingSeek_ = {true, std::min(slider, kSliderRange), way};
    seekPending_ = true;
    const auto s = state();
    if (s == PlayerState::Playing) {
      speed_ = kNormalSpeed;
    } else if (s != PlayerState::Stopped) {
      state_ = static_cast<std::int32_t>(PlayerState::Paused);
    }
  }
  wake_.notify_all();
}

void FilePlayback::SeekToTime(std::uint32_t targetMs) {
  {
    std::lock_guard lock(lock_);
    pendingSeek_ = {false, targetMs, SeekWay::kRule};
    seekPending_ = true;
  }
  wake_.notify_all();
}

void FilePlayback::ShowSliderPicture(std::uint32_t slider) {
  {
    std::lock_guard lock(lock_);
    if (state() != PlayerState::Paused) return;
    pictureSlider_ = std::min(slider, kSliderRange);
    sliderPicturePending_ = true;
  }
  wake_.notify_all();
}

bool FilePlayback::CopyCurrentPicture(std::vector<std::uint8_t>& yuy2, int& width, int& height) const {
  std::lock_guard lock(pictureLock_);
  if (!havePicture_) return false;
  width = width_.load();
  height = height_.load();
  yuy2.assign(frame_.begin(), frame_.begin() + std::ptrdiff_t(width) * height * 2);
  return true;
}

void FilePlayback::RunReader() {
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
    sessionDone_ = session;
  }
}

void FilePlayback::PlaySession(std::uint64_t session) {
  mySession_ = session;
  endTold_ = false;
  const PlayerOpenResult opened = Open();
  {
    std::lock_guard lock(lock_);
    opened_ = opened;
    if (!opened.ok && session_.load() == session) {
      state_ = static_cast<std::int32_t>(PlayerState::Stopped);
      speed_ = kNormalSpeed;
      stopRequested_ = true;
    }
  }
  wake_.notify_all();
  sink_->Opened(opened);
  if (!opened.ok) return;
  while (ReadPass()) {
  }
  if (setup_.policy.observer) setup_.policy.observer->SessionEnded();
  if (!endTold_) sink_->Stopped();
}

PlayerOpenResult FilePlayback::Failed(OpenFailure failure) {
  reader_.Close();
  failure.path = setup_.path;
  return {false, setup_.policy.failureText(failure)};
}

PlayerOpenResult FilePlayback::Open() {
  decoder_.reset();
  reader_.Close();
  if (const DvrError e = reader_.Open(setup_.path, AudioPayloadRule::OneBlock); e != DvrError::None) {
    OpenFailure f;
    f.error = e;
    f.fileText = reader_.OpenFailureText(e);
    return Failed(std::move(f));
  }
  header_ = reader_.header();
  if (!IsAcceptablePictureSize(header_.width, header_.height)) {
    OpenFailure f;
    f.kind = OpenFailure::Kind::kPictureSize;
    f.width = header_.width;
    f.height = header_.height;
    return Failed(std::move(f));
  }
  reader_.SetPosition(reader_.firstRecordOffset());
  {
    std::lock_guard lock(pictureLock_);
    havePicture_ = false;
    frame_.resize(kMaxFrameBytes);
  }
  const FileVideoStream stream = ChooseShownStream(
      reader_, [this](const FileVideoStream& s, std::span<const std::vector<std::uint8_t>> pictures) {
        return DecodesAPicture(s, pictures);
      });
  std::string why;
  auto decoder = setup_.policy.openDecoder(stream, &why);
  if (!decoder) {
    OpenFailure f;
    f.kind = OpenFailure::Kind::kDecoder;
    f.decoder = stream.decoder;
    f.decoderText = why;
    return Failed(std::move(f));
  }
  decoder_ = std::move(decoder);
  shownType_ = stream.type;
  position_ = 0;
  duration_ = header_.duration;
  width_ = stream.width;
  height_ = stream.height;
  firstVideoTime_.reset();
  pictureSeen_ = false;
  held_.reset();
  frameWritten_ = false;
  noPictureTold_ = false;
  refusal_ = Refusal::kNone;
  refusalTold_ = false;
  lastVideoDateTime_ = 0;
  lastGap_ = PacedDelay{};
  schedule_.Restart(0);
  PlayerOpenResult r;
  r.duration = header_.duration;
  r.headWidth = static_cast<int>(header_.width);
  r.headHeight = static_cast<int>(header_.height);
  r.decoder = stream.decoder;
  r.stream = stream.type;
  return r;
}

// Whether a decoder for `stream` shows a picture from its first pictures (also one it held back).
bool FilePlayback::DecodesAPicture(const FileVideoStream& stream,
                                   std::span<const std::vector<std::uint8_t>> pictures) {
  auto trial = setup_.policy.openDecoder(stream, nullptr);
  if (!trial) return false;
  bool shown = false;
  for (const auto& p : pictures) shown = trial->Decode(p, frame_.data()).picture || shown;
  if (!shown) shown = trial->Drain(frame_.data()).picture;
  return shown;
}

void FilePlayback::MovedTo(const DvrIndexEntry& entry) {
  position_ = entry.time;
  decoder_->Reset();
  held_.reset();
  frameWritten_ = false;
  schedule_.Restart(entry.time);
}

void FilePlayback::ApplyPendingSeek() {
  PendingSeek seek;
  {
    std::lock_guard lock(lock_);
    if (!seekPending_) return;
    seekPending_ = false;
    seek = pendingSeek_;
  }
  const std::uint32_t target = seek.bySlider ? SeekTargetMs(seek.value, header_.duration) : seek.value;
  std::optional<DvrIndexEntry> entry;
  if (seek.way != SeekWay::kRule) {
    // A step or page moves the way it points, whatever the 5 s lead of the rule would give.
    entry = FindPagedSeekEntry(reader_.index(), target, reader_.firstRecordOffset(), position_.load(),
                               seek.way == SeekWay::kForward);
    if (entry) reader_.SetPosition(entry->offset);
  } else {
    entry = reader_.SeekToTime(target);
  }
  if (entry) MovedTo(*entry);  // else no entry qualifies: the position stays
}

// The records from the entry are read as a step reads them, without sound or observer, until a
// picture of the shown stream comes out (a decoder that hands pictures out a record late needs
// two). Damage or the end of the file just ends the look: playing, not a drag, decides what they
// mean.
void FilePlayback::ShowPendingSliderPicture() {
  constexpr int kMostRecords = 64;
  std::uint32_t slider;
  {
    std::lock_guard lock(lock_);
    if (!sliderPicturePending_) return;
    sliderPicturePending_ = false;
    slider = pictureSlider_;
  }
  const auto entry = reader_.SeekToSlider(slider);
  if (!entry) return;  // no entry qualifies: the position and the picture stay
  MovedTo(*entry);
  for (int i = 0; i < kMostRecords && !sliderPicturePending_.load() && !SessionOver(); ++i) {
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
    DecodeResult decoded;
    {
      std::lock_guard lock(pictureLock_);
      decoded = decoder_->Decode(payload_, frame_.data());
      if (decoded.picture) TookPicture(decoded, h.dateTime);
    }
    NoteRefusal(decoded.refused);
    if (decoded.picture) {
      ShowPicture(h.dateTime, h.time);
      return;
    }
  }
}

bool FilePlayback::SessionOver() const { return stopRequested_.load() || session_.load() != mySession_; }

bool FilePlayback::Interrupted() const { return SessionOver() || seekPending_.load(); }

void FilePlayback::TookPicture(const DecodeResult& written, std::uint32_t dateTime) {
  frameWritten_ = true;
  havePicture_ = true;
  if (written.width > 0) {
    width_ = written.width;
    height_ = written.height;
  }
  if (setup_.policy.pictureHook) setup_.policy.pictureHook(frame_.data(), width_.load(), height_.load(), dateTime);
}

void FilePlayback::ShowPicture(std::uint32_t dateTime, std::uint32_t time) {
  pictureSeen_ = true;
  NoteRefusal(Refusal::kNone);
  const PlayerPicture picture{frame_.data(), width_.load(), height_.load(), dateTime, time};
  sink_->Present(picture);
}

void FilePlayback::ShowHeldPicture() {
  if (!held_) return;
  const HeldPicture held = *held_;
  held_.reset();
  // A picture that does not convert leaves the last one written, shown again with this record's
  // time stamp.
  {
    std::lock_guard lock(pictureLock_);
    if (const DecodeResult written = decoder_->WritePicture(frame_.data()); written.picture)
      TookPicture(written, held.dateTime);
  }
  if (frameWritten_) ShowPicture(held.dateTime, held.time);
}

void FilePlayback::ShowHeldPictureIfReady() {
  if (held_ && sink_->ReadyForPicture()) ShowHeldPicture();
}

void FilePlayback::NoteNoPicture(std::uint32_t time) {
  if (pictureSeen_ || noPictureTold_) return;
  if (!firstVideoTime_) firstVideoTime_ = time;
  if (time - *firstVideoTime_ < kNoPictureAfterMs) return;
  noPictureTold_ = true;
  refusalTold_ = true;
  sink_->NoPicture(refusal_);
}

void FilePlayback::NoteRefusal(Refusal why) {
  if (refusal_ == Refusal::kNone) refusal_ = why;
  if (refusal_ == Refusal::kNone || refusalTold_ || !pictureSeen_) return;
  refusalTold_ = true;
  sink_->Refused(refusal_);
}

void FilePlayback::EndOfFile() {
  // The latest picture decoded, if the sink has not had it, then the pictures the decoder still
  // holds back (an H.264 cutter's last frame, pictures kept to put B-pictures in order), in
  // display order, each after the gap the last video record had; a stop or seek ends them.
  ShowHeldPicture();
  for (;;) {
    {
      std::lock_guard lock(pictureLock_);
      const DecodeResult drained = decoder_->Drain(frame_.data());
      if (!drained.picture) break;
      TookPicture(drained, lastVideoDateTime_);
    }
    const PlaybackSchedule::Slot slot = schedule_.Next(lastGap_, schedule_.PreviousTime());
    if (!schedule_.SleepUntilDue(slot, [this] { return Interrupted(); })) break;
    schedule_.Keep(slot);
    ShowPicture(lastVideoDateTime_, position_.load());
  }
  if (!pictureSeen_ && !noPictureTold_) {
    noPictureTold_ = true;
    refusalTold_ = true;
    sink_->NoPicture(refusal_);
  }
  bool current;
  {
    std::lock_guard lock(lock_);
    current = session_.load() == mySession_;
    if (current) {
      state_ = static_cast<std::int32_t>(PlayerState::Stopped);
      speed_ = kNormalSpeed;
      stopRequested_ = true;
    }
  }
  wake_.notify_all();
  if (setup_.policy.observer) setup_.policy.observer->SessionEnded();
  if (current) {
    endTold_ = true;
    sink_->PlaybackEnded();
  }
}

bool FilePlayback::PastDamage(std::uint64_t offset, DvrError e) {
  const bool goOn = setup_.policy.goOnPastDamage && e != DvrError::EndOfRecords;
  const auto entry = goOn ? reader_.SeekPastDamage(offset) : std::nullopt;
  if (!entry) {
    EndOfFile();
    return false;
  }
  // The pictures after the damage were coded on ones that are lost: decoding starts again at the
  // entry's key picture.
  const PlayerDamage damage{position_.load(), entry->time};
  MovedTo(*entry);
  sink_->Damaged(damage);
  return true;
}

bool FilePlayback::SoundOn() const {
  return setup_.sound && (!setup_.policy.soundOn || setup_.policy.soundOn());
}

bool FilePlayback::PlayVideo(const DvrRecordRead& rec, bool step, bool wanted) {
  const DvrRecordHeader& h = rec.header;
  PacingInput in = setup_.policy.pacing(speed_.load());
  in.time = h.time;
  in.audioSeen = audioSeen_;
  in.audioQueued = SoundOn() ? setup_.sound->Queued() : -1;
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
  if (const DvrError e = reader_.ReadPayload(h, payload_); e != DvrError::None) return PastDamage(rec.offset, e);
  if (wanted) setup_.policy.observer->OnRecord(header_, h, payload_);
  lastVideoDateTime_ = h.dateTime;
  // Every record is decoded; its picture is written into the frame only when the sink takes it,
  // else the decoder keeps it and the latest is written when the sink is ready.
  const bool now = step || sink_->ReadyForPicture();
  DecodeResult decoded;
  if (now) {
    std::lock_guard lock(pictureLock_);
    decoded = decoder_->Decode(payload_, frame_.data());
    if (decoded.picture) TookPicture(decoded, h.dateTime);
  } else {
    decoded = decoder_->Decode(payload_, nullptr);
  }
  if (decoded.picture || frameWritten_) pictureSeen_ = true;
  NoteRefusal(decoded.refused);
  if (now && decoded.picture) {
    held_.reset();
    ShowPicture(h.dateTime, h.time);
  } else if (decoded.picture || (frameWritten_ && setup_.policy.showLatestAgain)) {
    // Kept for the sink, or shown again: the latest picture decoded, with this record's time.
    held_ = HeldPicture{h.dateTime, h.time};
    if (now) ShowHeldPicture();
  } else if (!frameWritten_) {
    NoteNoPicture(h.time);
  }
  return true;
}

void FilePlayback::PlayAudio() {
  if (payload_.size() < AdpcmDecoder::kInputBytes) return;
  audioSeen_ = true;
  setup_.sound->PlayBlocks(payload_, 1);
}

bool FilePlayback::ReadPass() {
  ApplyPendingSeek();
  if (SessionOver()) return false;
  const auto s = state();
  if (s == PlayerState::Stopped) return false;
  if (s == PlayerState::Paused) {
    // The picture on screen is the one the engine stands at.
    ShowHeldPicture();
    ShowPendingSliderPicture();
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] {
        return Interrupted() || sliderPicturePending_.load() || state() != PlayerState::Paused;
      });
    }
    // Playing again: the next picture's wait counts from now.
    schedule_.Restart();
    return true;
  }

  sliderPicturePending_ = false;  // a drag's picture is asked for only while paused
  DvrRecordRead rec;
  const std::uint64_t at = reader_.position();
  if (const DvrError e = reader_.ReadRecordHeader(rec); e != DvrError::None) return PastDamage(at, e);
  ++recordsRead_;
  const DvrRecordHeader& h = rec.header;
  position_ = h.time;
  RecordObserver* observer = setup_.policy.observer;
  const bool wanted = observer && observer->Wants(header_, h);
  const DvrRecordType type = h.type();
  const bool step = s == PlayerState::SingleStep;
  // A two-stream file's other stream is not shown: its records pass unseen, also by a step.
  const bool otherStream = (type == RECORD_VIDEO || type == RECORD_SUB_VIDEO) && type != shownType_;

  if (type == shownType_) {
    if (!PlayVideo(rec, step, wanted)) return false;
  } else {
    // Sound, the other stream of a two-stream file, or a record type this player does not know:
    // read when wanted, else skipped by its length, so the next header is read where it lies.
    const bool play = type == RECORD_AUDIO && SoundOn();
    const DvrError e = play || wanted ? reader_.ReadPayload(h, payload_) : reader_.SkipPayload(h);
    if (e != DvrError::None) return PastDamage(rec.offset, e);
    if (wanted) observer->OnRecord(header_, h, payload_);
    if (play) PlayAudio();
  }

  if (step && !otherStream) {
    std::lock_guard lock(lock_);
    if (state() == PlayerState::SingleStep) state_ = static_cast<std::int32_t>(PlayerState::Paused);
  }
  return true;
}

}  // namespace dvr

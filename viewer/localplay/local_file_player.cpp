#include "viewer/localplay/local_file_player.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include "decoding/audio/sound_output.h"
#include "decoding/volheader/picture_size.h"
#include "recording/seek.h"

namespace dvr {
namespace {

// Room for the largest picture: a stream whose decoder writes its pictures at their own size.
constexpr std::size_t kLargestFrameBytes = kMaxFrameBytes;

}  // namespace

std::string FormatPlayTime(std::uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u);
  return text;
}

LocalFilePlayer::LocalFilePlayer(LocalPlayerSetup setup)
    : setup_(std::move(setup)), clock_(setup_.clock ? setup_.clock : &SystemClock()), schedule_(*clock_) {
  if (!setup_.decoders) setup_.decoders = ViewerLiveDecoders();
}

LocalFilePlayer::~LocalFilePlayer() {
  RequestStop();
  Join();
}

void LocalFilePlayer::Join() {
  if (thread_.joinable()) thread_.join();
}

std::optional<VideoCodec> LocalFilePlayer::DecoderKind() const {
  std::lock_guard lock(lock_);
  return decoderKind_;
}

std::string LocalFilePlayer::Open() {
  decoder_.reset();
  reader_.Close();
  const std::string name = setup_.path.string();
  const DvrError e = reader_.Open(setup_.path, AudioPayloadRule::OneBlock);
  if (e != DvrError::None) return name + ": " + DvrErrorText(e);
  // A copy: Close() clears the reader's head, and the message names the size the head gave.
  const DvrFileHeader head = reader_.header();
  if (!IsAcceptablePictureSize(head.width, head.height)) {
    reader_.Close();
    return name + ": picture size " + std::to_string(head.width) + "x" + std::to_string(head.height) +
           " is not one the viewer can show";
  }
  reader_.SetPosition(reader_.firstRecordOffset());
  {
    std::lock_guard lock(pictureLock_);
    frame_.assign(kLargestFrameBytes, 0);
    havePicture_ = false;
  }
  const FileVideoStream stream = ChooseShownStream(
      reader_, [this](const FileVideoStream& s, std::span<const std::vector<std::uint8_t>> pictures) {
        return DecodesAPicture(s, pictures);
      });
  plan_ = LiveDecoderPlan{stream.decoder, stream.width, stream.height, true};
  auto decoder = setup_.decoders(plan_);
  if (!decoder) {
    reader_.Close();
    return name + ": the " + std::string(VideoCodecName(stream.decoder)) + " decoder does not start";
  }
  decoder_ = std::move(decoder);
  shownType_ = stream.type;
  {
    std::lock_guard lock(lock_);
    decoderKind_ = stream.decoder;
  }
  overlay_.LayOut(stream.width, stream.height);
  width_ = stream.width;
  height_ = stream.height;
  duration_ = head.duration;
  lastGap_ = PacedDelay{};
  lastDateTime_ = 0;
  refusalTold_ = false;
  playTime_ = 0;
  schedule_.Restart(0);
  return {};
}

bool LocalFilePlayer::DecodesAPicture(const FileVideoStream& stream,
                                      std::span<const std::vector<std::uint8_t>> pictures) {
  auto trial = setup_.decoders(LiveDecoderPlan{stream.decoder, stream.width, stream.height, true});
  if (!trial) return false;
  bool shown = false;
  for (const auto& p : pictures) shown = trial->Decode(p, frame_.data()).picture || shown;
  return shown;
}

void LocalFilePlayer::StartThread() {
  Join();  // a play thread told to stop ends at its next record or pacing slice
  stop_ = false;
  threadRunning_ = true;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "local-play");
    const std::string failure = Open();
    if (failure.empty()) {
      while (PlayStep()) {
      }
    } else {
      {
        std::lock_guard lock(lock_);
        state_ = static_cast<std::int32_t>(LocalPlayState::kStopped);
        speed_ = 1;
        stop_ = true;
      }
      wake_.notify_all();
      if (setup_.failed) setup_.failed(setup_.pane, failure);
    }
    threadRunning_ = false;
  });
}

void LocalFilePlayer::TogglePlayPause() {
  if (State() == LocalPlayState::kPlaying) {
    Pause();
    return;
  }
  Play();
}

void LocalFilePlayer::Play() {
  LocalPlayState old;
  {
    std::lock_guard lock(lock_);
    old = static_cast<LocalPlayState>(state_.load());
    speed_ = 1;
    state_ = static_cast<std::int32_t>(LocalPlayState::kPlaying);
  }
  wake_.notify_all();
  if (old == LocalPlayState::kStopped) StartThread();
}

void LocalFilePlayer::Pause() {
  {
    std::lock_guard lock(lock_);
    const auto s = static_cast<LocalPlayState>(state_.load());
    if (s == LocalPlayState::kPlaying || s == LocalPlayState::kFast)
      state_ = static_cast<std::int32_t>(LocalPlayState::kPaused);
  }
  wake_.notify_all();
}

void LocalFilePlayer::StartFastPlay(int factor) {
  if (factor < 2 || factor > 4 || duration_.load() == 0) return;
  LocalPlayState old;
  {
    std::lock_guard lock(lock_);
    speed_ = factor;
    old = static_cast<LocalPlayState>(state_.load());
    if (old == LocalPlayState::kPaused || old == LocalPlayState::kPlaying || old == LocalPlayState::kStopped)
      state_ = static_cast<std::int32_t>(LocalPlayState::kFast);
  }
  wake_.notify_all();
  if (old == LocalPlayState::kStopped) StartThread();
}

void LocalFilePlayer::SingleStep() {
  if (duration_.load() == 0) return;
  {
    std::lock_guard lock(lock_);
    if (static_cast<LocalPlayState>(state_.load()) == LocalPlayState::kStopped) return;
    state_ = static_cast<std::int32_t>(LocalPlayState::kSingleStep);
  }
  wake_.notify_all();
}

void LocalFilePlayer::RequestStop() {
  {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(LocalPlayState::kStopped);
    speed_ = 1;
    stop_ = true;
  }
  wake_.notify_all();
}

std::uint32_t LocalFilePlayer::OnPositionTrackbar(bool thumbTrack, std::uint32_t position) {
  const std::uint32_t target = SeekTargetMs(std::min(position, kSliderRange), duration_.load());
  if (thumbTrack) return target;
  {
    std::lock_guard lock(lock_);
    const auto s = static_cast<LocalPlayState>(state_.load());
    if (s == LocalPlayState::kPlaying) {
      speed_ = 1;
    } else if (s != LocalPlayState::kStopped) {
      state_ = static_cast<std::int32_t>(LocalPlayState::kPaused);
    }
    seekTarget_ = target;
    seekPending_ = true;
  }
  wake_.notify_all();
  return target;
}

void LocalFilePlayer::SeekTo(std::uint32_t targetMs) {
  {
    std::lock_guard lock(lock_);
    seekTarget_ = targetMs;
    seekPending_ = true;
  }
  wake_.notify_all();
}

void LocalFilePlayer::ApplyPendingSeek() {
  std::uint32_t target;
  {
    std::lock_guard lock(lock_);
    if (!seekPending_) return;
    seekPending_ = false;
    target = seekTarget_;
  }
  const auto entry = reader_.SeekToTime(target);
  if (!entry) return;  // no entry qualifies: the position stays
  DropHeldPictures();
  playTime_ = entry->time;
  schedule_.Restart(entry->time);
}

// A decoder of a stream with B-pictures holds pictures of the old place back and would hand them
// out with the new place's first records: they are drained into a scratch frame and dropped, and
// the decoder takes the new place as a new stream.
void LocalFilePlayer::DropHeldPictures() {
  if (!decoder_) return;
  dropped_.resize(kLargestFrameBytes);
  while (decoder_->Drain(dropped_.data()).picture) {
  }
}

bool LocalFilePlayer::Interrupted() const { return stop_.load() || seekPending_.load(); }

bool LocalFilePlayer::CopyCurrentPicture(std::vector<std::uint8_t>& yuy2, int& width, int& height) const {
  std::lock_guard lock(pictureLock_);
  if (!havePicture_) return false;
  width = width_.load();
  height = height_.load();
  yuy2.assign(frame_.begin(), frame_.begin() + std::ptrdiff_t(width) * height * 2);
  return true;
}

void LocalFilePlayer::Show(std::uint32_t dateTime) {
  if (!setup_.sink) return;
  if (setup_.display && !setup_.display->Shows(setup_.pane)) return;
  PanePicture picture{frame_.data(), width_.load(), height_.load(), {}, false, dateTime, false};
  setup_.sink->Present(setup_.pane, picture);
  ++picturesShown_;
}

void LocalFilePlayer::EndOfFile() {
  // The pictures the decoder still holds back (an H.264 cutter's last frame, pictures kept to put
  // B-pictures in order) come out in display order, each after the wait the last video record
  // had and with its time; a stop or seek ends them.
  for (;;) {
    {
      std::lock_guard lock(pictureLock_);
      if (!decoder_) break;
      const DecodeResult drained = decoder_->Drain(frame_.data());
      if (!drained.picture) break;
      TakeDecodedSize(drained);
      overlay_.Update(lastDateTime_);
      overlay_.Burn(frame_.data());
      havePicture_ = true;
    }
    const PlaybackSchedule::Slot slot = schedule_.Next(lastGap_, schedule_.PreviousTime());
    if (!schedule_.SleepUntilDue(slot, [this] { return Interrupted(); })) break;
    schedule_.Keep(slot);
    Show(lastDateTime_);
  }
  {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(LocalPlayState::kStopped);
    speed_ = 1;
    stop_ = true;
  }
  wake_.notify_all();
  if (setup_.sink) setup_.sink->ChannelStopped(setup_.pane);
  if (setup_.ended) setup_.ended(setup_.pane);
}

// A decoder that writes its pictures at their own size: the picture, its overlay and what the pane
// is told follow that size. Under pictureLock_.
void LocalFilePlayer::TakeDecodedSize(const DecodeResult& written) {
  if (written.width <= 0 || (written.width == width_.load() && written.height == height_.load())) return;
  width_ = written.width;
  height_ = written.height;
  overlay_.LayOut(written.width, written.height);
}

bool LocalFilePlayer::PlayVideo(const DvrRecordRead& rec, bool step) {
  const DvrRecordHeader& h = rec.header;
  const bool hasSound = setup_.sound && setup_.display && setup_.display->audio_pane.load() == setup_.pane;
  PacingInput in;
  in.bounds = FileBounds::Viewer;
  in.time = h.time;
  in.divisor = static_cast<std::uint32_t>(speed_.load());
  in.audioSeen = audioSeen_;
  in.audioQueued = hasSound ? setup_.sound->Ring().Queued() : -1;
  std::uint32_t previous = schedule_.PreviousTime();
  const PacedDelay delay = PaceFileFrame(in, previous);
  lastGap_ = step ? PacedDelay{} : PacedDelay{delay.gap, 0, delay.gapFractionUs};
  const PlaybackSchedule::Slot slot = schedule_.Next(delay, h.time);
  // A stop or seek during the wait leaves this record unread and the schedule as it was: a seek
  // that finds no entry reads it again, due when it was due.
  if (!step && !schedule_.SleepUntilDue(slot, [this] { return Interrupted(); })) {
    reader_.SetPosition(rec.offset);
    return true;
  }
  schedule_.Keep(slot);
  lastDateTime_ = h.dateTime;
  if (reader_.ReadPayload(h, payload_) != DvrError::None) {
    EndOfFile();
    return false;
  }
  bool picture;
  {
    std::lock_guard lock(pictureLock_);
    const DecodeResult decoded = decoder_->Decode(payload_, frame_.data());
    picture = decoded.picture;
    if (decoded.refused != Refusal::kNone && !refusalTold_) {
      refusalTold_ = true;
      if (setup_.refused) {
        setup_.refused(setup_.pane, setup_.path.string() + ": " + RefusedPicturesText(decoded.refused));
      }
    }
    if (picture) {
      TakeDecodedSize(decoded);
      overlay_.Update(h.dateTime);
      overlay_.Burn(frame_.data());
      havePicture_ = true;
    }
  }
  if (picture) Show(h.dateTime);
  return true;
}

bool LocalFilePlayer::PlayStep() {
  ApplyPendingSeek();
  const auto s = static_cast<LocalPlayState>(state_.load());
  if (stop_.load() || s == LocalPlayState::kStopped) {
    if (setup_.sink) setup_.sink->ChannelStopped(setup_.pane);  // the pane shows the blank picture
    return false;
  }
  if (s == LocalPlayState::kPaused) {
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] {
        return stop_.load() || seekPending_.load() ||
               static_cast<LocalPlayState>(state_.load()) != LocalPlayState::kPaused;
      });
    }
    // Playing again: the next picture's wait counts from now.
    schedule_.Restart();
    return true;
  }

  DvrRecordRead rec;
  DvrError e = reader_.ReadRecordHeader(rec);
  if (e != DvrError::None) {
    EndOfFile();
    return false;
  }
  ++recordsRead_;
  const DvrRecordHeader& h = rec.header;
  playTime_ = h.time;
  const bool step = s == LocalPlayState::kSingleStep;
  const DvrRecordType type = h.type();
  const bool hasSound = setup_.sound && setup_.display && setup_.display->audio_pane.load() == setup_.pane;

  if (type == shownType_.load()) {
    if (!PlayVideo(rec, step)) return false;
  } else if (type == RECORD_AUDIO) {
    audioSeen_ = true;
    if (hasSound) {
      e = reader_.ReadPayload(h, payload_);
      if (e == DvrError::None) setup_.sound->PlayBlocks(payload_, 1);
    } else {
      e = reader_.SkipPayload(h);
    }
  } else {
    // The other stream of a two-stream file, or a record type this viewer does not know: skipped
    // by its length, so the next header is read where it lies.
    e = reader_.SkipPayload(h);
  }
  if (e != DvrError::None) {
    EndOfFile();
    return false;
  }

  if (step) {
    std::lock_guard lock(lock_);
    if (static_cast<LocalPlayState>(state_.load()) == LocalPlayState::kSingleStep)
      state_ = static_cast<std::int32_t>(LocalPlayState::kPaused);
  }
  return true;
}

}  // namespace dvr

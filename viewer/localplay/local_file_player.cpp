#include "viewer/localplay/local_file_player.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include "decoding/audio/sound_output.h"
#include "recording/playback_pacing.h"
#include "recording/seek.h"

namespace dvr {
namespace {

// The stream a file shows: the type of its first video record. Files of this system hold one
// stream (type 0); a file cut from a two-stream live stream shows the stream it begins with, so
// one decoder never gets pictures of two sizes.
DvrRecordType FirstVideoType(DvrFileReader& reader) {
  const std::uint64_t was = reader.position();
  DvrRecordType found = RECORD_VIDEO;
  DvrRecordRead rec;
  for (int i = 0; i < 64; ++i) {
    if (reader.ReadRecordHeader(rec) != DvrError::None) break;
    const DvrRecordType t = rec.header.type();
    if (t == RECORD_VIDEO || t == RECORD_SUB_VIDEO) {
      found = t;
      break;
    }
    if (reader.SkipPayload(rec.header) != DvrError::None) break;
  }
  reader.SetPosition(was);
  return found;
}

}  // namespace

std::string FormatPlayTime(std::uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u);
  return text;
}

LocalFilePlayer::LocalFilePlayer(LocalPlayerSetup setup)
    : setup_(std::move(setup)), clock_(setup_.clock ? setup_.clock : &SystemClock()) {
  if (!setup_.decoders) setup_.decoders = ViewerLiveDecoders();
}

LocalFilePlayer::~LocalFilePlayer() {
  RequestStop();
  Join();
}

void LocalFilePlayer::Join() {
  if (thread_.joinable()) thread_.join();
}

std::optional<FileDecoder> LocalFilePlayer::DecoderKind() const {
  std::lock_guard lock(lock_);
  return decoderKind_;
}

LocalOpenResult LocalFilePlayer::Open() {
  decoder_.reset();
  reader_.Close();
  const std::string name = setup_.path.string();
  const DvrError e = reader_.Open(setup_.path, AudioPayloadRule::OneBlock);
  if (e != DvrError::None) return {false, name + ": " + DvrErrorText(e)};
  const DvrFileHeader& head = reader_.header();
  if (!IsUsablePictureSize(head.width, head.height)) {
    reader_.Close();
    return {false, name + ": picture size " + std::to_string(head.width) + "x" + std::to_string(head.height) +
                       " is not one the viewer can show"};
  }
  const int width = static_cast<int>(head.width);
  const int height = static_cast<int>(head.height);
  reader_.SetPosition(reader_.firstRecordOffset());
  const FileDecoder kind = ChooseFileDecoder(reader_);
  videoType_ = FirstVideoType(reader_);
  auto decoder = setup_.decoders(LiveDecoderPlan{LiveCodecOf(kind), width, height});
  if (!decoder) {
    reader_.Close();
    return {false, name + ": the " + std::string(FileDecoderName(kind)) + " decoder does not start"};
  }
  decoder_ = std::move(decoder);
  {
    std::lock_guard lock(pictureLock_);
    frame_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2, 0);
    havePicture_ = false;
  }
  {
    std::lock_guard lock(lock_);
    decoderKind_ = kind;
  }
  overlay_.LayOut(width, height);
  width_ = width;
  height_ = height;
  duration_ = head.duration;
  previousTime_ = 0;
  lastDelay_ = 0;
  lastDateTime_ = 0;
  playTime_ = 0;
  return {};
}

LocalOpenResult LocalFilePlayer::StartThread() {
  Join();  // a play thread told to stop ends at its next record or pacing slice
  LocalOpenResult opened = Open();
  if (!opened.ok) {
    std::lock_guard lock(lock_);
    state_ = static_cast<std::int32_t>(LocalPlayState::kStopped);
    speed_ = 1;
    return opened;
  }
  stop_ = false;
  threadRunning_ = true;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "local-play");
    while (PlayStep()) {
    }
    threadRunning_ = false;
  });
  return {};
}

LocalOpenResult LocalFilePlayer::TogglePlayPause() {
  if (State() == LocalPlayState::kPlaying) {
    Pause();
    return {};
  }
  return Play();
}

LocalOpenResult LocalFilePlayer::Play() {
  LocalPlayState old;
  {
    std::lock_guard lock(lock_);
    old = static_cast<LocalPlayState>(state_.load());
    speed_ = 1;
    state_ = static_cast<std::int32_t>(LocalPlayState::kPlaying);
  }
  wake_.notify_all();
  if (old == LocalPlayState::kStopped) return StartThread();
  return {};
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

LocalOpenResult LocalFilePlayer::StartFastPlay(int factor) {
  if (factor < 2 || factor > 4 || duration_.load() == 0) return {};
  LocalPlayState old;
  {
    std::lock_guard lock(lock_);
    speed_ = factor;
    old = static_cast<LocalPlayState>(state_.load());
    if (old == LocalPlayState::kPaused || old == LocalPlayState::kPlaying || old == LocalPlayState::kStopped)
      state_ = static_cast<std::int32_t>(LocalPlayState::kFast);
  }
  wake_.notify_all();
  if (old == LocalPlayState::kStopped) return StartThread();
  return {};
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
  previousTime_ = entry->time;
  playTime_ = entry->time;
}

bool LocalFilePlayer::Interrupted() const { return stop_.load() || seekPending_.load(); }

bool LocalFilePlayer::PacingSleep(int ms) {
  return PacedSleep(*clock_, ms, [this] { return Interrupted(); });
}

bool LocalFilePlayer::CopyCurrentPicture(std::vector<std::uint8_t>& yuy2, int& width, int& height) const {
  std::lock_guard lock(pictureLock_);
  if (!havePicture_) return false;
  yuy2 = frame_;
  width = width_.load();
  height = height_.load();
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
      if (!decoder_ || !decoder_->Drain(frame_.data())) break;
      overlay_.Update(lastDateTime_);
      overlay_.Burn(frame_.data());
      havePicture_ = true;
    }
    if (!PacingSleep(lastDelay_)) break;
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

int LocalFilePlayer::FrameDelay(PacingInput in, std::uint32_t& previousTime) {
  in.viewerBounds = true;
  return PaceFrame(in, previousTime);
}

bool LocalFilePlayer::PlayStep() {
  ApplyPendingSeek();
  const auto s = static_cast<LocalPlayState>(state_.load());
  if (stop_.load() || s == LocalPlayState::kStopped) {
    if (setup_.sink) setup_.sink->ChannelStopped(setup_.pane);  // the pane shows the blank picture
    return false;
  }
  if (s == LocalPlayState::kPaused) {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] {
      return stop_.load() || seekPending_.load() ||
             static_cast<LocalPlayState>(state_.load()) != LocalPlayState::kPaused;
    });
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

  if ((type == RECORD_VIDEO || type == RECORD_SUB_VIDEO) && type == videoType_) {
    PacingInput in;
    in.time = h.time;
    in.divisor = static_cast<std::uint32_t>(speed_.load());
    in.audioSeen = audioSeen_;
    in.audioQueued = hasSound ? setup_.sound->Ring().Queued() : -1;
    const std::uint32_t before = previousTime_;
    const int delay = FrameDelay(in, previousTime_);
    lastDelay_ = step ? 0 : delay;
    lastDateTime_ = h.dateTime;
    // A stop or seek during the wait leaves this record unread; a seek moves from its start.
    if (!step && !PacingSleep(delay)) {
      previousTime_ = before;
      reader_.SetPosition(rec.offset);
      return true;
    }
    e = reader_.ReadPayload(h, payload_);
    if (e != DvrError::None) {
      EndOfFile();
      return false;
    }
    bool picture;
    {
      std::lock_guard lock(pictureLock_);
      picture = decoder_->Decode(payload_, frame_.data());
      if (picture) {
        overlay_.Update(h.dateTime);
        overlay_.Burn(frame_.data());
        havePicture_ = true;
      }
    }
    if (picture) Show(h.dateTime);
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

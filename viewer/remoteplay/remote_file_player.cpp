#include "viewer/remoteplay/remote_file_player.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

#include "decoding/audio/sound_output.h"
#include "decoding/probe/file_decoder_choice.h"
#include "recording/packed_date_time.h"
#include "viewer/protocol/requests.h"

namespace dvr {

RemoteFilePlayer::RemoteFilePlayer(RemotePlayerSetup setup)
    : setup_(std::move(setup)), frame_(size_t(1920) * 1080 * 2) {
  if (!setup_.connect) setup_.connect = TcpStreamConnector();
  if (!setup_.decoders) setup_.decoders = ViewerLiveDecoders();
  worker_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "remote-player");
    WorkerLoop();
  });
}

RemoteFilePlayer::~RemoteFilePlayer() {
  state_ = kStopped;
  Interrupt(std::nullopt, true);
  if (worker_.joinable()) worker_.join();
}

void RemoteFilePlayer::Report(const std::string& message) {
  if (setup_.report) setup_.report(setup_.pane, message);
}

std::string RemoteFilePlayer::RecorderPath() const {
  std::lock_guard lock(session_mutex_);
  return path_;
}

std::optional<uint32_t> RemoteFilePlayer::ShownSecond() const {
  if (!shown_any_.load()) return std::nullopt;
  const PackedDateTime t = PackedDateTime::Decode(shown_date_.load());
  return t.hour * 3600 + t.minute * 60 + t.second;
}

// ---- user-interface thread ----

void RemoteFilePlayer::Post(Command command) { Interrupt(std::move(command), false); }

void RemoteFilePlayer::Interrupt(std::optional<Command> command, bool quit) {
  {
    // Under the command lock the worker cannot take the command yet, so the connection shut down
    // here is the one of the playback being replaced, never the next one's.
    std::lock_guard lock(command_mutex_);
    if (quit_) return;
    quit_ = quit;
    pending_ = std::move(command);
    if (pending_) busy_ = true;
    interrupt_ = true;
    std::lock_guard conn_lock(conn_mutex_);
    if (conn_) conn_->Shutdown();
  }
  // Wake the worker wherever it waits: in a back-pressure wait or for a command.
  {
    std::lock_guard lock(wake_mutex_);
  }
  wake_cv_.notify_all();
  command_cv_.notify_all();
}

uint64_t RemoteFilePlayer::Restart(const std::string& recorder_path, uint32_t offset_seconds,
                                   uint32_t start_second, bool cif) {
  RemoteFileRequest probe;
  probe.path = recorder_path;
  if (!probe.Encode()) return 0;
  const uint64_t generation = generation_.fetch_add(1) + 1;
  cif_ = cif;
  start_second_ = start_second;
  requested_second_ = uint32_t(uint64_t(start_second) + offset_seconds);
  // Until the new playback shows its first picture, it stands where it was asked to begin.
  shown_any_ = false;
  {
    std::lock_guard lock(session_mutex_);
    path_ = recorder_path;
  }
  state_ = kPlaying;
  Post(Command{true, recorder_path, offset_seconds, start_second, cif, generation});
  return generation;
}

void RemoteFilePlayer::Stop() {
  generation_.fetch_add(1);
  state_ = kStopped;
  Post(Command{});
}

void RemoteFilePlayer::Pause() {
  int playing = kPlaying;
  state_.compare_exchange_strong(playing, kPaused);
}

void RemoteFilePlayer::Resume() {
  int paused = kPaused;
  state_.compare_exchange_strong(paused, kPlaying);
  wake_cv_.notify_all();
}

bool RemoteFilePlayer::PauseForStill() {
  int playing = kPlaying;
  const bool was = state_.compare_exchange_strong(playing, kPaused);
  if (was) still_paused_ = 1;
  return was;
}

void RemoteFilePlayer::ResumeAfterStill() {
  if (still_paused_.exchange(0) == 1) Resume();
}

bool RemoteFilePlayer::CopyCurrentPicture(std::vector<uint8_t>& yuy2, int& width, int& height) const {
  std::lock_guard lock(frame_mutex_);
  if (!has_picture_) return false;
  width = frame_width_;
  height = frame_height_;
  yuy2.assign(frame_.begin(), frame_.begin() + ptrdiff_t(size_t(width) * size_t(height) * 2));
  return true;
}

std::string RemoteFilePlayer::StartRecording() {
  if (state_.load() == kStopped) return "nothing is playing";
  RemoteCopy::Place place;
  DvrFileHeader head;
  {
    std::lock_guard lock(session_mutex_);
    if (!head_) return "the recording has not begun yet";
    head = *head_;
    place.recorder_path = path_;
  }
  place.disk = setup_.record_disk;
  place.host = setup_.host;
  if (shown_any_.load()) {
    const PackedDateTime shown = PackedDateTime::Decode(shown_date_.load());
    place.minute = int(shown.minute % 60);
    place.second = int(shown.second % 60);
  } else {
    // No picture yet: the moment the playback was asked to begin.
    const uint32_t asked = requested_second_.load();
    place.minute = int(asked / 60 % 60);
    place.second = int(asked % 60);
  }
  return copy_.Begin(head, place);
}

void RemoteFilePlayer::StopRecording() { copy_.Finish(); }

bool RemoteFilePlayer::WaitIdle(int timeout_ms) const {
  std::unique_lock lock(command_mutex_);
  return idle_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !busy_; });
}

// ---- remote-player thread ----

bool RemoteFilePlayer::Pending() const { return interrupt_.load(); }

void RemoteFilePlayer::WorkerLoop() {
  for (;;) {
    Command command;
    {
      std::unique_lock lock(command_mutex_);
      command_cv_.wait(lock, [this] { return quit_ || pending_.has_value(); });
      if (quit_) break;
      command = std::move(*pending_);
      pending_.reset();
      interrupt_ = false;
    }
    EndSession();
    if (command.play) RunSession(command);
    {
      std::lock_guard lock(command_mutex_);
      if (!pending_) busy_ = false;
    }
    idle_cv_.notify_all();
  }
  EndSession();
}

void RemoteFilePlayer::EndSession() {
  decode_stop_ = true;
  {
    std::lock_guard lock(wake_mutex_);
  }
  wake_cv_.notify_all();
  if (decode_thread_.joinable()) decode_thread_.join();
  decode_stop_ = false;
  // A copy never outlives its playback; the next playback starts none.
  copy_.Finish();
  {
    std::lock_guard lock(conn_mutex_);
    conn_.reset();
  }
  {
    std::lock_guard lock(session_mutex_);
    head_.reset();
  }
  ring_.Reset();
  if (state_.load() == kStopped && setup_.sink) setup_.sink->ChannelStopped(setup_.pane);
}

void RemoteFilePlayer::RunSession(const Command& command) {
  if (!OpenSession(command)) {
    {
      std::lock_guard lock(conn_mutex_);
      conn_.reset();
    }
    // A playback that could not begin is stopped, unless a newer command is waiting already.
    if (!Pending() && generation_.load() == command.generation) {
      int playing = kPlaying, paused = kPaused;
      if (!state_.compare_exchange_strong(playing, kStopped)) state_.compare_exchange_strong(paused, kStopped);
    }
    return;
  }
  ReceiveLoop();
  // The decode thread shows what is queued and tells the end; it ends with the next command.
}

bool RemoteFilePlayer::OpenSession(const Command& command) {
  ++connects_;
  auto conn = setup_.connect(setup_.host, setup_.file_port);
  if (!conn) {
    if (!Pending()) Report("connect failed");
    return false;
  }
  StreamConnection* c = conn.get();
  {
    std::lock_guard lock(conn_mutex_);
    if (Pending()) return false;
    conn_ = std::move(conn);
  }
  RemoteFileRequest request;
  request.kind = command.cif ? RemoteFileRequest::kKindCif : RemoteFileRequest::kKindNormal;
  request.offsetSeconds = command.offset;
  request.path = command.path;
  const auto bytes = request.Encode();
  if (!bytes || !c->SendAll(*bytes)) return false;
  // The head arrives whole or the playback does not begin.
  uint8_t raw[kDvrFileHeaderSize];
  if (!c->ReceiveExact(raw, setup_.head_timeout_ms)) return false;
  const DvrFileHeader head = DvrFileHeader::Decode(raw);
  if (!IsAcceptablePictureSize(head.width, head.height)) {
    Report("the recorder sent a recording of picture size " + std::to_string(head.width) + " x " +
           std::to_string(head.height));
    return false;
  }
  if (Pending()) return false;
  v2_ = head.isV2();
  {
    std::lock_guard lock(session_mutex_);
    head_ = head;
  }
  // A decoder made for another size or tag is not used again.
  if (decoder_plan_ && (decoder_plan_->width != int(head.width) || decoder_plan_->height != int(head.height) ||
                        decoder_tag_ != head.tag)) {
    decoder_.reset();
    decoder_plan_.reset();
  }
  decoder_failed_ = false;
  refusal_told_ = false;
  overlay_.LayOut(int(head.width), int(head.height));
  {
    std::lock_guard lock(frame_mutex_);
    frame_width_ = int(head.width);
    frame_height_ = int(head.height);
  }
  last_time_ = 0;
  last_delay_ = 0;
  last_date_ = 0;
  stream_ended_ = false;
  ring_.Reset();
  const uint64_t generation = command.generation;
  session_generation_ = generation;
  decode_thread_ = std::thread([this, generation] {
    pthread_setname_np(pthread_self(), "remote-decode");
    DecodeLoop(generation);
  });
  return true;
}

bool RemoteFilePlayer::ReceiveWait(int ms) {
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Pending(); });
  return !Pending();
}

void RemoteFilePlayer::ReceiveLoop() {
  StreamConnection* c;
  {
    std::lock_guard lock(conn_mutex_);
    c = conn_.get();
  }
  if (!c) return;
  const RecordRing::CutHooks hooks{
      [this](std::span<const uint8_t> record) {
        if (copy_.Active() && !copy_.Write(record))
          Report("the copy stopped after its last whole record (REC is off): " + copy_.Failure());
      },
      [this] { return ReceiveWait(kIdleMs); }};
  while (!Pending()) {
    if (ring_.Queued() >= ring_.SlotCount()) {
      ReceiveWait(kIdleMs);
      continue;
    }
    const long n = c->ReceiveSome(ring_.FreeSpace(), 0);
    if (Pending()) return;
    if (n == 0) {
      // The recorder has sent the whole recording.
      stream_ended_ = true;
      return;
    }
    if (n < 0) return;
    switch (ring_.Cut(size_t(n), v2_ ? RecordLayout::kV2 : RecordLayout::kV1, hooks)) {
      case RecordRing::CutResult::kOk: break;
      case RecordRing::CutResult::kStopped: return;
      case RecordRing::CutResult::kBroken:
        Report("the recording stream of camera " + std::to_string(setup_.camera + 1) + " is broken");
        return;
    }
  }
}

// ---- remote-decode thread ----

bool RemoteFilePlayer::DecodeWait(int ms) {
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return decode_stop_.load(); });
  return !decode_stop_.load();
}

void RemoteFilePlayer::DecodeLoop(uint64_t generation) {
  bool end_told = false;
  while (!decode_stop_.load()) {
    const int state = state_.load();
    if (state != kPlaying) {
      DecodeWait(kIdleMs);
      continue;
    }
    if (ring_.Queued() == 0) {
      if (stream_ended_.load() && !end_told) {
        // Once per stream end, after its last picture.
        end_told = true;
        ShowHeldPictures();
        if (setup_.ended && generation_.load() == generation) setup_.ended(setup_.pane, setup_.camera, generation);
      }
      DecodeWait(kIdleMs);
      continue;
    }
    DecodeRecord(ring_.ReadRecord());
    ring_.Consume();
  }
}

void RemoteFilePlayer::DecodeRecord(std::span<const uint8_t> record) {
  const DvrRecordHeader h = DvrRecordHeader::Decode(record.data(), v2_);
  const auto payload = record.subspan(h.headerSize());
  if (v2_) {
    // Files hold their video as type 0; a type-2 record (a live sub stream) is not this stream.
    if (h.type() == RECORD_VIDEO) DecodeVideo(h, payload);
    else if (h.type() == RECORD_AUDIO) PlayAudio(payload);
    return;
  }
  if (h.isAudio()) PlayAudio(payload);
  else DecodeVideo(h, payload);
}

void RemoteFilePlayer::PlayAudio(std::span<const uint8_t> payload) {
  audio_seen_ = true;
  if (setup_.sound && setup_.display && setup_.display->audio_pane.load() == setup_.pane)
    setup_.sound->PlayBlocks(payload, 1);  // one DvrAudioBlock per file record
}

int RemoteFilePlayer::FrameDelay(uint32_t t) {
  StreamPacingInput in;
  in.time = t;
  in.cif = cif_.load();
  if (audio_seen_.load() && setup_.sound && setup_.display && setup_.display->audio_pane.load() == setup_.pane &&
      state_.load() == kPlaying)
    in.audioQueued = setup_.sound->Ring().Queued();
  return PaceStreamFrame(in, last_time_);
}

void RemoteFilePlayer::DecodeVideo(const DvrRecordHeader& h, std::span<const uint8_t> payload) {
  const int delay = FrameDelay(h.time);
  last_delay_ = delay;
  last_date_ = h.dateTime;
  paced_ms_ += delay;
  if (!DecodeWait(delay)) return;
  if (!decoder_ && !decoder_failed_) {
    // Chosen once per playback from the head and the first picture, then used for every picture.
    std::optional<DvrFileHeader> head;
    {
      std::lock_guard lock(session_mutex_);
      head = head_;
    }
    if (!head) return;
    int width, height;
    {
      std::lock_guard lock(frame_mutex_);
      width = frame_width_;
      height = frame_height_;
    }
    const LiveDecoderPlan plan{ChooseFileDecoder(*head, payload), width, height};
    decoder_ = setup_.decoders(plan);
    if (decoder_) {
      decoder_plan_ = plan;
      decoder_tag_ = head->tag;
    } else {
      decoder_failed_ = true;
      Report("no decoder for this recording");
      return;
    }
  }
  if (!decoder_) return;
  {
    std::lock_guard lock(frame_mutex_);
    const DecodeResult decoded = decoder_->Decode(payload, frame_.data());
    if (decoded.refused != Refusal::kNone && !refusal_told_) {
      // What the decoder refuses of the recording (a tool, an H.264 profile no frame of ours holds)
      // is told once per playback, naming it; refused pictures are never shown.
      refusal_told_ = true;
      Report(RefusedPicturesText(decoded.refused));
    }
    if (!decoded.picture) return;
    overlay_.Update(h.dateTime);
    overlay_.Burn(frame_.data());
    has_picture_ = true;
  }
  ShowPicture(h.dateTime);
}

// The recorder has sent the whole recording and its last record has been shown: the pictures the
// decoder still holds back (an H.264 cutter's last frame, pictures kept to put B-pictures in order)
// follow, each paced as the last record was, with its time. The decoder is then empty for the
// next playback.
void RemoteFilePlayer::ShowHeldPictures() {
  if (!decoder_) return;
  for (;;) {
    {
      std::lock_guard lock(frame_mutex_);
      if (!decoder_->Drain(frame_.data()).picture) return;
      overlay_.Update(last_date_);
      overlay_.Burn(frame_.data());
      has_picture_ = true;
    }
    paced_ms_ += last_delay_;
    if (!DecodeWait(last_delay_)) return;
    ShowPicture(last_date_);
  }
}

void RemoteFilePlayer::ShowPicture(uint32_t date_time) {
  if (generation_.load() == session_generation_) {  // not a picture of a playback replaced meanwhile
    shown_date_ = date_time;
    shown_any_ = true;
  }
  if (!setup_.sink || (setup_.display && !setup_.display->Shows(setup_.pane))) return;
  PanePicture picture;
  {
    std::lock_guard lock(frame_mutex_);
    picture.width = frame_width_;
    picture.height = frame_height_;
  }
  picture.yuy2 = frame_.data();
  picture.caption = setup_.caption;
  picture.recording = copy_.Active();
  picture.date_time = date_time;
  setup_.sink->Present(setup_.pane, picture);
  ++pictures_shown_;
}

}  // namespace dvr

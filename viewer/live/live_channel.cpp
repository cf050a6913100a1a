#include "viewer/live/live_channel.h"

#include <pthread.h>

#include <cstdio>

#include "decoding/audio/sound_output.h"
#include "viewer/protocol/requests.h"

namespace dvr {

LiveChannel::LiveChannel(LiveChannelSetup setup)
    : setup_(std::move(setup)), clock_(setup_.clock ? *setup_.clock : SystemClock()) {
  if (!setup_.connect) setup_.connect = TcpStreamConnector();
  if (!setup_.decoders) setup_.decoders = ViewerLiveDecoders();
  if (setup_.record) {
    recorder_ = std::make_unique<LiveRecorder>(
        LiveRecorder::Place{setup_.record_disk, setup_.host, setup_.channel}, clock_,
        [this](const std::string& message) { Report(message); });
  }
}

LiveChannel::~LiveChannel() { Stop(); }

void LiveChannel::Report(const std::string& message) {
  if (setup_.report) setup_.report(setup_.pane, message);
}

std::vector<int64_t> LiveChannel::ConnectAttempts() const {
  std::lock_guard lock(attempts_mutex_);
  return attempts_;
}

bool LiveChannel::Open() {
  if (stop_.load() || receive_thread_.joinable()) return false;
  receive_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "live-receive");
    if (!Connect()) {
      {
        std::lock_guard lock(conn_mutex_);
        conn_.reset();
      }
      SetOpenState(OpenState::kFailed);
      if (!stop_.load() && setup_.open_failed) setup_.open_failed(setup_.pane);
      return;
    }
    SetOpenState(OpenState::kOpen);
    ReceiveLoop();
  });
  return true;
}

void LiveChannel::SetOpenState(OpenState state) {
  {
    std::lock_guard lock(open_mutex_);
    open_state_ = state;
  }
  open_changed_.notify_all();
}

bool LiveChannel::WaitOpen(int timeout_ms) {
  std::unique_lock lock(open_mutex_);
  open_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [this] { return open_state_ != OpenState::kConnecting; });
  return open_state_ == OpenState::kOpen;
}

bool LiveChannel::Connect() {
  {
    std::lock_guard lock(attempts_mutex_);
    attempts_.push_back(clock_.NowMs());
  }
  auto conn = setup_.connect(setup_.host, setup_.stream_port);
  if (!conn) return false;
  StreamConnection* c = conn.get();
  {
    // From here Stop can wake a connection still waiting for its head.
    std::lock_guard lock(conn_mutex_);
    if (stop_.load()) return false;
    conn_ = std::move(conn);
  }
  StreamRequest request;
  request.channel = uint16_t(setup_.channel);
  if (!c->SendAll(request.Encode())) return false;
  uint8_t head[kDvrFileHeaderSize];
  if (!c->ReceiveExact(head, setup_.head_timeout_ms)) return false;
  DvrFileHeader h = DvrFileHeader::Decode(head);
  if (!IsUsablePictureSize(h.width, h.height)) {
    Report("the recorder sent a stream of picture size " + std::to_string(h.width) + " x " +
           std::to_string(h.height));
    return false;
  }
  if (stop_.load()) return false;
  return ReadStreamHeader(h);
}

bool LiveChannel::ReadStreamHeader(const DvrFileHeader& head) {
  head_ = head;
  layout_ = head.isV2() ? RecordLayout::kV2 : RecordLayout::kV1;
  width_ = int(head.width);
  height_ = int(head.height);
  stream_id_ = head.streamId;
  two_stream_ = head.isV2();

  // No decode thread runs here: the old one was joined before this head was read.
  // A decoder of the same kind and size is kept across heads (opening an XviD decoder makes
  // xvidcore allocate and read a layer header); a changed head gets new decoders.
  const LiveDecoderChoice choice = ChooseLiveDecoders(head);
  auto make = [&](std::unique_ptr<LiveVideoDecoder>& decoder, const std::optional<LiveDecoderPlan>& was,
                  const std::optional<LiveDecoderPlan>& want) {
    if (!want) {
      decoder.reset();
      return;
    }
    if (decoder && was == want) return;
    decoder.reset();
    decoder = setup_.decoders(*want);
    if (!decoder) Report("no decoder for this stream");
  };
  const bool had = sub_decoder_ || main_decoder_;
  make(sub_decoder_, had ? std::optional(choice_.sub) : std::nullopt, choice.sub);
  make(main_decoder_, had ? choice_.main : std::nullopt, choice.main);
  choice_ = choice;
  sub_shown_ = true;
  main_shown_ = false;
  pending_switch_ = 0;

  if (recorder_) recorder_->Start(head);
  overlay_.LayOut(int(head.width), int(head.height));
  // Slots and the picture buffer fit this stream; both grow for the main stream when it is shown.
  ring_.Reset(RecordRing::SlotBytesFor(int(head.width), int(head.height)));
  SizeFrame(int(head.width), int(head.height));
  run_state_ = 2;
  connected_ = true;
  decode_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "live-decode");
    DecodeLoop();
  });
  return true;
}

void LiveChannel::Disconnect() {
  connected_ = false;
  {
    std::lock_guard lock(conn_mutex_);
    if (conn_) conn_->Shutdown();
    conn_.reset();
  }
  if (recorder_) recorder_->Close();
  // The decode thread shows what is still queued, then ends.
  run_state_ = 1;
  if (decode_thread_.joinable()) decode_thread_.join();
  ring_.Reset();
}

void LiveChannel::ReceiveLoop() {
  for (;;) {
    StepResult r = ReceiveStep();
    if (r == StepResult::kMore) continue;
    if (r == StepResult::kStop || stop_.load()) break;
    std::printf("xxxxxxxxxxx return %d \n", setup_.channel);
    std::fflush(stdout);
    Disconnect();
    // The last queued picture has been shown: the pane now says the stream is down.
    if (setup_.sink) setup_.sink->StreamDown(setup_.pane, setup_.display_name);
    // Reconnect every 80 ms until the recorder accepts again or the channel stops.
    for (;;) {
      clock_.SleepMs(kReconnectMs);
      if (stop_.load()) return;
      if (Connect()) break;
      std::lock_guard lock(conn_mutex_);
      conn_.reset();
    }
  }
}

LiveChannel::StepResult LiveChannel::ReceiveStep() {
  if (ring_.Queued() >= RecordRing::kSlotCount) {
    clock_.SleepMs(kIdleMs);
    return stop_.load() ? StepResult::kStop : StepResult::kMore;
  }
  if (stop_.load() || !connected_.load()) return StepResult::kStop;
  // Only this thread replaces conn_; Stop only shuts it down.
  StreamConnection* c = conn_.get();
  long n = c->ReceiveSome(ring_.FreeSpace());
  if (n <= 0) return StepResult::kBroken;
  const RecordRing::CutHooks hooks{
      [this](std::span<const uint8_t> record) {
        if (recorder_) recorder_->Write(record);
      },
      [this] {
        if (stop_.load() || !connected_.load()) return false;
        clock_.SleepMs(kIdleMs);
        return true;
      }};
  switch (ring_.Cut(size_t(n), layout_, hooks)) {
    case RecordRing::CutResult::kOk:
      return StepResult::kMore;
    case RecordRing::CutResult::kStopped:
      return StepResult::kStop;
    case RecordRing::CutResult::kBroken:
      break;
  }
  Report("the stream of channel " + std::to_string(setup_.channel) + " is broken; reconnecting");
  return StepResult::kBroken;
}

void LiveChannel::DecodeLoop() {
  const bool dual = two_stream_.load();
  for (;;) {
    const int state = run_state_.load();
    if (state == 0) return;
    if (state == 1 && ring_.Queued() == 0) break;
    if (!(dual ? DecodeDualStep() : DecodeStep())) return;
  }
  ShowHeldPictures();
}

// The stream broke and its queued records have been shown: the pictures the shown stream's decoder
// still holds back (an H.264 cutter's last frame, pictures kept to put B-pictures in order) follow
// them, unpaced like every two-stream picture, before the pane turns blank. The decoder, kept for
// the next connection's stream, is then empty: nothing of this stream shows after the reconnect.
void LiveChannel::ShowHeldPictures() {
  const bool main = main_shown_.load() && choice_.main;
  LiveVideoDecoder* decoder = main ? main_decoder_.get() : sub_decoder_.get();
  if (!decoder) return;
  const int width = main ? choice_.main->width : int(head_.width);
  const int height = main ? choice_.main->height : int(head_.height);
  for (;;) {
    SizeFrame(width, height);
    if (run_state_.load() == 0 || !decoder->Drain(frame_.data())) return;
    if (!main) overlay_.Update(last_date_time_);
    Show(width, height, last_date_time_, main);
  }
}

bool LiveChannel::RecordWaiting() {
  if (run_state_.load() == 0) return false;
  if (ring_.Queued() > 0) return true;
  clock_.SleepMs(kIdleMs);
  return false;
}

void LiveChannel::PlayAudio(std::span<const uint8_t> payload) {
  audio_seen_ = true;
  if (setup_.sound && setup_.display && setup_.display->audio_pane.load() == setup_.pane) {
    setup_.sound->PlayBlocks(payload, kLiveAudioBlocks);
  }
}

void LiveChannel::Show(int width, int height, uint32_t date_time, bool main_stream) {
  if (!drawing_enabled_.load() || !setup_.sink) return;
  if (setup_.display && !setup_.display->Shows(setup_.pane)) return;
  if (!main_stream) overlay_.Burn(frame_.data());
  if (setup_.snapshot && snapshot_requested_.exchange(false)) setup_.snapshot(setup_.pane, frame_.data(), width, height);
  // "REC" only while a file is being written (not while the folder cannot be made, say).
  const bool recording = recorder_ && recorder_->Writing();
  PanePicture picture{frame_.data(), width, height, setup_.display_name, recording, date_time, main_stream};
  // The sink may keep frame_ and hand another buffer back; SizeFrame fits it before the next picture.
  setup_.sink->PresentFrame(setup_.pane, picture, frame_);
  ++pictures_shown_;
}

void LiveChannel::SizeFrame(int width, int height) {
  const size_t bytes = size_t(width) * size_t(height) * 2;
  if (frame_.size() == bytes) return;
  const size_t had = frame_.size();
  frame_.resize(bytes);
  // Black (luma 16, chroma 128) where no picture has been yet; decoders write whole pictures.
  for (size_t i = had & ~size_t(1); i + 1 < bytes; i += 2) {
    frame_[i] = 16;
    frame_[i + 1] = 128;
  }
}

void LiveChannel::DecodeSub(const DvrRecordHeader& h, std::span<const uint8_t> payload) {
  if (!sub_decoder_) return;
  last_date_time_ = h.dateTime;
  SizeFrame(int(head_.width), int(head_.height));
  if (!sub_decoder_->Decode(payload, frame_.data())) return;
  overlay_.Update(h.dateTime);
  if (sub_shown_.load()) Show(int(head_.width), int(head_.height), h.dateTime, false);
}

void LiveChannel::DecodeMain(const DvrRecordHeader& h, std::span<const uint8_t> payload) {
  if (!main_decoder_) return;
  last_date_time_ = h.dateTime;
  SizeFrame(choice_.main->width, choice_.main->height);
  if (!main_decoder_->Decode(payload, frame_.data())) return;
  Show(choice_.main->width, choice_.main->height, h.dateTime, true);
}

bool LiveChannel::DecodeDualStep() {
  if (!RecordWaiting()) return run_state_.load() != 0;
  auto record = ring_.ReadRecord();
  DvrRecordHeader h = DvrRecordHeader::Decode(record.data(), true);
  auto payload = record.subspan(kDvrRecordHeaderV2Size);
  switch (h.type()) {
    case RECORD_SUB_VIDEO:
      if (!sub_shown_.load() && pending_switch_.load() == 2 && h.isKey()) {
        pending_switch_ = 0;
        main_shown_ = false;
        sub_shown_ = true;
      }
      if (sub_shown_.load()) DecodeSub(h, payload);
      break;
    case RECORD_VIDEO:
      if (!main_shown_.load() && pending_switch_.load() == 1 && h.isKey()) {
        pending_switch_ = 0;
        main_shown_ = true;
        sub_shown_ = false;
      }
      if (main_shown_.load()) DecodeMain(h, payload);
      break;
    case RECORD_AUDIO:
      PlayAudio(payload);
      break;
    default:
      break;
  }
  ring_.Consume();
  ++records_consumed_;
  return true;
}

bool LiveChannel::DecodeStep() {
  if (!RecordWaiting()) return run_state_.load() != 0;
  auto record = ring_.ReadRecord();
  DvrRecordHeader h = DvrRecordHeader::Decode(record.data(), false);
  auto payload = record.subspan(kDvrRecordHeaderV1Size);
  if (h.isAudio()) {
    PlayAudio(payload);
  } else {
    int delay = pacer_.FrameDelay(h.time, ring_.Queued());
    clock_.SleepMs(delay);
    DecodeSub(h, payload);
  }
  ring_.Consume();
  ++records_consumed_;
  return true;
}

void LiveChannel::SwitchStream(bool to_main, bool tell_recorder) {
  if (!two_stream_.load()) return;
  pending_switch_ = to_main ? 1 : 2;
  if (tell_recorder && setup_.send_stream_switch) setup_.send_stream_switch(stream_id_.load(), to_main);
}

void LiveChannel::Stop() {
  if (stopped_.exchange(true)) return;
  stop_ = true;
  connected_ = false;
  run_state_ = 0;
  {
    std::lock_guard lock(conn_mutex_);
    if (conn_) conn_->Shutdown();
  }
  if (receive_thread_.joinable()) receive_thread_.join();
  run_state_ = 0;
  if (decode_thread_.joinable()) decode_thread_.join();
  if (recorder_) recorder_->Close();
  {
    std::lock_guard lock(conn_mutex_);
    conn_.reset();
  }
  if (setup_.sink) setup_.sink->ChannelStopped(setup_.pane);
}

}  // namespace dvr

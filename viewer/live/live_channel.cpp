#include "viewer/live/live_channel.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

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
        [this](const ChannelNotice& notice) {
          if (setup_.report) setup_.report(setup_.pane, notice);
        });
  }
}

LiveChannel::~LiveChannel() { Stop(); }

void LiveChannel::Report(ChannelCondition condition, const std::string& text) {
  if (condition != ChannelCondition::kNoDecoder) raised_ |= 1u << int(condition);
  if (setup_.report) setup_.report(setup_.pane, ChannelNotice{condition, false, text});
}

void LiveChannel::ClearWhenSteady() {
  if (raised_ == 0 || clock_.NowMs() - stream_began_ms_ < kSteadyMs) return;
  for (int c = 0; c < kChannelConditionCount; ++c) {
    if (!(raised_ & (1u << c))) continue;
    if (setup_.report)
      setup_.report(setup_.pane, ChannelNotice{ChannelCondition(c), true, "the stream of channel " +
                                                                           std::to_string(setup_.channel) + " runs again"});
  }
  raised_ = 0;
}

void LiveChannel::NoteProgress() { last_progress_ = std::chrono::steady_clock::now(); }

namespace {
int LeftMs(std::chrono::steady_clock::time_point since, int timeout_ms) {
  const auto quiet = std::chrono::steady_clock::now() - since;
  const auto left = timeout_ms - std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count();
  return left > 0 ? int(left) : 0;
}
}  // namespace

int LiveChannel::SilenceLeftMs() const { return LeftMs(last_progress_, setup_.silence_timeout_ms); }

int LiveChannel::PictureSilenceLeftMs() const { return LeftMs(last_picture_, setup_.silence_timeout_ms); }

std::vector<int64_t> LiveChannel::ConnectAttempts() const {
  std::lock_guard lock(attempts_mutex_);
  if (attempts_.size() < kAttemptsKept) return attempts_;
  // The ring's oldest entry is the one the next attempt overwrites.
  const size_t next = size_t(attempt_count_ % kAttemptsKept);
  std::vector<int64_t> ordered(attempts_.begin() + ptrdiff_t(next), attempts_.end());
  ordered.insert(ordered.end(), attempts_.begin(), attempts_.begin() + ptrdiff_t(next));
  return ordered;
}

uint64_t LiveChannel::ConnectAttemptCount() const {
  std::lock_guard lock(attempts_mutex_);
  return attempt_count_;
}

bool LiveChannel::Open() {
  if (stop_.load() || connect_thread_.joinable()) return false;
  connect_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "live-connect");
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
    RunStreams();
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
    // A recorder that is down is tried 12.5 times a second for as long as it stays down: only
    // the latest attempts are kept.
    std::lock_guard lock(attempts_mutex_);
    if (attempts_.size() < kAttemptsKept) {
      attempts_.push_back(clock_.NowMs());
    } else {
      attempts_[size_t(attempt_count_ % kAttemptsKept)] = clock_.NowMs();
    }
    ++attempt_count_;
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
  if (!IsAcceptablePictureSize(h.width, h.height)) {
    Report(ChannelCondition::kBadHead, "the recorder sent a stream of picture size " + std::to_string(h.width) +
                                           " x " + std::to_string(h.height));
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
  // A new stream starts on its sub stream. Reset before the channel says it has two streams: a
  // pane enlarged from then on (while the decoders are still being made) keeps its switch.
  sub_shown_ = true;
  main_shown_ = false;
  pending_switch_ = 0;
  DropMainDecoders();
  stream_id_ = head.streamId;
  two_stream_ = head.isV2();

  // The pump does not play the stream here: it was taken back before this head was read.
  // The decoder of the stream shown first (the sub stream) is kept across heads of the same kind
  // and size (opening an XviD decoder makes xvidcore allocate and read a layer header); a changed
  // head gets a new one. A two-stream channel's main-stream decoder is opened only when its pane
  // is enlarged, and closed when the pane shrinks back or the stream ends.
  const LiveDecoderChoice choice = ChooseLiveDecoders(head);
  if (!sub_decoder_ || choice_.sub != choice.sub) {
    sub_decoder_.reset();
    sub_decoder_ = setup_.decoders(choice.sub);
    if (!sub_decoder_) Report(ChannelCondition::kNoDecoder, "no decoder for this stream");
  }
  choice_ = choice;
  refusal_told_ = false;

  if (recorder_) recorder_->Start(head);
  overlay_.LayOut(int(head.width), int(head.height));
  // Slots and the picture buffer fit this stream; both grow for the main stream when it is shown.
  ring_.Reset(RecordRing::SlotBytesFor(int(head.width), int(head.height)));
  ring_bytes_ = ring_.Capacity();
  SizeFrame(int(head.width), int(head.height));
  due_set_ = false;
  last_due_set_ = false;
  {
    std::lock_guard lock(stream_mutex_);
    stream_ended_ = false;
  }
  run_state_ = 2;
  connected_ = true;
  stream_began_ms_ = clock_.NowMs();
  NoteProgress();
  last_picture_ = last_progress_;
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
  ring_.Reset();
}

void LiveChannel::RunStreams() {
  for (;;) {
    // The pump plays the stream until it ends (or the channel stops).
    // Weighed by the picture shown normally (a two-stream channel's sub stream).
    std::shared_ptr<LivePump> pump = LivePump::Attach(this, LivePump::Weight(int(head_.width), int(head_.height)));
    {
      // Meanwhile this thread opens and closes the main stream's decoder as the pane is enlarged
      // and shrinks back.
      std::unique_lock lock(stream_mutex_);
      for (;;) {
        stream_changed_.wait(lock, [this] { return stream_ended_ || stop_.load() || MainWorkWaiting(); });
        if (stream_ended_ || stop_.load()) break;
        ServeMainDecoder(lock);
      }
    }
    pump->Detach(this);
    pump.reset();
    DropMainDecoders();
    if (stop_.load()) return;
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

void LiveChannel::PumpReceive() {
  if (run_state_.load() == 2) {
    const StepResult r = ReceiveReady();
    ring_bytes_ = ring_.Capacity();
    if (r == StepResult::kStop) return;
    if (r == StepResult::kBroken) {
      // Nothing more is read; what is queued is still shown, then the channel's thread reconnects.
      connected_ = false;
      {
        std::lock_guard lock(conn_mutex_);
        if (conn_) conn_->Shutdown();
      }
      if (recorder_) recorder_->Close();
      run_state_ = 1;
    }
  }
}

void LiveChannel::PumpStep() {
  if (run_state_.load() == 0) return;
  ShowDue();
  if (run_state_.load() == 1 && ring_.Queued() == 0) {
    ShowHeldPictures();
    // Not stepped again until the next stream's head.
    run_state_ = 0;
    EndStream();
  }
}

void LiveChannel::PumpTickDone() {
  if (!std::exchange(presented_in_tick_, false)) return;
  setup_.sink->FlushPresented();
}

void LiveChannel::EndStream() {
  {
    std::lock_guard lock(stream_mutex_);
    stream_ended_ = true;
  }
  stream_changed_.notify_all();
}

LiveChannel::StepResult LiveChannel::ReceiveReady() {
  if (stop_.load() || !connected_.load()) return StepResult::kStop;
  // Only the channel's thread replaces conn_, and not while the pump plays the stream.
  StreamConnection* c = conn_.get();
  const RecordRing::CutHooks hooks{[this](std::span<const uint8_t> record) {
                                     NoteProgress();
                                     if (recorder_) recorder_->Write(record);
                                   },
                                   nullptr};
  // Every slot filled at most once a tick: the bound keeps one stream from holding the thread.
  for (int i = 0; i <= RecordRing::kSlotCount; ++i) {
    if (ring_.Queued() >= RecordRing::kSlotCount) {
      // Held back by the decoding, not by the recorder.
      NoteProgress();
      return StepResult::kMore;
    }
    auto room = ring_.FreeSpace();
    long n = 0;
    if (!room.empty()) {
      n = c->ReceiveReady(room);
      if (n == StreamConnection::kNothingWaiting) break;
      if (n <= 0) {
        if (!stop_.load())
          Report(ChannelCondition::kStreamDown,
                 "the recorder closed the stream of channel " + std::to_string(setup_.channel) + "; reconnecting");
        return StepResult::kBroken;
      }
    }
    // A remainder that waited for a free slot moves on with Cut(0).
    if (ring_.Cut(size_t(n), layout_, hooks) != RecordRing::CutResult::kOk) {
      Report(ChannelCondition::kStreamBroken,
             "the stream of channel " + std::to_string(setup_.channel) + " is broken; reconnecting");
      return StepResult::kBroken;
    }
    // The socket is empty now: what comes next is read at the next tick, without a receive that
    // would only find nothing.
    if (!room.empty() && size_t(n) < room.size() && c->ShortReceiveTakesAll()) break;
  }
  if (SilenceLeftMs() == 0) {
    // Connected but silent (or a record trickling in too slowly): a frozen picture would look live.
    Report(ChannelCondition::kStreamDown, "no pictures from channel " + std::to_string(setup_.channel) + " for " +
                                              std::to_string(setup_.silence_timeout_ms / 1000) + " s; reconnecting");
    return StepResult::kBroken;
  }
  if (PictureSilenceLeftMs() == 0) {
    // Records come but none gives a picture (misframed bytes cut into records, empty records, a
    // stream no decoder reads): the last picture would stay frozen and look live as well.
    Report(ChannelCondition::kStreamDown, "no picture could be decoded from channel " +
                                              std::to_string(setup_.channel) + " for " +
                                              std::to_string(setup_.silence_timeout_ms / 1000) + " s; reconnecting");
    return StepResult::kBroken;
  }
  ClearWhenSteady();
  return StepResult::kMore;
}

void LiveChannel::ShowDue() {
  const bool dual = two_stream_.load();
  while (run_state_.load() != 0 && ring_.Queued() > 0) {
    if (!dual) {
      const DvrRecordHeader h = DvrRecordHeader::Decode(ring_.ReadRecord().data(), false);
      if (!h.isAudio()) {
        // A single-stream picture waits the pacing delay from the time the one before it was due
        // (from now when that is more than a tick ago: the stream or the decoding fell behind).
        if (!due_set_) {
          const int64_t now = clock_.NowMs();
          const bool on_time = last_due_set_ && now - last_due_ms_ <= LivePump::kTickMs;
          due_ms_ = clock_.WaitEndMs(on_time ? last_due_ms_ : now, pacer_.FrameDelay(h.time, ring_.Queued()));
          due_set_ = true;
        }
        // Shown at the tick nearest its time.
        if (due_ms_ - clock_.NowMs() > LivePump::kTickMs / 2) return;
        due_set_ = false;
        last_due_ms_ = due_ms_;
        last_due_set_ = true;
      }
    }
    if (!ConsumeRecord()) return;
  }
}

// The stream broke and its queued records have been shown: the pictures the shown stream's decoder
// still holds back (an H.264 cutter's last frame, pictures kept to put B-pictures in order) follow
// them, unpaced like every two-stream picture, before the pane turns blank. The decoder, kept for
// the next connection's stream, is then empty: nothing of this stream shows after the reconnect.
void LiveChannel::ShowHeldPictures() {
  const bool main = main_shown_.load() && choice_.main;
  VideoDecoder* decoder = main ? main_decoder_.get() : sub_decoder_.get();
  if (!decoder) return;
  const int width = main ? choice_.main->width : int(head_.width);
  const int height = main ? choice_.main->height : int(head_.height);
  for (;;) {
    SizeFrame(width, height);
    if (run_state_.load() == 0 || !decoder->Drain(frame_.data()).picture) return;
    if (!main) overlay_.Update(last_date_time_);
    Show(width, height, last_date_time_, main);
  }
}

void LiveChannel::PlayAudio(std::span<const uint8_t> payload) {
  audio_seen_ = true;
  if (setup_.sound && setup_.display && setup_.display->audio_pane.load() == setup_.pane) {
    setup_.sound->PlayBlocks(payload, kLiveAudioBlocks);
  }
}

void LiveChannel::Show(int width, int height, uint32_t date_time, bool main_stream) {
  // A picture came, whether or not the pane shows it now.
  last_picture_ = std::chrono::steady_clock::now();
  if (!drawing_enabled_.load() || !setup_.sink) return;
  if (setup_.display && !setup_.display->Shows(setup_.pane)) return;
  if (!main_stream) overlay_.Burn(frame_.data());
  if (setup_.snapshot && snapshot_requested_.exchange(false)) setup_.snapshot(setup_.pane, frame_.data(), width, height);
  // "REC" only while a file is being written (not while the folder cannot be made, say).
  const bool recording = recorder_ && recorder_->Writing();
  // Batched: the window is asked to repaint once the pump has stepped all its streams.
  PanePicture picture{frame_.data(), width, height, setup_.display_name, recording, date_time, main_stream, true};
  presented_in_tick_ = true;
  // The sink may keep frame_ and hand another buffer back; SizeFrame fits it before the next picture.
  setup_.sink->PresentFrame(setup_.pane, picture, frame_);
  ++pictures_shown_;
}

void LiveChannel::SizeFrame(int width, int height) {
  const size_t bytes = size_t(width) * size_t(height) * 2;
  if (frame_.capacity() > 2 * bytes) {
    // A main-stream picture's buffer (ours, or one the sink handed back) shrinks to the sub
    // stream's: a pane not enlarged keeps no main-sized buffers.
    std::vector<uint8_t>().swap(frame_);
  }
  frame_bytes_ = std::max(frame_.capacity(), bytes);
  if (frame_.size() == bytes) return;
  const size_t had = frame_.size();
  frame_.resize(bytes);
  // Black (luma 16, chroma 128) where no picture has been yet; decoders write whole pictures.
  for (size_t i = had & ~size_t(1); i + 1 < bytes; i += 2) {
    frame_[i] = 16;
    frame_[i + 1] = 128;
  }
}

// What the decoder refuses of a stream (a tool, an H.264 profile of pictures no frame of ours
// holds, a stream without its headers) is told once per stream head, naming it, under the
// condition of a stream without a decoder; refused pictures are never shown.
bool LiveChannel::Decoded(const DecodeResult& result) {
  if (result.refused != Refusal::kNone && !refusal_told_) {
    refusal_told_ = true;
    Report(ChannelCondition::kNoDecoder, RefusedPicturesText(result.refused));
  }
  return result.picture;
}

void LiveChannel::DecodeSub(const DvrRecordHeader& h, std::span<const uint8_t> payload) {
  if (!sub_decoder_) return;
  last_date_time_ = h.dateTime;
  SizeFrame(int(head_.width), int(head_.height));
  if (!Decoded(sub_decoder_->Decode(payload, frame_.data()))) return;
  overlay_.Update(h.dateTime);
  if (sub_shown_.load()) Show(int(head_.width), int(head_.height), h.dateTime, false);
}

void LiveChannel::DecodeMain(const DvrRecordHeader& h, std::span<const uint8_t> payload) {
  if (!main_decoder_) return;
  last_date_time_ = h.dateTime;
  SizeFrame(choice_.main->width, choice_.main->height);
  if (!Decoded(main_decoder_->Decode(payload, frame_.data()))) return;
  Show(choice_.main->width, choice_.main->height, h.dateTime, true);
}

bool LiveChannel::ConsumeRecord() {
  auto record = ring_.ReadRecord();
  if (two_stream_.load()) {
    DvrRecordHeader h = DvrRecordHeader::Decode(record.data(), true);
    auto payload = record.subspan(kDvrRecordHeaderV2Size);
    switch (h.type()) {
      case RECORD_SUB_VIDEO:
        if (!sub_shown_.load() && pending_switch_.load() == 2 && h.isKey()) {
          pending_switch_ = 0;
          main_shown_ = false;
          sub_shown_ = true;
          RetireMainDecoder();
        }
        if (sub_shown_.load()) DecodeSub(h, payload);
        break;
      case RECORD_VIDEO: {
        const bool switching = !main_shown_.load() && pending_switch_.load() == 1 && h.isKey();
        // The switch's key record waits in its slot until the main decoder is open.
        if ((switching || main_shown_.load()) && !TakeMainDecoder()) return false;
        if (switching) {
          pending_switch_ = 0;
          main_shown_ = true;
          sub_shown_ = false;
        }
        if (main_shown_.load()) DecodeMain(h, payload);
        break;
      }
      case RECORD_AUDIO:
        PlayAudio(payload);
        break;
      default:
        break;
    }
  } else {
    DvrRecordHeader h = DvrRecordHeader::Decode(record.data(), false);
    auto payload = record.subspan(kDvrRecordHeaderV1Size);
    if (h.isAudio()) {
      PlayAudio(payload);
    } else {
      DecodeSub(h, payload);
    }
  }
  ring_.Consume();
  ++records_consumed_;
  return true;
}

bool LiveChannel::TakeMainDecoder() {
  if (main_decoder_) return true;
  std::lock_guard lock(stream_mutex_);
  if (main_opened_) {
    main_decoder_ = std::move(main_opened_);
    main_in_use_ = true;
    return true;
  }
  // A main stream no decoder opens for shows no picture, as a refused one does (reported once).
  if (main_failed_) return true;
  if (!main_wanted_) {
    main_wanted_ = true;
    stream_changed_.notify_all();
  }
  return false;
}

void LiveChannel::RetireMainDecoder() {
  {
    std::lock_guard lock(stream_mutex_);
    main_in_use_ = false;
    main_failed_ = false;
    if (main_decoder_) main_retired_ = std::move(main_decoder_);
  }
  stream_changed_.notify_all();
  SizeFrame(int(head_.width), int(head_.height));
  ring_.ShrinkSlots(RecordRing::SlotBytesFor(int(head_.width), int(head_.height)));
}

bool LiveChannel::MainWorkWaiting() const {
  return main_retired_ || (!main_wanted_ && main_opened_) ||
         (main_wanted_ && !main_opened_ && !main_in_use_ && !main_failed_);
}

void LiveChannel::ServeMainDecoder(std::unique_lock<std::mutex>& lock) {
  auto close = [&](std::unique_ptr<VideoDecoder> decoder) {
    lock.unlock();
    decoder.reset();
    --main_decoders_;
    lock.lock();
  };
  if (main_retired_) {
    // Enlarged again before it was closed: the same decoder serves.
    if (main_wanted_ && !main_opened_ && !main_in_use_) {
      main_opened_ = std::move(main_retired_);
    } else {
      close(std::move(main_retired_));
    }
  }
  if (!main_wanted_ && main_opened_) close(std::move(main_opened_));
  if (main_wanted_ && !main_opened_ && !main_in_use_ && !main_failed_ && !main_retired_) {
    const std::optional<LiveDecoderPlan> plan = choice_.main;  // this thread's, set with the head
    lock.unlock();
    std::unique_ptr<VideoDecoder> decoder = plan ? setup_.decoders(*plan) : nullptr;
    if (decoder) ++main_decoders_;
    else Report(ChannelCondition::kNoDecoder, "no decoder for this stream");
    lock.lock();
    if (decoder) main_opened_ = std::move(decoder);
    else main_failed_ = true;
  }
}

void LiveChannel::DropMainDecoders() {
  std::unique_ptr<VideoDecoder> opened, retired;
  {
    std::lock_guard lock(stream_mutex_);
    opened = std::move(main_opened_);
    retired = std::move(main_retired_);
    main_wanted_ = false;
    main_in_use_ = false;
    main_failed_ = false;
  }
  const int count = int(bool(opened)) + int(bool(retired)) + int(bool(main_decoder_));
  opened.reset();
  retired.reset();
  main_decoder_.reset();
  main_decoders_ -= count;
}

void LiveChannel::SwitchStream(bool to_main, bool tell_recorder) {
  if (!two_stream_.load()) return;
  pending_switch_ = to_main ? 1 : 2;
  {
    // The main decoder opens on the channel's thread while the recorder switches; going back, it
    // closes once the sub stream shows again.
    std::lock_guard lock(stream_mutex_);
    main_wanted_ = to_main;
    if (to_main) main_failed_ = false;
  }
  stream_changed_.notify_all();
  if (tell_recorder && setup_.send_stream_switch) setup_.send_stream_switch(stream_id_.load(), to_main);
}

void LiveChannel::RequestStop() {
  {
    std::lock_guard lock(stream_mutex_);
    stop_ = true;
  }
  stream_changed_.notify_all();
  connected_ = false;
  run_state_ = 0;
  std::lock_guard lock(conn_mutex_);
  if (conn_) conn_->Shutdown();
}

void LiveChannel::Stop() {
  RequestStop();
  if (stopped_.exchange(true)) return;
  // The channel's thread takes the stream from the pump before it ends.
  if (connect_thread_.joinable()) connect_thread_.join();
  if (recorder_) recorder_->Close();
  {
    std::lock_guard lock(conn_mutex_);
    conn_.reset();
  }
  if (setup_.sink) setup_.sink->ChannelStopped(setup_.pane);
}

}  // namespace dvr

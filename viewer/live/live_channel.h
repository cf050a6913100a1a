// One camera of one recorder shown in one pane: the whole life of a live stream below the
// windows.
//
// Threads: the user-interface thread opens, switches and stops the channel (RequestStop) and never
// waits on the network or a join. The channel's own thread ("live-connect") connects to the stream port, reads the
// 28-byte head, chooses the decoders and hands the playing stream to a shared pump thread
// (LivePump, "live-pump"); it waits until the stream ends and then reconnects every 80 ms. At
// each tick the pump takes what the connection holds, cuts it into records in the RecordRing
// (writing them to the recording file as they are cut), notices a stream that broke, or brings no
// record or no decodable picture for a while (silence_timeout_ms), and decodes the queued records that are due: it
// burns the time into sub-stream pictures, hands pictures to the pane's PaneSink and the audio
// pane's sound to the SoundOutput. A broken stream first shows what is queued and what its
// decoder still holds back; only then does the channel's thread take it back from the pump and
// empty the ring, so decoders are never replaced while they are used. RequestStop wakes the
// channel's thread, which takes the stream from the pump; Stop (the destructor, on the thread the
// window hands the channel to) joins it and closes the connection and the recording once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "recording/dvr_format.h"
#include "viewer/live/channel_notice.h"
#include "playback/pacing.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
#include "viewer/live/live_pump.h"
#include "viewer/live/live_recorder.h"
#include "viewer/live/pane_sink.h"
#include "viewer/live/record_ring.h"
#include "viewer/live/stream_connection.h"
#include "viewer/live/time_overlay.h"

namespace dvr {

class SoundOutput;

struct LiveChannelSetup {
  int pane = 0;
  std::string host;
  uint16_t stream_port = 9001;  // the recorder's control port + 1
  int channel = 1;              // 1-based
  std::string display_name;     // the camera item's text after "--"
  bool record = false;          // record for the channel's whole life
  char record_disk = 'C';       // [RECORD] DISK

  PaneSink* sink = nullptr;                // where pictures go (required)
  LiveDisplayState* display = nullptr;     // audio pane, enlarged, selected pane (required)
  SoundOutput* sound = nullptr;            // null: no sound
  Clock* clock = nullptr;                  // null: the system clock
  StreamConnector connect;                 // empty: TCP
  LiveDecoderFactory decoders;             // empty: ViewerLiveDecoders()
  // Sends a StreamSwitchRequest on the recorder's control connection (to the main stream or back).
  std::function<bool(uint32_t stream_id, bool to_main)> send_stream_switch;
  // What the operator should hear of (a broken stream, a refused head, recording failures), each
  // report naming its condition; repeats of a condition are reported too, and a condition that
  // is over is reported cleared. Called on the channel's threads.
  std::function<void(int pane, const ChannelNotice& notice)> report;
  // The first connection failed (no connection, no head, an unusable head): the channel has ended
  // and shows nothing. Called on the channel's "live-connect" thread.
  std::function<void(int pane)> open_failed;
  // The whole 28-byte head must arrive within this time, however its bytes are spread.
  int head_timeout_ms = 5000;
  // A stream that brings no whole record for this long (real time, like the head's) counts as
  // down: the pane shows the blank picture with the caption and the channel reconnects. Far above
  // the slowest frame interval a recorder sends (400 ms), and long enough for the largest record
  // over a slow link.
  int silence_timeout_ms = 8000;
  // Writes a snapshot asked for with RequestSnapshot: called on the pump thread with the next
  // picture shown (time burnt in), between two decodes; it must not wait on the disk.
  std::function<void(int pane, const uint8_t* yuy2, int width, int height)> snapshot;
};

class LiveChannel final : private LivePump::Stream {
 public:
  static constexpr int kReconnectMs = 80;
  // Connection attempts whose times are kept (the count goes on).
  static constexpr size_t kAttemptsKept = 32;
  // A stream that has run this long (channel clock) after trouble has recovered: its conditions
  // are reported cleared.
  static constexpr int64_t kSteadyMs = 10000;

  explicit LiveChannel(LiveChannelSetup setup);
  ~LiveChannel() override;
  LiveChannel(const LiveChannel&) = delete;
  LiveChannel& operator=(const LiveChannel&) = delete;

  // Starts the channel's "live-connect" thread, which connects, sends the StreamRequest, reads the
  // head and hands the stream to the pump; the caller does not wait for any of it. False only when the
  // channel was opened or stopped before. When that first connection fails the channel ends and
  // `open_failed` is called (the caller frees the pane).
  bool Open();
  // Waits until the first connection is made (true) or has failed (false); for tests and tools.
  bool WaitOpen(int timeout_ms = 10000);
  // Ends the channel without waiting for it: no more pictures, reconnects or records start, and
  // a connect or a head read in progress is woken. Its thread ends on its own (after a decoder
  // open in progress, say); Stop or the destructor joins it. Any thread.
  void RequestStop();
  // Ends the channel and waits for its thread; the recording is closed and the sink told. Safe to
  // call twice.
  void Stop();

  // The pane is enlarged (to main) or goes back (to sub): only for two-stream channels. The
  // picture changes at the next key frame of the requested stream.
  // `tell_recorder` false: only the channel's wanted stream changes (the recorder keeps sending
  // what it sends; the picture changes when that stream's key frame comes).
  void SwitchStream(bool to_main, bool tell_recorder = true);
  void SetDrawingEnabled(bool on) { drawing_enabled_ = on; }
  // The next picture shown goes to `snapshot` as well (once).
  void RequestSnapshot() { snapshot_requested_ = true; }

  int Pane() const { return setup_.pane; }
  const std::string& Host() const { return setup_.host; }
  uint16_t StreamPort() const { return setup_.stream_port; }
  int Channel() const { return setup_.channel; }
  bool IsConnected() const { return connected_.load(); }
  bool IsTwoStream() const { return two_stream_.load(); }
  uint32_t StreamId() const { return stream_id_.load(); }
  int PictureWidth() const { return width_.load(); }
  int PictureHeight() const { return height_.load(); }
  bool AudioSeen() const { return audio_seen_.load(); }
  bool MainShown() const { return main_shown_.load(); }
  int Queued() const { return ring_.Queued(); }
  uint64_t PicturesShown() const { return pictures_shown_.load(); }
  // Main-stream decoders the channel holds (opened, in use or waiting to be closed): one only
  // while its pane is enlarged or about to be, else none.
  int MainDecoders() const { return main_decoders_.load(); }
  // Bytes of the channel's picture buffer and record slots.
  size_t BufferBytes() const { return frame_bytes_.load() + ring_bytes_.load(); }
  uint64_t RecordsConsumed() const { return records_consumed_.load(); }
  // Clock times (ms) of the last kAttemptsKept connection attempts, oldest first, and the count
  // of every attempt, the first one included.
  std::vector<int64_t> ConnectAttempts() const;
  uint64_t ConnectAttemptCount() const;
  // The live recording, null when the channel does not record.
  LiveRecorder* Recorder() { return recorder_.get(); }

 private:
  bool Connect();
  bool ReadStreamHeader(const DvrFileHeader& head);
  void Disconnect();
  // The channel's thread: lets the pump play each stream, reconnects when it ends.
  void RunStreams();
  // Pump thread, once a tick while the stream plays: takes what the connection holds.
  void PumpReceive() override;
  // Pump thread, after every stream of the thread received: decodes and shows what is due.
  void PumpStep() override;
  // Asks the sink for the repaint the tick's pictures wait for.
  void PumpTickDone() override;
  enum class StepResult { kMore, kBroken, kStop };
  // Takes what the connection holds, without waiting.
  StepResult ReceiveReady();
  // Decodes and shows the queued records that are due.
  void ShowDue();
  // The read slot's record, decoded (and shown) or played; then freed. False when it must wait
  // for the main stream's decoder, still opening.
  bool ConsumeRecord();
  void EndStream();
  // The picture of a decode, if one was written; a refusal is reported once per stream head.
  bool Decoded(const DecodeResult& result);
  void DecodeSub(const DvrRecordHeader& h, std::span<const uint8_t> payload);
  void DecodeMain(const DvrRecordHeader& h, std::span<const uint8_t> payload);
  void PlayAudio(std::span<const uint8_t> payload);
  void Show(int width, int height, uint32_t date_time, bool main_stream);
  void ShowHeldPictures();
  // Gives frame_ exactly width x height YUY2 pixels (pump thread, or while the pump does not play
  // the stream); a buffer far larger than that (a main-stream picture's) is given back.
  void SizeFrame(int width, int height);
  // Pump thread: the main stream's decoder, once the channel's thread has opened it; asks for it
  // when it is not there yet (false then: the record waits).
  bool TakeMainDecoder();
  // Pump thread: the main stream is no longer shown; its decoder goes back to the channel's
  // thread to be closed and the buffers shrink to the sub stream's.
  void RetireMainDecoder();
  // The channel's thread, while the stream plays: opens the main decoder that is asked for and
  // closes the ones given back (stream_mutex_ held by `lock`).
  void ServeMainDecoder(std::unique_lock<std::mutex>& lock);
  bool MainWorkWaiting() const;
  // While no pump plays the stream: every main decoder closed.
  void DropMainDecoders();
  void Report(ChannelCondition condition, const std::string& text);
  // Reports the stream's raised conditions cleared once the stream has run steadily.
  void ClearWhenSteady();
  // Real time (ms) left before the stream counts as silent.
  int SilenceLeftMs() const;
  // Real time (ms) left before a stream whose records bring no picture counts as silent too.
  int PictureSilenceLeftMs() const;
  void NoteProgress();

  LiveChannelSetup setup_;
  Clock& clock_;

  std::mutex conn_mutex_;  // guards conn_ against Stop's shutdown
  std::unique_ptr<StreamConnection> conn_;
  std::thread connect_thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int> run_state_{0};  // 2 running, 1 showing what is queued then ending, 0 stopped

  // The stream the pump plays: ended once it broke and what was queued has been shown.
  std::mutex stream_mutex_;
  std::condition_variable stream_changed_;
  bool stream_ended_ = false;
  // The main stream's decoder changes hands under stream_mutex_: the channel's thread opens it
  // (an XviD open clears megabytes: neither the window nor the pump waits for it) and leaves it in
  // main_opened_; the pump takes it into main_decoder_ when the switch completes and gives it back
  // through main_retired_ when the sub stream shows again.
  bool main_wanted_ = false;
  bool main_in_use_ = false;   // the pump holds main_decoder_
  bool main_failed_ = false;   // the open gave nothing: the main stream shows no picture
  std::unique_ptr<VideoDecoder> main_opened_;
  std::unique_ptr<VideoDecoder> main_retired_;
  std::atomic<int> main_decoders_{0};
  std::atomic<size_t> frame_bytes_{0};
  std::atomic<size_t> ring_bytes_{0};

  enum class OpenState { kConnecting, kOpen, kFailed };
  std::mutex open_mutex_;
  std::condition_variable open_changed_;
  OpenState open_state_ = OpenState::kConnecting;
  void SetOpenState(OpenState state);

  mutable std::mutex attempts_mutex_;
  std::vector<int64_t> attempts_;  // a ring of kAttemptsKept
  uint64_t attempt_count_ = 0;

  // Pump thread while the stream plays, the channel's thread otherwise: the stream conditions
  // raised since the stream last ran steadily, when the current stream began (channel clock), and
  // when it last brought a record or was held back by the channel itself (real time).
  uint32_t raised_ = 0;
  int64_t stream_began_ms_ = 0;
  std::chrono::steady_clock::time_point last_progress_;
  // When the stream last gave a picture (real time; the pump thread, or while none runs).
  std::chrono::steady_clock::time_point last_picture_;

  RecordRing ring_;

  // Stream state: written by the channel's thread while the pump does not play the stream.
  DvrFileHeader head_;
  RecordLayout layout_ = RecordLayout::kV1;
  LiveDecoderChoice choice_;
  std::unique_ptr<VideoDecoder> sub_decoder_;
  std::unique_ptr<VideoDecoder> main_decoder_;
  bool refusal_told_ = false;  // this stream head's refusal was reported
  std::atomic<bool> two_stream_{false};
  std::atomic<uint32_t> stream_id_{0};
  std::atomic<int> width_{352};
  std::atomic<int> height_{288};

  // Pump thread state (while the stream plays).
  std::vector<uint8_t> frame_;  // one YUY2 picture of the stream shown (sub or main)
  TimeOverlay overlay_;
  FramePacer pacer_;
  // The clock time the picture in the read slot shows at (single-stream channels), and the time
  // the previous picture was due.
  bool due_set_ = false;
  int64_t due_ms_ = 0;
  bool last_due_set_ = false;
  int64_t last_due_ms_ = 0;
  std::atomic<bool> sub_shown_{true};
  std::atomic<bool> main_shown_{false};
  std::atomic<int> pending_switch_{0};  // 0 none, 1 to main, 2 back to sub
  std::atomic<bool> drawing_enabled_{true};
  std::atomic<bool> snapshot_requested_{false};
  std::atomic<bool> audio_seen_{false};
  uint32_t last_date_time_ = 0;  // of the last video record decoded: the held-back pictures take it
  std::atomic<uint64_t> pictures_shown_{0};
  bool presented_in_tick_ = false;  // pump thread: a batched picture waits for PumpTickDone
  std::atomic<uint64_t> records_consumed_{0};

  std::unique_ptr<LiveRecorder> recorder_;
};

}  // namespace dvr

// One camera of one recorder shown in one pane: the whole life of a live stream below the
// windows.
//
// Threads: the user-interface thread opens, switches and stops the channel and never waits on the
// network; "live-receive" connects to the stream port, reads the 28-byte head, cuts the byte stream into records in the
// RecordRing (writing them to the recording file as they are cut) and reconnects every 80 ms
// when the stream breaks; "live-decode" decodes the queued records, burns the time into
// sub-stream pictures, hands pictures to the pane's PaneSink and the audio pane's sound to the
// SoundOutput. A reconnect lets the old decode thread show what is queued and what its decoder
// still holds back, joins it and empties the ring before the new head is read, so decoders are
// never replaced while they are used. Stop wakes the receive thread,
// joins both threads and closes the connection and the recording once.
#pragma once

#include <atomic>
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
#include "viewer/live/frame_pacing.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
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
  // Problems the operator should hear of (recording failures, a broken stream head).
  std::function<void(int pane, const std::string& message)> report;
  // The first connection failed (no connection, no head, an unusable head): the channel has ended
  // and shows nothing. Called on the channel's receive thread.
  std::function<void(int pane)> open_failed;
  int head_timeout_ms = 5000;
  // Writes a snapshot asked for with RequestSnapshot: called on the decode thread with the next
  // picture shown (time burnt in), between two decodes.
  std::function<void(int pane, const uint8_t* yuy2, int width, int height)> snapshot;
};

class LiveChannel {
 public:
  static constexpr int kReconnectMs = 80;
  static constexpr int kIdleMs = 40;

  explicit LiveChannel(LiveChannelSetup setup);
  ~LiveChannel();
  LiveChannel(const LiveChannel&) = delete;
  LiveChannel& operator=(const LiveChannel&) = delete;

  // Starts the channel's receive thread, which connects, sends the StreamRequest, reads the head
  // and starts the decode thread; the caller does not wait for any of it. False only when the
  // channel was opened or stopped before. When that first connection fails the channel ends and
  // `open_failed` is called (the caller frees the pane).
  bool Open();
  // Waits until the first connection is made (true) or has failed (false); for tests and tools.
  bool WaitOpen(int timeout_ms = 10000);
  // Ends the channel: no more pictures, reconnects or records. Safe to call twice.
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
  uint64_t RecordsConsumed() const { return records_consumed_.load(); }
  // Clock times (ms) of every connection attempt, the first one included.
  std::vector<int64_t> ConnectAttempts() const;
  // The live recording, null when the channel does not record.
  LiveRecorder* Recorder() { return recorder_.get(); }

 private:
  bool Connect();
  bool ReadStreamHeader(const DvrFileHeader& head);
  void Disconnect();
  void ReceiveLoop();
  enum class StepResult { kMore, kBroken, kStop };
  StepResult ReceiveStep();
  void DecodeLoop();
  // True when a record is queued; else sleeps 40 ms unless the channel stopped.
  bool RecordWaiting();
  bool DecodeDualStep();
  bool DecodeStep();
  void DecodeSub(const DvrRecordHeader& h, std::span<const uint8_t> payload);
  void DecodeMain(const DvrRecordHeader& h, std::span<const uint8_t> payload);
  void PlayAudio(std::span<const uint8_t> payload);
  void Show(int width, int height, uint32_t date_time, bool main_stream);
  void ShowHeldPictures();
  // Gives frame_ exactly width x height YUY2 pixels (decode thread, or while none runs).
  void SizeFrame(int width, int height);
  void Report(const std::string& message);

  LiveChannelSetup setup_;
  Clock& clock_;

  std::mutex conn_mutex_;  // guards conn_ against Stop's shutdown
  std::unique_ptr<StreamConnection> conn_;
  std::thread receive_thread_;
  std::thread decode_thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int> run_state_{0};  // 2 running, 1 showing what is queued then ending, 0 stopped

  enum class OpenState { kConnecting, kOpen, kFailed };
  std::mutex open_mutex_;
  std::condition_variable open_changed_;
  OpenState open_state_ = OpenState::kConnecting;
  void SetOpenState(OpenState state);

  mutable std::mutex attempts_mutex_;
  std::vector<int64_t> attempts_;

  RecordRing ring_;

  // Stream state: written by the receive thread while no decode thread runs.
  DvrFileHeader head_;
  RecordLayout layout_ = RecordLayout::kV1;
  LiveDecoderChoice choice_;
  std::unique_ptr<LiveVideoDecoder> sub_decoder_;
  std::unique_ptr<LiveVideoDecoder> main_decoder_;
  std::atomic<bool> two_stream_{false};
  std::atomic<uint32_t> stream_id_{0};
  std::atomic<int> width_{352};
  std::atomic<int> height_{288};

  // Decode thread state.
  std::vector<uint8_t> frame_;  // one YUY2 picture of the stream shown (sub or main)
  TimeOverlay overlay_;
  FramePacer pacer_;
  std::atomic<bool> sub_shown_{true};
  std::atomic<bool> main_shown_{false};
  std::atomic<int> pending_switch_{0};  // 0 none, 1 to main, 2 back to sub
  std::atomic<bool> drawing_enabled_{true};
  std::atomic<bool> snapshot_requested_{false};
  std::atomic<bool> audio_seen_{false};
  uint32_t last_date_time_ = 0;  // of the last video record decoded: the held-back pictures take it
  std::atomic<uint64_t> pictures_shown_{0};
  std::atomic<uint64_t> records_consumed_{0};

  std::unique_ptr<LiveRecorder> recorder_;
};

}  // namespace dvr

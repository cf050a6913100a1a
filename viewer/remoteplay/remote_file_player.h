// One recording stored on a recorder, played in one pane: the file port (the recorder's control
// port + 2) is asked for the recording from an offset, and its answer (the 28-byte head, then the
// records without the index) is cut into a ring of 10 records, decoded, paced and shown like a
// live channel. While it plays, the records can also be copied into a local recording.
//
// Threads: the user-interface thread only hands commands over (Restart, Stop, Pause, Resume,
// copies) and never waits on the network or a join. "remote-player" carries the commands out in
// order: it ends the previous playback (wakes and joins its decode thread, finishes a copy,
// closes the connection), connects, sends the RemoteFileRequest, reads the head whole and cuts the
// stream into the ring, writing each record to the copy as it is cut; a newer command wakes it
// from a blocked receive at once. "remote-decode" decodes, paces (every wait wakes on a stop),
// burns the time in, hands pictures to the pane's PaneSink and the audio pane's blocks to the
// SoundOutput. When the recorder has sent the whole recording and the last queued record and the
// pictures its decoder still held back have been shown, `ended` is called once with the
// playback's generation; the receiver drops an end whose
// generation is not the player's latest, so a restart never acts on a stale end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "playback/pacing.h"
#include "recording/dvr_format.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
#include "viewer/live/pane_sink.h"
#include "viewer/live/record_ring.h"
#include "viewer/live/stream_connection.h"
#include "viewer/live/time_overlay.h"
#include "viewer/remoteplay/remote_copy.h"

namespace dvr {

class SoundOutput;

struct RemotePlayerSetup {
  int pane = 0;
  int camera = 0;  // 0-based
  std::string host;
  uint16_t file_port = 9002;  // the recorder's control port + 2
  std::string caption;        // "Remote File : " and the camera's name
  char record_disk = 'C';     // [RECORD] DISK, where copies go

  PaneSink* sink = nullptr;             // required
  LiveDisplayState* display = nullptr;  // audio pane, enlarged, selected pane (required)
  SoundOutput* sound = nullptr;         // null: no sound
  StreamConnector connect;              // empty: TCP
  LiveDecoderFactory decoders;          // empty: ViewerLiveDecoders()
  // The recording has been played to its end (decode thread).
  std::function<void(int pane, int camera, uint64_t generation)> ended;
  // What the operator should hear of ("connect failed", a broken stream); player threads.
  std::function<void(int pane, const std::string& message)> report;
  int head_timeout_ms = 5000;
};

class RemoteFilePlayer {
 public:
  static constexpr int kIdleMs = 40;
  static constexpr int kCifDelayMs = kCifStreamDelayMs;
  enum State : int { kStopped = 0, kPaused = 1, kPlaying = 2 };

  explicit RemoteFilePlayer(RemotePlayerSetup setup);
  // Ends the playback and joins the threads.
  ~RemoteFilePlayer();
  RemoteFilePlayer(const RemoteFilePlayer&) = delete;
  RemoteFilePlayer& operator=(const RemoteFilePlayer&) = delete;

  // Plays `recorder_path` from `offset_seconds` (`start_second`: second of day of the file's first
  // picture); `cif` asks the recorder for the reduced stream, paced at 80 ms a picture. Returns
  // the playback's generation, 0 when the path cannot be sent (longer than the request holds).
  uint64_t Restart(const std::string& recorder_path, uint32_t offset_seconds, uint32_t start_second, bool cif);
  // Ends the playback; the pane shows the blank picture.
  void Stop();
  void Pause();
  void Resume();

  int State() const { return state_.load(); }
  int Pane() const { return setup_.pane; }
  int Camera() const { return setup_.camera; }
  uint64_t Generation() const { return generation_.load(); }
  bool Cif() const { return cif_.load(); }
  std::string RecorderPath() const;
  uint32_t StartSecond() const { return start_second_.load(); }
  // Second of day the latest Restart asked for (start second + offset).
  uint32_t RequestedSecond() const { return requested_second_.load(); }
  // Second of day of the picture last shown; none before the first picture.
  std::optional<uint32_t> ShownSecond() const;

  // Copies of remote playback. StartRecording gives an empty string when the copy began, else
  // why not (nothing is playing yet, the file cannot be made).
  std::string StartRecording();
  void StopRecording();
  bool Recording() const { return copy_.Active(); }
  std::filesystem::path RecordingPath() const { return copy_.Path(); }

  // The current picture for snapshots and printing.
  bool PauseForStill();
  void ResumeAfterStill();
  bool CopyCurrentPicture(std::vector<uint8_t>& yuy2, int& width, int& height) const;

  // For tests and tools: waits until every command has been carried out (a playback: its stream
  // received to the end, broken or failed to open; a stop: the threads joined), or the time is up.
  bool WaitIdle(int timeout_ms) const;
  uint64_t PicturesShown() const { return pictures_shown_.load(); }
  int64_t PacedMs() const { return paced_ms_.load(); }
  int Connects() const { return connects_.load(); }

 private:
  struct Command {
    bool play = false;
    std::string path;
    uint32_t offset = 0;
    uint32_t start = 0;
    bool cif = false;
    uint64_t generation = 0;
  };
  void Post(Command command);
  // Hands the worker `command` (none: drop what is pending) and, with `quit`, tells it to end;
  // shuts the current connection down and wakes the worker wherever it waits.
  void Interrupt(std::optional<Command> command, bool quit);
  bool Pending() const;
  void WorkerLoop();
  void EndSession();
  void RunSession(const Command& command);
  bool OpenSession(const Command& command);
  void ReceiveLoop();
  // Sleeps up to ms; false when the wait was cut short because the playback ends.
  bool ReceiveWait(int ms);
  bool DecodeWait(int ms);
  void DecodeLoop(uint64_t generation);
  void DecodeRecord(std::span<const uint8_t> record);
  void DecodeVideo(const DvrRecordHeader& h, std::span<const uint8_t> payload);
  void ShowHeldPictures();
  // Hands the picture in frame_ to the pane (time burnt in already).
  void ShowPicture(uint32_t date_time);
  void PlayAudio(std::span<const uint8_t> payload);
  int FrameDelay(uint32_t t);
  void Report(const std::string& message);

  RemotePlayerSetup setup_;

  // Commands: the latest one waits here until the worker takes it.
  mutable std::mutex command_mutex_;
  std::condition_variable command_cv_;
  mutable std::condition_variable idle_cv_;
  std::optional<Command> pending_;
  bool busy_ = false;
  bool quit_ = false;
  std::atomic<bool> interrupt_{false};  // a command waits: leave the receive loop
  std::thread worker_;

  std::mutex conn_mutex_;  // guards conn_ against the shutdown from another thread
  std::unique_ptr<StreamConnection> conn_;

  // Wakes the waits of both threads.
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;

  std::atomic<int> state_{kStopped};
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> cif_{false};
  std::atomic<uint32_t> start_second_{0};
  std::atomic<uint32_t> requested_second_{0};
  mutable std::mutex session_mutex_;  // path and head of the playback, read by the copy's start
  std::string path_;
  std::optional<DvrFileHeader> head_;

  // 10 full-size slots; a record of length 0 is cut at once, since the file stream ends with its
  // last record.
  RecordRing ring_{RecordRing::kSlotBytes, 10, false};
  bool v2_ = false;
  uint64_t session_generation_ = 0;  // the playback the decode thread runs for
  std::thread decode_thread_;
  std::atomic<bool> decode_stop_{false};
  std::atomic<bool> stream_ended_{false};

  // Decode thread state (the previous decode thread is joined before a playback begins).
  std::unique_ptr<VideoDecoder> decoder_;
  std::optional<LiveDecoderPlan> decoder_plan_;
  uint32_t decoder_tag_ = 0;
  bool decoder_failed_ = false;
  bool refusal_told_ = false;  // this playback's refusal was reported
  TimeOverlay overlay_;
  uint32_t last_time_ = 0;
  int last_delay_ = 0;      // the wait before the last video record, ms: the held-back pictures' too
  uint32_t last_date_ = 0;  // PackedDateTime of the last video record: the held-back pictures take it
  std::atomic<bool> audio_seen_{false};
  mutable std::mutex frame_mutex_;  // the picture, against the snapshot's copy
  std::vector<uint8_t> frame_;
  int frame_width_ = 0;
  int frame_height_ = 0;
  bool has_picture_ = false;
  std::atomic<bool> shown_any_{false};
  std::atomic<uint32_t> shown_date_{0};
  std::atomic<int> still_paused_{0};

  std::atomic<uint64_t> pictures_shown_{0};
  std::atomic<int64_t> paced_ms_{0};
  std::atomic<int> connects_{0};

  RemoteCopy copy_;
};

}  // namespace dvr

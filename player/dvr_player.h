// The player of one recording file, driven by the player's window and headless itself.
//
// Threads: the caller's thread (the window) calls every public method; StartPlaying opens the file
// there (head, index, picture-size check, decoder choice and start) and starts one reader thread
// ("player-read"), which reads the records in file order, paces the video records by their times
// (ComputeFrameDelay), decodes them into the player's one frame buffer and hands each picture to
// the sink, plays the audio records through PlayerAudio, feeds the clip writer and applies seeks.
// State, speed and position are atomics; the window changes state and speed under the player's
// lock, the reader reads them once per record. Seeks are posted and applied by the reader at a
// record boundary. No call of the window waits on the reader: a stop is posted and the reader ends
// within one pacing slice; the reader posts the end of the file to the sink and never waits on the
// window. The destructor stops the reader and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decoding/probe/file_decoder_choice.h"
#include "platform/clock.h"
#include "player/clip_writer.h"
#include "player/player_audio.h"
#include "player/player_decoder.h"
#include "player/player_sink.h"
#include "player/player_state.h"
#include "recording/dvr_file_reader.h"

namespace dvr {

struct PlayerSetup {
  std::filesystem::path path;             // the recording
  PlayerSink* sink = nullptr;             // pictures and events; null: dropped
  PlayerAudio* audio = nullptr;           // the process's sound; null: none
  Clock* clock = nullptr;                 // pacing sleeps; null: the system clock
  std::filesystem::path clipFolder = ".";  // where clips go; made absolute when the player is made
};

// What StartPlaying and OpenDvrFile report.
struct PlayerOpenResult {
  bool ok = true;
  std::string error;  // one English line when !ok
};

class DvrPlayer {
 public:
  // The scroll code of a slider thumb being dragged: the seek is only shown, not made.
  static constexpr int kScrollThumbTrack = 5;

  explicit DvrPlayer(PlayerSetup setup);
  ~DvrPlayer();
  DvrPlayer(const DvrPlayer&) = delete;
  DvrPlayer& operator=(const DvrPlayer&) = delete;

  // Play: speed 1, state playing; from the stopped state the file is opened again from its start
  // (or from a seek made while stopped) and a reader thread starts. A file that does not open, or
  // whose decoder does not start, is reported and leaves the player stopped.
  PlayerOpenResult StartPlaying();
  // Playing or fast/slow -> paused.
  void Pause();
  // Stopped, speed 1; an open clip is finished by the reader as it ends.
  void RequestStop();
  // A speed code; the state becomes fast or slow when it was playing or paused. Other codes are
  // ignored.
  void SetSpeed(std::int32_t code);
  // One more record, then paused.
  void Step();
  // The slider (0..1000) as a target time: the target in ms is returned; with any scroll code but
  // kScrollThumbTrack the file moves to the first index entry whose time + 5 s is above it (none:
  // the position stays), applied by the reader at a record boundary. A player that was playing plays
  // on at speed 1, any other is paused; a stopped player keeps the seek for its next play.
  std::uint32_t SeekToSliderPosition(int scrollCode, std::uint32_t slider);
  // The time of the last record read (audio records count too), ms.
  std::uint32_t GetPlayPosition() const { return position_.load(); }

  PlayerState state() const { return static_cast<PlayerState>(state_.load()); }
  std::int32_t speed() const { return speed_.load(); }
  // The sound switch: on at creation; the window's Mute sets it to the opposite of its muted state.
  void SetSoundOn(bool on) { soundOn_ = on; }
  bool soundOn() const { return soundOn_.load(); }
  // The Record switch: clips are cut while it is on (layout-1234 recordings only).
  void SetRecordRequested(bool on) { recordRequested_ = on; }
  bool recordRequested() const { return recordRequested_.load(); }

  // After a successful open (window thread only).
  const DvrFileHeader& header() const { return header_; }
  int pictureWidth() const { return static_cast<int>(header_.width); }
  int pictureHeight() const { return static_cast<int>(header_.height); }
  std::optional<FileDecoder> decoderKind() const { return decoderKind_; }

  // Opens the file and starts its decoder without starting a reader (StartPlaying does both).
  PlayerOpenResult OpenDvrFile();

 private:
  void RunReadThreadV2();
  void RunReadThread();
  // One record; false when the reader must end.
  bool ReadPass(bool layoutV2);
  void ApplyPendingSeek();
  // Sleeps `ms` on the clock in short slices; false when a stop or seek cut it short.
  bool PacingSleep(int ms);
  bool Interrupted() const;
  void EndOfFile();
  void SetState(PlayerState s);
  void JoinReader();

  PlayerSetup setup_;
  Clock* clock_;
  ClipWriter clip_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<std::int32_t> state_{static_cast<std::int32_t>(PlayerState::Stopped)};
  std::atomic<std::int32_t> speed_{kSpeedNormal};
  std::atomic<std::uint32_t> position_{0};
  std::atomic<bool> soundOn_{true};
  std::atomic<bool> recordRequested_{false};
  std::atomic<bool> stopRequested_{true};
  std::atomic<bool> seekPending_{false};
  std::uint32_t pendingSlider_ = 0;  // under lock_

  // Written by OpenDvrFile while no reader runs; then the reader's.
  DvrFileReader reader_;
  DvrFileHeader header_;
  std::optional<FileDecoder> decoderKind_;
  std::unique_ptr<PlayerDecoder> decoder_;
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> payload_;
  std::uint32_t previousTime_ = 0;
  std::uint32_t lastVideoDateTime_ = 0;  // of the last video record, for the pictures the end drains
  int lastDelay_ = 0;                     // the wait before the last video record, ms: theirs too
  bool audioSeen_ = false;
  std::thread readerThread_;
};

}  // namespace dvr

// The player of one recording file, driven by the player's window and headless itself: Rewindor's
// face of the file engine (FilePlayback), with its own policy: speed words and their bounds, its
// decoders (each picture at its stream's own size, XviD through the player's output stage), its
// failure lines, going on past a damaged record, the paused drag's picture, each record shown
// again while no new picture comes, the mute switch, and the clips and "Alarm" line it takes from
// the records it reads.
//
// Threads: the caller's thread (the window) calls every public method and never waits on file
// work; the engine's reader thread ("player-read", started by the first play, joined by the
// destructor) opens the file, plays it, feeds the clip writer and posts the end of the file to
// the sink. A clip in progress is finished by the reader as its session ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "decoding/audio/sound_output.h"
#include "player/clip_writer.h"
#include "player/player_sink.h"
#include "player/player_state.h"
#include "playback/file_playback.h"

namespace dvr {

struct PlayerSetup {
  std::filesystem::path path;             // the recording
  PlayerSink* sink = nullptr;             // pictures and events; null: dropped
  SoundOutput* audio = nullptr;           // the process's sound; null: none
  Clock* clock = nullptr;                 // pacing sleeps; null: the system clock
  std::filesystem::path clipFolder = ".";  // where clips go; made absolute when the player is made
};

class DvrPlayer {
 public:
  // The slider's scroll codes: a step or page left or right, the thumb let go, the thumb being
  // dragged (the seek is only shown, not made).
  static constexpr int kScrollLineLeft = 0;
  static constexpr int kScrollLineRight = 1;
  static constexpr int kScrollPageLeft = 2;
  static constexpr int kScrollPageRight = 3;
  static constexpr int kScrollThumbPosition = 4;
  static constexpr int kScrollThumbTrack = 5;
  // Record time of the shown stream that plays without a picture before the sink hears NoPicture.
  static constexpr std::uint32_t kNoPictureAfterMs = FilePlayback::kNoPictureAfterMs;

  explicit DvrPlayer(PlayerSetup setup);
  // Stops the reader and joins it; a clip in progress is finalised first.
  ~DvrPlayer();
  DvrPlayer(const DvrPlayer&) = delete;
  DvrPlayer& operator=(const DvrPlayer&) = delete;

  // Play: speed 1, state playing. From the stopped state the reader opens the file again from its
  // start (or from a seek made while stopped): the sink hears Opened before any picture, and a file
  // that does not open, or whose decoder does not start, leaves the player stopped.
  void StartPlaying() { engine_.Play(); }
  // Playing or fast/slow -> paused.
  void Pause() { engine_.Pause(); }
  // Stopped, speed 1; an open clip is finished by the reader as it ends its session.
  void RequestStop() { engine_.RequestStop(); }
  // A speed code; the state becomes fast or slow when it was playing or paused. Other codes are
  // ignored.
  void SetSpeed(std::int32_t code);
  // One more record of the shown stream (or sound), then paused.
  void Step() { engine_.Step(); }
  // The slider (0..1000) as a target time: the target in ms is returned; with any scroll code but
  // kScrollThumbTrack the file moves to the first index entry whose time + 5 s is above it (none:
  // the position stays), applied by the reader at a record boundary; a step or page right never
  // lands at or behind the position it is applied at, a step or page left never at or ahead of it
  // (FindPagedSeekEntry). A player that was playing plays on at speed 1, any other is paused; a
  // stopped player keeps the seek for its next play.
  // While paused, the thumb being dragged moves the file too, and the picture follows it: the
  // reader goes to that entry and shows the first picture of the shown stream from there, standing
  // just after its record, as a step would.
  std::uint32_t SeekToSliderPosition(int scrollCode, std::uint32_t slider);
  // The time of the last record read (audio records count too), ms.
  std::uint32_t GetPlayPosition() const { return engine_.position(); }

  PlayerState state() const { return engine_.state(); }
  std::int32_t speed() const { return engine_.speed(); }
  // The sound switch: on at creation; the window's Mute sets it to the opposite of its muted state.
  void SetSoundOn(bool on) { soundOn_ = on; }
  bool soundOn() const { return soundOn_.load(); }
  // The Record switch: clips are cut while it is on (layout-1234 recordings only).
  void SetRecordRequested(bool on) { recordRequested_ = on; }
  bool recordRequested() const { return recordRequested_.load(); }
  // What the last open found; nothing before the first one reported.
  std::optional<PlayerOpenResult> opened() const { return engine_.opened(); }

 private:
  // The clips and the "Alarm" line, from the records the reader reads (reader thread).
  class Records final : public RecordObserver {
   public:
    Records(DvrPlayer& player, const std::filesystem::path& folder, PlayerSink* sink)
        : player_(player), clip_(folder, sink) {}
    bool Wants(const DvrFileHeader& file, const DvrRecordHeader& record) override;
    void OnRecord(const DvrFileHeader& file, const DvrRecordHeader& record,
                  std::span<const std::uint8_t> payload) override;
    void SessionEnded() override { clip_.Finish(); }

   private:
    DvrPlayer& player_;
    ClipWriter clip_;
  };

  FilePlaybackPolicy Policy();

  std::atomic<bool> soundOn_{true};
  std::atomic<bool> recordRequested_{false};
  Records records_;
  FilePlayback engine_;  // last: its reader thread ends before the rest goes
};

}  // namespace dvr

// The player of one recording file, driven by the player's window and headless itself.
//
// Threads: the caller's thread (the window) calls every public method and never waits: it changes
// state and speed under the player's lock and wakes the reader. One reader thread ("player-read")
// per player does all file work. Each play from the stopped state starts a session on it: the
// reader opens the file (head, index, picture-size check, the stream to show and its decoder) and
// tells the sink (Opened), then reads the records in file order, paces the shown stream's video
// records on the clock (the file pacing rule at its speed word, PlaybackSchedule), decodes every one of them and hands
// the pictures the sink is ready for to it, written into the player's one frame buffer, plays the audio records through SoundOutput,
// feeds the clip writer and applies seeks, which are posted and applied at a record boundary. A
// stop, a newer session or a seek is seen within one pacing slice. The reader posts the end of the
// file to the sink and never waits on the window. The destructor stops the reader and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decoding/probe/file_streams.h"
#include "decoding/video_decoder.h"
#include "platform/clock.h"
#include "player/clip_writer.h"
#include "decoding/audio/sound_output.h"
#include "player/player_sink.h"
#include "player/player_state.h"
#include "recording/dvr_file_reader.h"
#include "playback/pacing.h"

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
  static constexpr std::uint32_t kNoPictureAfterMs = 3000;

  explicit DvrPlayer(PlayerSetup setup);
  // Stops the reader and joins it; a clip in progress is finalised first.
  ~DvrPlayer();
  DvrPlayer(const DvrPlayer&) = delete;
  DvrPlayer& operator=(const DvrPlayer&) = delete;

  // Play: speed 1, state playing. From the stopped state the reader opens the file again from its
  // start (or from a seek made while stopped): the sink hears Opened before any picture, and a file
  // that does not open, or whose decoder does not start, leaves the player stopped.
  void StartPlaying();
  // Playing or fast/slow -> paused.
  void Pause();
  // Stopped, speed 1; an open clip is finished by the reader as it ends its session.
  void RequestStop();
  // A speed code; the state becomes fast or slow when it was playing or paused. Other codes are
  // ignored.
  void SetSpeed(std::int32_t code);
  // One more record of the shown stream (or sound), then paused.
  void Step();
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
  std::uint32_t GetPlayPosition() const { return position_.load(); }

  PlayerState state() const { return static_cast<PlayerState>(state_.load()); }
  std::int32_t speed() const { return speed_.load(); }
  // The sound switch: on at creation; the window's Mute sets it to the opposite of its muted state.
  void SetSoundOn(bool on) { soundOn_ = on; }
  bool soundOn() const { return soundOn_.load(); }
  // The Record switch: clips are cut while it is on (layout-1234 recordings only).
  void SetRecordRequested(bool on) { recordRequested_ = on; }
  bool recordRequested() const { return recordRequested_.load(); }
  // What the last open found; nothing before the first one reported.
  std::optional<PlayerOpenResult> opened() const;

 private:
  void RunReader();
  void PlaySession(std::uint64_t session);
  PlayerOpenResult OpenDvrFile();
  // Whether a decoder for `stream` shows a picture from its first pictures.
  bool DecodesAPicture(const FileVideoStream& stream, std::span<const std::vector<std::uint8_t>> pictures);
  // One record; false when the session ends.
  bool ReadPass(bool layoutV2);
  bool PlayVideo(const DvrRecordRead& rec, bool step, bool clipping);
  void ShowPicture(std::uint32_t dateTime, std::uint32_t time);
  // Hands the sink the latest picture decoded and not yet shown, if any.
  void ShowHeldPicture();
  void ShowHeldPictureIfReady();
  void NoteNoPicture(std::uint32_t time);
  // Keeps the first refusal of the decoder since the open, and tells it once pictures have shown.
  void NoteRefusal(Refusal why);
  void ApplyPendingSeek();
  // Paused: the pending thumb position's entry and its first picture (SeekToSliderPosition).
  void ShowPendingThumbPicture();
  // A stop, a newer session or a seek cuts a pacing wait.
  bool Interrupted() const;
  // A stop or a newer session ends this one.
  bool SessionOver() const;
  void EndOfFile();
  // A record at `offset` did not read whole (`e`): playing goes on from the index entry after it,
  // and the sink hears where; true. Without such an entry, or at the plain end: EndOfFile, false.
  bool GoOnPastDamage(std::uint64_t offset, DvrError e);

  PlayerSetup setup_;
  Clock* clock_;
  ClipWriter clip_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<std::int32_t> state_{static_cast<std::int32_t>(PlayerState::Stopped)};
  std::atomic<std::int32_t> speed_{kSpeedNormal};
  std::atomic<std::uint32_t> position_{0};
  std::atomic<std::uint32_t> duration_{0};
  std::atomic<bool> soundOn_{true};
  std::atomic<bool> recordRequested_{false};
  std::atomic<bool> stopRequested_{true};
  std::atomic<bool> seekPending_{false};
  std::atomic<bool> thumbPending_{false};   // a paused drag's picture is asked for
  std::atomic<std::uint64_t> session_{0};   // written under lock_: bumped by every play from stopped
  bool quit_ = false;                        // under lock_
  std::uint32_t pendingSlider_ = 0;          // under lock_
  int pendingScroll_ = kScrollThumbPosition;  // under lock_
  std::uint32_t thumbSlider_ = 0;            // under lock_
  std::optional<PlayerOpenResult> opened_;   // under lock_
  std::thread readerThread_;

  // The reader's own.
  std::uint64_t mySession_ = 0;
  DvrFileReader reader_;
  DvrFileHeader header_;
  DvrRecordType shownType_ = RECORD_VIDEO;
  std::unique_ptr<VideoDecoder> decoder_;
  // The size of the picture in frame_, as the decoder last wrote it.
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> payload_;
  PlaybackSchedule schedule_;
  std::uint32_t lastVideoDateTime_ = 0;  // of the last video record, for the pictures the end drains
  PacedDelay lastGap_;                   // the gap before the last video record: theirs too
  std::optional<std::uint32_t> firstVideoTime_;  // of the shown stream since the open
  bool pictureSeen_ = false;                     // since the open
  // The latest picture the decoder holds that the sink has not been given yet, by its record.
  struct HeldPicture {
    std::uint32_t dateTime = 0;
    std::uint32_t time = 0;
  };
  std::optional<HeldPicture> held_;
  bool frameWritten_ = false;  // frame_ holds a picture of this opening, since the last seek
  bool noPictureTold_ = false;
  Refusal refusal_ = Refusal::kNone;  // the first thing the decoder refused since the open
  bool refusalTold_ = false;
  bool audioSeen_ = false;
};

}  // namespace dvr

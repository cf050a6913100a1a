// The viewer's player of one local recording file in one pane.
//
// Threads: the user-interface thread makes the player and calls every public method; the first
// play or fast play starts one play thread ("local-play"), which opens the file (head and index,
// the stream to show and its decoder: a two-stream file's main stream when its pictures decode,
// else its sub stream) and says so through `opened` or `failed`. It then reads the records in file
// order, paces the shown stream's video records on the clock (their times divided by the speed,
// PlaybackSchedule), decodes them into the player's one picture at the size the stream's pictures
// give, burns the time into it and hands it to the pane's PaneSink; the sound of the pane that has
// it goes to the SoundOutput. State, speed and play time are atomics; play, pause, fast play and
// stop change them under the player's lock, the play thread reads them once per record. Seeks are
// posted and applied by the play thread between records.
//
// No call of the window waits on the play thread's file work: the open happens on the play thread,
// and the play thread never waits on the window. At the end of the file it stops the player, posts
// `ended` and returns; the window then stops and deletes the player, and the join finds the thread
// ended or about to. The destructor stops and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decoding/probe/file_streams.h"
#include "platform/clock.h"
#include "recording/dvr_file_reader.h"
#include "playback/pacing.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
#include "viewer/live/pane_sink.h"
#include "viewer/live/time_overlay.h"

namespace dvr {

class SoundOutput;

enum class LocalPlayState : std::int32_t {
  kStopped = 0,     // no play thread; play or fast play opens the file
  kPaused = 1,      // the play thread waits
  kPlaying = 2,     // paced at normal speed
  kFast = 3,        // paced by the speed (2, 3 or 4)
  kSingleStep = 4,  // one record, then paused
};

struct LocalPlayerSetup {
  int pane = 0;
  std::filesystem::path path;
  PaneSink* sink = nullptr;             // where pictures go; null: nowhere
  LiveDisplayState* display = nullptr;  // sound pane, enlarged and selected pane; null: always shown, no sound
  SoundOutput* sound = nullptr;         // null: no sound
  Clock* clock = nullptr;               // pacing sleeps; null: the system clock
  LiveDecoderFactory decoders;          // empty: ViewerLiveDecoders()
  // The file ended and the player stopped itself. Called on the play thread as its last act; it
  // must only post (the window stops and deletes the player on its own thread).
  std::function<void(int pane)> ended;
  // The file did not open, or its decoder did not start (the error is one line naming the file):
  // called on the play thread, which then ends with the player stopped; it must only post.
  std::function<void(int pane, const std::string& error)> failed;
  // What the decoder refused of the file (one line naming the file and the refused feature), once
  // per opening: called on the play thread; it must only post.
  std::function<void(int pane, const std::string& message)> refused;
};

class LocalFilePlayer {
 public:
  static constexpr int kPacingSliceMs = kPacingSleepSliceMs;

  explicit LocalFilePlayer(LocalPlayerSetup setup);
  ~LocalFilePlayer();
  LocalFilePlayer(const LocalFilePlayer&) = delete;
  LocalFilePlayer& operator=(const LocalFilePlayer&) = delete;

  // Playing pauses; anything else plays at speed 1 (from the stopped state the play thread starts
  // and opens the file).
  void TogglePlayPause();
  void Play();
  // Playing or fast -> paused.
  void Pause();
  // Speed 2, 3 or 4 (others are ignored); paused or playing become fast, stopped opens the file.
  // Nothing for a file without a duration.
  void StartFastPlay(int factor);
  // One more record, then paused. Nothing for a stopped player or a file without a duration.
  void SingleStep();
  // Stopped, speed 1; the play thread ends at its next record or pacing slice.
  void RequestStop();
  // Waits for the play thread to end (after RequestStop or the end of the file).
  void Join();

  // The position trackbar (0..1000): the target time in ms. While the thumb is dragged nothing
  // moves; any other notification seeks there: a playing player plays on at speed 1, any other
  // stays or becomes paused.
  std::uint32_t OnPositionTrackbar(bool thumbTrack, std::uint32_t position);
  // Moves to the first index entry whose time + 5 s is above the target (entries before the
  // first record are ignored; none: the position stays). Applied by the play thread.
  void SeekTo(std::uint32_t targetMs);

  LocalPlayState State() const { return static_cast<LocalPlayState>(state_.load()); }
  int Speed() const { return speed_.load(); }
  // The time of the last record read, ms.
  std::uint32_t PlayTime() const { return playTime_.load(); }
  // The head's duration, ms (after a successful open).
  std::uint32_t Duration() const { return duration_.load(); }
  // The size of the pictures shown (the stream's own, once one has come).
  int PictureWidth() const { return width_.load(); }
  int PictureHeight() const { return height_.load(); }
  // The records shown (after a successful open): the main or only stream, or a sub stream.
  DvrRecordType ShownStream() const { return shownType_.load(); }
  int Pane() const { return setup_.pane; }
  const std::filesystem::path& Path() const { return setup_.path; }
  std::optional<VideoCodec> DecoderKind() const;
  std::uint64_t PicturesShown() const { return picturesShown_.load(); }
  std::uint64_t RecordsRead() const { return recordsRead_.load(); }
  bool ThreadRunning() const { return threadRunning_.load(); }

  // A copy of the current picture (with its time burnt in), taken under the picture's lock so no
  // decode is half-way through it. False before the first picture.
  bool CopyCurrentPicture(std::vector<std::uint8_t>& yuy2, int& width, int& height) const;

 private:
  // The file's head, index, shown stream and decoder; an error line, empty when it opened.
  std::string Open();
  bool DecodesAPicture(const FileVideoStream& stream, std::span<const std::vector<std::uint8_t>> pictures);
  void StartThread();
  void Run();
  bool PlayStep();
  bool PlayVideo(const DvrRecordRead& rec, bool step);
  void TakeDecodedSize(const DecodeResult& written);
  void ApplyPendingSeek();
  void DropHeldPictures();
  bool Interrupted() const;
  void EndOfFile();
  void Show(std::uint32_t dateTime);

  LocalPlayerSetup setup_;
  Clock* clock_;

  mutable std::mutex lock_;  // state changes, the pending seek
  std::condition_variable wake_;
  std::atomic<std::int32_t> state_{0};
  std::atomic<int> speed_{1};
  std::atomic<bool> stop_{true};
  std::atomic<bool> seekPending_{false};
  std::uint32_t seekTarget_ = 0;  // under lock_
  std::atomic<std::uint32_t> playTime_{0};
  std::atomic<std::uint32_t> duration_{0};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<std::uint64_t> picturesShown_{0};
  std::atomic<std::uint64_t> recordsRead_{0};
  std::atomic<bool> threadRunning_{false};
  std::thread thread_;

  // Written by Open while no play thread runs; then the play thread's.
  DvrFileReader reader_;
  std::unique_ptr<VideoDecoder> decoder_;
  LiveDecoderPlan plan_;
  std::optional<VideoCodec> decoderKind_;  // under lock_
  std::atomic<DvrRecordType> shownType_{RECORD_VIDEO};
  std::vector<std::uint8_t> payload_;
  std::vector<std::uint8_t> dropped_;  // where a seek drains the old place's held-back pictures
  PlaybackSchedule schedule_;
  PacedDelay lastGap_;              // the gap before the last video record: the held-back pictures' too
  std::uint32_t lastDateTime_ = 0;  // of the last video record: the held-back pictures take it
  bool audioSeen_ = false;
  bool refusalTold_ = false;  // since the open
  TimeOverlay overlay_;

  mutable std::mutex pictureLock_;  // frame_ is written under it
  std::vector<std::uint8_t> frame_;
  bool havePicture_ = false;  // under pictureLock_
};

// The play time text "hh:mm:ss" of a time in ms.
std::string FormatPlayTime(std::uint32_t ms);

}  // namespace dvr

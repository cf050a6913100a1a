// The viewer's player of one local recording file in one pane: the viewer's face of the file
// engine (FilePlayback), with its own policy: the fast-play factors 2 to 4 and the viewer's pacing
// bounds, its decoder factory, its failure lines, the end of the file at a damaged record, the
// time burnt into every picture, and the sound of the pane that has it.
//
// Threads: the user-interface thread makes the player and calls every public method; the engine's
// reader thread ("local-play", started by the first play or fast play) opens the file (head and
// index, the stream to show and its decoder: a two-stream file's main stream when its pictures
// decode, else its sub stream) and says so through `failed` when it cannot. It then reads the
// records in file order, paces the shown stream's video records on the clock, decodes them into
// the engine's one picture at the size the stream's pictures give, burns the time into it and hands
// it to the pane's PaneSink; the sound of the pane that has it goes to the SoundOutput.
//
// No call of the window waits on file work: the open happens on the reader thread, and the reader
// never waits on the window. At the end of the file it stops the player and posts `ended`; the
// window then stops and deletes the player. The destructor stops and joins the reader.
#pragma once

#include "playback/file_playback.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
#include "viewer/live/pane_sink.h"
#include "viewer/live/time_overlay.h"

namespace dvr {

// The engine's state word, in the viewer's names.
enum class LocalPlayState : std::int32_t {
  kStopped = static_cast<std::int32_t>(PlayerState::Stopped),        // play or fast play opens the file
  kPaused = static_cast<std::int32_t>(PlayerState::Paused),
  kPlaying = static_cast<std::int32_t>(PlayerState::Playing),        // paced at normal speed
  kFast = static_cast<std::int32_t>(PlayerState::FastOrSlow),        // paced by the speed (2, 3 or 4)
  kSingleStep = static_cast<std::int32_t>(PlayerState::SingleStep),  // one record, then paused
};

struct LocalPlayerSetup {
  int pane = 0;
  std::filesystem::path path;
  PaneSink* sink = nullptr;             // where pictures go; null: nowhere
  LiveDisplayState* display = nullptr;  // sound pane, enlarged and selected pane; null: always shown, no sound
  SoundOutput* sound = nullptr;         // null: no sound
  Clock* clock = nullptr;               // pacing sleeps; null: the system clock
  LiveDecoderFactory decoders;          // empty: ViewerLiveDecoders()
  // The file ended and the player stopped itself. Called on the reader thread; it must only post
  // (the window stops and deletes the player on its own thread).
  std::function<void(int pane)> ended;
  // The file did not open, or its decoder did not start (the error is one line naming the file):
  // called on the reader thread, the player then stopped; it must only post.
  std::function<void(int pane, const std::string& error)> failed;
  // What the decoder refused of the file (one line naming the file and the refused feature), once
  // per opening: called on the reader thread; it must only post.
  std::function<void(int pane, const std::string& message)> refused;
};

class LocalFilePlayer {
 public:
  static constexpr int kPacingSliceMs = kPacingSleepSliceMs;

  explicit LocalFilePlayer(LocalPlayerSetup setup);
  ~LocalFilePlayer();
  LocalFilePlayer(const LocalFilePlayer&) = delete;
  LocalFilePlayer& operator=(const LocalFilePlayer&) = delete;

  // Playing pauses; anything else plays at speed 1 (from the stopped state the file is opened
  // again on the reader thread).
  void TogglePlayPause();
  void Play() { engine_.Play(); }
  // Playing or fast -> paused.
  void Pause() { engine_.Pause(); }
  // Speed 2, 3 or 4 (others are ignored); paused or playing become fast, stopped opens the file.
  // Nothing for a file without a duration.
  void StartFastPlay(int factor);
  // One more record, then paused. Nothing for a stopped player or a file without a duration.
  void SingleStep();
  // Stopped, speed 1; the session ends at its next record or pacing slice.
  void RequestStop() { engine_.RequestStop(); }
  // Stops the player and waits for its reader thread to end.
  void Join() { engine_.Shutdown(); }

  // The position trackbar (0..1000): the target time in ms. While the thumb is dragged nothing
  // moves; any other notification seeks there: a playing player plays on at speed 1, any other
  // stays or becomes paused.
  std::uint32_t OnPositionTrackbar(bool thumbTrack, std::uint32_t position);
  // Moves to the first index entry whose time + 5 s is above the target (entries before the
  // first record are ignored; none: the position stays). Applied by the reader.
  void SeekTo(std::uint32_t targetMs) { engine_.SeekToTime(targetMs); }

  LocalPlayState State() const { return static_cast<LocalPlayState>(engine_.state()); }
  int Speed() const { return engine_.speed(); }
  // The time of the last record read, ms.
  std::uint32_t PlayTime() const { return engine_.position(); }
  // The head's duration, ms (after a successful open).
  std::uint32_t Duration() const { return engine_.duration(); }
  // The size of the pictures shown (the stream's own, once one has come).
  int PictureWidth() const { return engine_.pictureWidth(); }
  int PictureHeight() const { return engine_.pictureHeight(); }
  // The records shown (after a successful open): the main or only stream, or a sub stream.
  DvrRecordType ShownStream() const;
  int Pane() const { return setup_.pane; }
  const std::filesystem::path& Path() const { return setup_.path; }
  std::optional<VideoCodec> DecoderKind() const;
  std::uint64_t PicturesShown() const { return picturesShown_.load(); }
  std::uint64_t RecordsRead() const { return engine_.recordsRead(); }
  // A play started the reader on the file and it has not yet said its last word (opened and
  // failed, ended, or stopped).
  bool ThreadRunning() const { return engine_.sessionRunning(); }

  // A copy of the current picture (with its time burnt in), taken under the picture's lock so no
  // decode is half-way through it. False before the first picture.
  bool CopyCurrentPicture(std::vector<std::uint8_t>& yuy2, int& width, int& height) const {
    return engine_.CopyCurrentPicture(yuy2, width, height);
  }

 private:
  // The engine's events, as the pane and the window take them (reader thread).
  class PaneOutput final : public PlaybackSink {
   public:
    explicit PaneOutput(LocalFilePlayer& player) : player_(player) {}
    void Opened(const PlayerOpenResult& result) override;
    void Present(const PlayerPicture& picture) override;
    void NoPicture(Refusal why) override { TellRefused(why); }
    void Refused(Refusal why) override { TellRefused(why); }
    void PlaybackEnded() override;
    void Stopped() override;

   private:
    void TellRefused(Refusal why);
    LocalFilePlayer& player_;
  };

  FilePlaybackPolicy Policy();
  bool HasSound() const;

  LocalPlayerSetup setup_;
  std::atomic<std::uint64_t> picturesShown_{0};
  TimeOverlay overlay_;  // the reader's, under the engine's picture lock
  int overlayWidth_ = 0;
  int overlayHeight_ = 0;
  PaneOutput output_{*this};
  FilePlayback engine_;  // last: its reader thread ends before the rest goes
};

// The play time text "hh:mm:ss" of a time in ms.
std::string FormatPlayTime(std::uint32_t ms);

}  // namespace dvr

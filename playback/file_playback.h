// The one engine that plays a recording file, under Rewindor's DvrPlayer and the viewer's
// LocalFilePlayer; what differs between them comes in a FilePlaybackPolicy.
//
// Threads: the caller's thread (a window) calls every public method and never waits on file
// work: it changes state, speed and seeks under the engine's lock and wakes the reader. One reader
// thread per engine (started by the first play, ended by Shutdown or the destructor) does all file
// work. Each play from the stopped state starts a session on it: the reader opens the file (head,
// index, picture-size check, the stream to show with a trial of its decoders, its decoder) and
// tells the sink (Opened), then reads the records in file order, paces the shown stream's video
// records on the clock (PaceFileFrame at the policy's speed, PlaybackSchedule), decodes every one
// of them, hands the pictures the sink is ready for to it, plays the audio records through
// SoundOutput and applies seeks, which are posted and applied at a record boundary. A stop, a
// newer session or a seek is seen within one pacing slice. The reader never waits on the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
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
#include "playback/pacing.h"
#include "playback/playback_sink.h"
#include "recording/dvr_file_reader.h"

namespace dvr {

class SoundOutput;

// The state word. The caller writes it; the reader reads it once per record and writes it itself
// after a single step (paused), at the end of the file and after a failed open (stopped).
enum class PlayerState : std::int32_t {
  Stopped = 0,     // no session; the next play opens the file again
  Paused = 1,      // the reader waits
  Playing = 2,     // paced at normal speed
  FastOrSlow = 3,  // paced by the speed
  SingleStep = 4,  // one record, then Paused
};

// Why the file did not open, for the program to say in its own words.
struct OpenFailure {
  enum class Kind { kFile, kPictureSize, kDecoder };
  Kind kind = Kind::kFile;
  std::filesystem::path path;
  DvrError error = DvrError::None;  // kFile
  std::string fileText;             // kFile: the reader's reason, the system's included
  std::uint32_t width = 0;          // kPictureSize: what the head gives
  std::uint32_t height = 0;
  VideoCodec decoder = VideoCodec::kCodecLib;  // kDecoder: the decoder that did not start
  std::string decoderText;                     // kDecoder: why, when the opener said
};

// Sees the records as they are read (Rewindor's clips and its "Alarm" line). Reader thread.
class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  // A record's header was read; true: its payload is wanted (OnRecord gets it once read whole).
  // A record whose pacing wait a stop or seek cuts is read again later, header and all.
  virtual bool Wants(const DvrFileHeader& file, const DvrRecordHeader& record) = 0;
  virtual void OnRecord(const DvrFileHeader& file, const DvrRecordHeader& record,
                        std::span<const std::uint8_t> payload) = 0;
  // The session ends (stop, newer session, end of the file, closing).
  virtual void SessionEnded() {}
};

struct FilePlaybackPolicy {
  // The pacing rule's input for a speed (its bounds included); the time and sound are filled in.
  std::function<PacingInput(std::int32_t speed)> pacing;
  // A decoder for a stream of the file; null when it does not start (`why`, when given, says why).
  // Also used for the trial of a two-stream file's main stream.
  std::function<std::unique_ptr<VideoDecoder>(const FileVideoStream& stream, std::string* why)> openDecoder;
  // The line a failed open reports.
  std::function<std::string(const OpenFailure& failure)> failureText;
  // A record that does not read whole: true, playing goes on from the index entry after it and
  // the sink hears Damaged; false, the file ends there.
  bool goOnPastDamage = false;
  // A record that brings no picture of its own shows the latest one again with its own time.
  bool showLatestAgain = false;
  // Each new picture written into the frame, before anyone sees it (the viewer burns the time in);
  // under the picture lock, on the reader thread.
  std::function<void(std::uint8_t* yuy2, int width, int height, std::uint32_t dateTime)> pictureHook;
  // Whether audio records play now (the mute switch, the pane with the sound); empty: always.
  std::function<bool()> soundOn;
  RecordObserver* observer = nullptr;  // null: none
  const char* threadName = "file-play";
};

struct FilePlaybackSetup {
  std::filesystem::path path;     // the recording
  PlaybackSink* sink = nullptr;   // pictures and events; null: dropped
  SoundOutput* sound = nullptr;   // null: no sound
  Clock* clock = nullptr;         // pacing sleeps; null: the system clock
  FilePlaybackPolicy policy;
};

// Which way a slider seek may land (FindPagedSeekEntry), or the index rule alone.
enum class SeekWay { kRule, kBack, kForward };

class FilePlayback {
 public:
  // Record time of the shown stream that plays without a picture before the sink hears NoPicture.
  static constexpr std::uint32_t kNoPictureAfterMs = 3000;
  static constexpr std::int32_t kNormalSpeed = 1;

  explicit FilePlayback(FilePlaybackSetup setup);
  // Shutdown.
  ~FilePlayback();
  FilePlayback(const FilePlayback&) = delete;
  FilePlayback& operator=(const FilePlayback&) = delete;

  // Speed 1, playing. From the stopped state a new session opens the file again from its start
  // (or from a seek made while stopped): the sink hears Opened before any picture, and a file that
  // does not open, or whose decoder does not start, leaves the engine stopped.
  void Play();
  // The speed; playing or paused become FastOrSlow. With `startIfStopped`, a stopped engine
  // becomes FastOrSlow too and opens the file as Play does.
  void SetSpeed(std::int32_t speed, bool startIfStopped);
  // Playing or FastOrSlow -> paused.
  void Pause();
  // One more record of the shown stream (or sound), then paused; nothing when stopped.
  void Step();
  // Stopped, speed 1; the session ends at its next record or pacing slice.
  void RequestStop();
  // Stops, ends the reader thread and waits for it (a later play starts another).
  void Shutdown();

  // Moves to the index entry for the slider (0..1000) as a target of the head's duration, applied
  // by the reader at a record boundary (none qualifies: the position stays): the first entry
  // whose time + 5 s is above it, or one ahead of (kForward) or behind (kBack) the position. A
  // playing engine plays on at speed 1, any other but a stopped one is paused; a stopped engine
  // keeps the seek for its next session.
  void SeekToSlider(std::uint32_t slider, SeekWay way);
  // The same rule for a target in ms, leaving the state and speed as they are.
  void SeekToTime(std::uint32_t targetMs);
  // Paused only: the reader goes to the slider's entry and shows the first picture of the shown
  // stream from there, standing just after its record, as a step would.
  void ShowSliderPicture(std::uint32_t slider);

  PlayerState state() const { return static_cast<PlayerState>(state_.load()); }
  std::int32_t speed() const { return speed_.load(); }
  // The time of the last record read (audio records count too), ms.
  std::uint32_t position() const { return position_.load(); }
  // The head's duration, ms (after an open).
  std::uint32_t duration() const { return duration_.load(); }
  // What the last open found; nothing before the first one reported.
  std::optional<PlayerOpenResult> opened() const;
  // The size of the pictures shown (the stream's, until one has come).
  int pictureWidth() const { return width_.load(); }
  int pictureHeight() const { return height_.load(); }
  // Record headers read while playing.
  std::uint64_t recordsRead() const { return recordsRead_.load(); }
  // A session was started and has not yet said its last word to the sink.
  bool sessionRunning() const { return session_.load() != sessionDone_.load(); }
  // A copy of the current picture (the hook's work included), taken under the picture lock so no
  // decode is half-way through it. False before the first picture of the opening.
  bool CopyCurrentPicture(std::vector<std::uint8_t>& yuy2, int& width, int& height) const;

 private:
  void BeginSessionLocked();
  void RunReader();
  void PlaySession(std::uint64_t session);
  PlayerOpenResult Open();
  PlayerOpenResult Failed(OpenFailure failure);
  bool DecodesAPicture(const FileVideoStream& stream, std::span<const std::vector<std::uint8_t>> pictures);
  // One record; false when the session ends.
  bool ReadPass();
  bool PlayVideo(const DvrRecordRead& rec, bool step, bool wanted);
  void PlayAudio();
  bool SoundOn() const;
  // A new picture is in frame_ (`written` says its size): under pictureLock_.
  void TookPicture(const DecodeResult& written, std::uint32_t dateTime);
  void ShowPicture(std::uint32_t dateTime, std::uint32_t time);
  // Hands the sink the latest picture decoded and not yet shown, if any.
  void ShowHeldPicture();
  void ShowHeldPictureIfReady();
  void NoteNoPicture(std::uint32_t time);
  // Keeps the first refusal of the decoder since the open, and tells it once pictures have shown.
  void NoteRefusal(Refusal why);
  // The decoder and schedule start again at an entry of the index.
  void MovedTo(const DvrIndexEntry& entry);
  void ApplyPendingSeek();
  void ShowPendingSliderPicture();
  // A stop, a newer session or a seek cuts a pacing wait.
  bool Interrupted() const;
  // A stop or a newer session ends this one.
  bool SessionOver() const;
  void EndOfFile();
  // A record at `offset` did not read whole (`e`): with the policy, playing goes on from the index
  // entry after it and the sink hears where; true. Otherwise, at the plain end, or without such an
  // entry: EndOfFile, false.
  bool PastDamage(std::uint64_t offset, DvrError e);

  FilePlaybackSetup setup_;
  PlaybackSink* sink_;
  Clock* clock_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<std::int32_t> state_{static_cast<std::int32_t>(PlayerState::Stopped)};
  std::atomic<std::int32_t> speed_{kNormalSpeed};
  std::atomic<std::uint32_t> position_{0};
  std::atomic<std::uint32_t> duration_{0};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<std::uint64_t> recordsRead_{0};
  std::atomic<bool> stopRequested_{true};
  std::atomic<bool> seekPending_{false};
  std::atomic<bool> sliderPicturePending_{false};  // a paused drag's picture is asked for
  std::atomic<std::uint64_t> session_{0};          // written under lock_: bumped by every play from stopped
  std::atomic<std::uint64_t> sessionDone_{0};      // the last session that said its last word
  bool quit_ = false;                               // under lock_
  struct PendingSeek {
    bool bySlider = true;
    std::uint32_t value = 0;  // the slider, or the target in ms
    SeekWay way = SeekWay::kRule;
  };
  PendingSeek pendingSeek_;                   // under lock_
  std::uint32_t pictureSlider_ = 0;           // under lock_
  std::optional<PlayerOpenResult> opened_;   // under lock_
  std::thread readerThread_;

  // The reader's own.
  std::uint64_t mySession_ = 0;
  bool endTold_ = false;  // this session's sink heard PlaybackEnded
  DvrFileReader reader_;
  DvrFileHeader header_;
  DvrRecordType shownType_ = RECORD_VIDEO;
  std::unique_ptr<VideoDecoder> decoder_;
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
  bool audioSeen_ = false;  // sound has played: its queue steers the pacing

  // Written by the reader under pictureLock_ (the reader reads it without).
  mutable std::mutex pictureLock_;
  std::vector<std::uint8_t> frame_;
  bool havePicture_ = false;  // frame_ holds a picture of this opening
};

}  // namespace dvr

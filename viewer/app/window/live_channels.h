// The live channels of the window's panes, at most one per pane. A channel is opened with what
// the tree knows of its camera and the window's seams (pane sink, display state, sound, decoders,
// the recorder's control connections for stream switches); its threads reach the window only
// through the window's call queue: reports go to `report` with the recorder they concern (the
// window's RecorderMessages), a report that repeats the pane's report still waiting in the queue
// only adds to its count (a recorder that flaps reports at every reconnect; a busy window thread
// then finds one call per pane, not one per reconnect), a snapshot's picture is copied and written by `stills` (the pump
// never waits on a disk), and a first connection that fails is handed to `openFailed` unless a
// newer camera has taken the pane since.
//
// Threads: every method runs on the user-interface thread and returns at once. Stop tells the
// channel to stop, takes the pane back (the channel's pictures pass through a PaneSinkGate, closed
// then, so a channel still ending never reaches a pane that another camera shows meanwhile) and
// hands the channel to the "live-retirer" thread, which joins it (its thread may be inside a
// connect or a decoder open). The channels' threads never wait on this thread.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/retirer.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/pane_sink_gate.h"

namespace dvr {
class ConnectionTable;
class StillWriter;
}

namespace dvr::viewer {

class CallQueue;

class LiveChannels {
 public:
  struct Seams {
    PaneSink* sink = nullptr;
    LiveDisplayState* display = nullptr;
    SoundOutput* sound = nullptr;  // null: no sound
    LiveDecoderFactory decoders;   // empty: the viewer's decoders
    std::chrono::milliseconds headTimeout{5000};
    std::chrono::milliseconds silenceTimeout{8000};
    ConnectionTable* connections = nullptr;
    CallQueue* calls = nullptr;
    StillWriter* stills = nullptr;  // writes live snapshots
    std::function<void(const QString& title, const QString& text)> notify;
    // What a channel reports, with the recorder it concerns ("host:control port"), on the
    // user-interface thread; `times`: the report came that many times in a row.
    std::function<void(const std::string& recorder, int pane, const ChannelNotice& notice, int times)> report;
    // The first connection of the pane's channel failed (on the user-interface thread).
    std::function<void(int pane)> openFailed;
  };

  explicit LiveChannels(Seams seams) : seams_(std::move(seams)) {}

  // Replaces the pane's channel by one for `channel` (1-based) of the recorder at host and
  // control port, recording to `recordDisk` when `record`. False when it did not open (nothing
  // is left in the pane then).
  bool Open(int pane, const std::string& host, int controlPort, int channel, const std::string& displayName,
            bool record, char recordDisk);
  // Stops the pane's channel and frees the pane without waiting for the channel's thread; false
  // when it had none.
  bool Stop(int pane);
  LiveChannel* At(int pane) const;

 private:
  // A report posted to the window and not run yet, which repeats add to.
  struct WaitingReport {
    std::string recorder;
    ChannelNotice notice;
    int times = 1;
  };
  void PostReport(const std::string& recorder, int pane, const ChannelNotice& notice);

  Seams seams_;
  std::mutex waitingMutex_;  // channel threads post, the user-interface thread runs
  std::array<std::shared_ptr<WaitingReport>, kMaxPanes> waiting_;
  // A pane's channel and the gate its pictures pass through; retired together, the channel first.
  struct Live {
    Live(PaneSink& sink, int pane) : gate(sink, pane) {}
    PaneSinkGate gate;
    std::unique_ptr<LiveChannel> channel;
  };
  std::array<std::unique_ptr<Live>, kMaxPanes> live_;
  std::array<uint64_t, kMaxPanes> generation_{};  // bumped by every channel opened in a pane
  // Declared last: the stopped channels still report here, so they go first.
  platform::Retirer retirer_{"live-retirer"};
};

}  // namespace dvr::viewer

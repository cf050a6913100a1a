/*
 * Keeps at most one live channel per pane and brings what the channels' threads report back to the
 * user-interface thread. Open fills a LiveChannelSetup whose callbacks capture values or seams,
 * stops any channel already in the pane, and keeps the new channel together with its PaneSinkGate.
 * Stop closes the gate and hands both to the retirer. A per-pane generation counter drops late
 * open failures once the pane has a newer channel. A mutex-guarded per-pane slot merges identical
 * reports still waiting in the queue.
 */
#include "viewer/app/window/live_channels.h"

#include <vector>

#include "display/still_writer.h"

#include "viewer/app/panes/call_queue.h"
#include "viewer/app/playback/still_commands.h"
#include "viewer/protocol/connection_table.h"

namespace dvr::viewer {

bool LiveChannels::Open(int pane, const std::string& host, int controlPort, int channel,
                        const std::string& displayName, bool record, char recordDisk) {
  if (pane < 0 || pane >= kMaxPanes) return false;
  LiveChannelSetup setup;
  setup.pane = pane;
  setup.host = host;
  // The stream port is the control port plus one, e.g. control port 9000 streams on 9001.
  setup.stream_port = static_cast<uint16_t>(controlPort + 1);
  setup.channel = channel;
  setup.display_name = displayName;
  setup.record = record;
  setup.record_disk = recordDisk;
  setup.display = seams_.display;
  setup.sound = seams_.sound;
  setup.decoders = seams_.decoders;
  setup.head_timeout_ms = static_cast<int>(seams_.headTimeout.count());
  setup.silence_timeout_ms = static_cast<int>(seams_.silenceTimeout.count());
  ConnectionTable* table = seams_.connections;
  // The switch counts as sent only when UseAsync returns a positive value. The table, host and
  // port are captured by value, so the callback does not depend on this call's locals.
  setup.send_stream_switch = [table, host, controlPort](uint32_t streamId, bool toMain) {
    return table->UseAsync(
               host, static_cast<uint16_t>(controlPort),
               [streamId, toMain](ControlConnection& c) { return c.SendStreamSwitch(streamId, toMain); }, true) > 0;
  };
  // The channel's threads reach the window through its call queue only.
  CallQueue* calls = seams_.calls;
  // The channel connects on its own thread; when that first connection fails the pane is freed.
  const uint64_t generation = ++generation_[static_cast<size_t>(pane)];
  setup.open_failed = [this, calls, generation](int p) {
    calls->Post([this, p, generation] {
      // This check runs on the user-interface thread when the queued call runs. Example: a channel
      // opened in generation 3 whose pane was reopened as generation 4 finds a mismatch, and its
      // failure does nothing.
      if (p >= 0 && p < kMaxPanes && generation_[static_cast<size_t>(p)] == generation) seams_.openFailed(p);
    });
  };
  // A snapshot asked for on a live pane: the picture is copied on the pump's thread and written by
  // the stills' thread.
  setup.snapshot = [stills = seams_.stills, folder = LiveSnapshotFolder()](int p, const uint8_t* yuy2, int w, int h) {
    // YUY2 has two bytes per pixel, so 640x480 copies 614400 bytes. The sizes are widened to
    // size_t before multiplying.
    std::vector<uint8_t> picture(yuy2, yuy2 + static_cast<size_t>(w) * static_cast<size_t>(h) * 2);
    stills->Post([p, w, h, folder, picture = std::move(picture)]() -> StillResult {
      std::filesystem::path saved;
      const std::string why = SaveFrameSnapshot(picture.data(), w, h, folder, &saved);
      // A failure message converts to a plain StillResult and a success becomes a Note. The
      // channel number shown is the pane index plus one.
      if (!why.empty()) return "channel " + std::to_string(p + 1) + ": snapshot not saved: " + why;
      return StillResult::Note("channel " + std::to_string(p + 1) + ": snapshot saved as " + saved.string());
    });
  };
  // The recorder key joins the host and the control port, e.g. host "dvr" and port 9000 give
  // "dvr:9000".
  setup.report = [this, recorder = host + ":" + std::to_string(controlPort)](int p, const ChannelNotice& notice) {
    PostReport(recorder, p, notice);
  };

  // The old channel is stopped first, so its gate for this pane is closed before the new gate is
  // built.
  Stop(pane);
  auto live = std::make_unique<Live>(*seams_.sink, pane);
  // The channel gets a pointer into the Live that owns the gate, which is why the gate and the
  // channel are kept and retired together.
  setup.sink = &live->gate;
  live->channel = std::make_unique<LiveChannel>(std::move(setup));
  // On failure the new Live is destroyed here. The pane stays empty because Stop already took it.
  if (!live->channel->Open()) return false;
  live_[static_cast<size_t>(pane)] = std::move(live);
  return true;
}

// Example: three identical notices before the window thread runs give one report call with times
// 3. A report with the same recorder, condition, cleared flag and text as the pane's waiting
// report only raises its count.
void LiveChannels::PostReport(const std::string& recorder, int pane, const ChannelNotice& notice) {
  if (pane < 0 || pane >= kMaxPanes) return;
  auto report = std::make_shared<WaitingReport>(WaitingReport{recorder, notice});
  {
    std::lock_guard lock(waitingMutex_);
    auto& waiting = waiting_[static_cast<size_t>(pane)];
    if (waiting && waiting->recorder == recorder && waiting->notice.condition == notice.condition &&
        waiting->notice.cleared == notice.cleared && waiting->notice.text == notice.text) {
      ++waiting->times;
      return;
    }
    // A different report replaces the slot. The earlier one still runs from its own queued call,
    // but later repeats can no longer add to it.
    waiting = report;
  }
  seams_.calls->Post([this, pane, report] {
    int times = 0;
    {
      std::lock_guard lock(waitingMutex_);
      // The count is read and the slot cleared under one lock. A concurrent repeat is therefore
      // either counted in this call or starts a new report.
      times = report->times;
      // Repeats from here on are a new report.
      if (waiting_[static_cast<size_t>(pane)] == report) waiting_[static_cast<size_t>(pane)].reset();
    }
    // The callback runs outside the lock, so it can lead to further reports without deadlocking on
    // waitingMutex_.
    seams_.report(report->recorder, pane, report->notice, times);
  });
}

bool LiveChannels::Stop(int pane) {
  if (pane < 0 || pane >= kMaxPanes || !live_[static_cast<size_t>(pane)]) return false;
  std::unique_ptr<Live> live = std::move(live_[static_cast<size_t>(pane)]);
  // Stopping is only requested here; the join happens on the retirer's thread.
  live->channel->RequestStop();
  // The pane is the window's again from here, whatever the channel's thread still does.
  live->gate.Close();
  retirer_.Retire(std::move(live));
  return true;
}

LiveChannel* LiveChannels::At(int pane) const {
  if (pane < 0 || pane >= kMaxPanes || !live_[static_cast<size_t>(pane)]) return nullptr;
  // The pointer is borrowed and stays valid only until the pane is stopped or reopened.
  return live_[static_cast<size_t>(pane)]->channel.get();
}

}  // namespace dvr::viewer

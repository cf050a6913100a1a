// The few threads ("live-pump") that run every live stream while it plays: at each tick of a
// common 40 ms grid a pump thread takes what its streams' connections hold, cuts and queues the
// records, and shows the pictures that are due. A thread wakes once a tick however many streams
// it runs, instead of two threads per stream waking for every record and every picture: on a
// machine where a wake costs more than decoding a small picture, that wake is most of the cost
// of a channel. A thread takes streams up to kThreadLoad, each weighing its picture size in
// 352 x 288 pictures (at least 1), so that the decoding of one thread stays well within a core;
// more streams get more threads.
// A stream's own thread attaches it while it plays and detaches it to reconnect or stop; after
// Detach returns, the stream is never stepped again.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wakeable_sleep.h"

namespace dvr {

class LivePump {
 public:
  static constexpr int kTickMs = 40;
  static constexpr int kThreadLoad = 16;

  // The weight of a stream of width x height pictures: 352 x 288 pictures, rounded up, at least
  // 1 and at most kThreadLoad.
  static int Weight(int width, int height);

  // What a pump thread steps at every tick, never two at once.
  class Stream {
   public:
    virtual ~Stream() = default;
    // First every stream of the thread takes what its connection holds, then every stream
    // decodes and shows: the receives run back to back, through a kernel receive path the one
    // before left in the cache, and no receive comes between two decodes.
    virtual void PumpReceive() {}
    virtual void PumpStep() = 0;
    // After every stream of the thread was stepped in a tick: what a step held back for the
    // tick's end (a repaint request) goes out now, once for the whole tick.
    virtual void PumpTickDone() {}
  };

  // A pump thread of the process with room for a stream of `weight`, which it steps from its
  // next tick on; the stream keeps the thread while it holds the pointer.
  static std::shared_ptr<LivePump> Attach(Stream* stream, int weight);
  // Waits for a step of `stream` in progress; it is not stepped again.
  void Detach(Stream* stream);

  LivePump();
  ~LivePump();
  LivePump(const LivePump&) = delete;
  LivePump& operator=(const LivePump&) = delete;

 private:
  void Run();

  std::mutex mutex_;  // held while a stream is stepped
  WakeableSleep sleep_;  // between ticks; woken to end the thread
  struct Entry {
    Stream* stream;
    int weight;
  };
  std::vector<Entry> streams_;
  int load_ = 0;  // the weights of the streams
  std::thread thread_;

  friend class LivePumps;
};

}  // namespace dvr

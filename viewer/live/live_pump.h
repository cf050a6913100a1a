// The few threads ("live-pump") that run every live stream while it plays: at each tick of a
// common 20 ms grid a pump thread takes what its streams' connections hold, cuts and queues the
// records, and shows the pictures that are due. A thread wakes once a tick however many streams
// it runs (up to kStreamsPerThread; more streams get more threads), instead of two threads per
// stream waking for every record and every picture: on a machine where a wake costs more than
// decoding a small picture, that wake is most of the cost of a channel.
// A stream's own thread attaches it while it plays and detaches it to reconnect or stop; after
// Detach returns, the stream is never stepped again.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dvr {

class LivePump {
 public:
  static constexpr int kTickMs = 40;
  static constexpr int kStreamsPerThread = 9;

  // What a pump thread steps at every tick, never two at once.
  class Stream {
   public:
    virtual ~Stream() = default;
    virtual void PumpStep() = 0;
  };

  // A pump thread of the process with room for one more stream, which it steps from its next
  // tick on; the stream keeps the thread while it holds the pointer.
  static std::shared_ptr<LivePump> Attach(Stream* stream);
  // Waits for a step of `stream` in progress; it is not stepped again.
  void Detach(Stream* stream);

  LivePump();
  ~LivePump();
  LivePump(const LivePump&) = delete;
  LivePump& operator=(const LivePump&) = delete;

 private:
  void Run();

  std::mutex mutex_;  // held while a stream is stepped
  std::condition_variable stop_changed_;
  bool stop_ = false;
  std::vector<Stream*> streams_;
  // Streams promised by Attach (counted against kStreamsPerThread before they are added).
  int places_taken_ = 0;
  std::thread thread_;

  friend class LivePumps;
};

}  // namespace dvr

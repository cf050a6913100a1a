/*
 * Gives the window a decoder factory whose first call blocks on a shared condition variable until
 * Release or 10 s. It then wraps the viewer's decoder in NoticedDecoder, whose destructor sets the
 * gone flag. Later calls go straight to ViewerLiveDecoders. The factory lambda and the wrapper's
 * callback both hold the state, so it lives as long as either does.
 */
#include "viewer/app/tests/held_decoder_open.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "viewer/app/tests/viewer_test_support.h"

namespace dvr::viewer::test {

struct HeldDecoderOpen::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = true;
  bool entered = false;
  bool released = false;
  bool returned = false;
  bool gone = false;

  bool Is(bool State::*flag) {
    std::lock_guard lock(mutex);
    return this->*flag;
  }
};

namespace {

// The viewer's decoder for the plan, telling when it goes.
class NoticedDecoder final : public VideoDecoder {
 public:
  NoticedDecoder(std::unique_ptr<VideoDecoder> decoder, std::function<void()> gone)
      : decoder_(std::move(decoder)), gone_(std::move(gone)) {}
  ~NoticedDecoder() override {
    // The inner decoder is destroyed before gone is set, so WaitGone succeeds only after the real
    // decoder is gone.
    decoder_.reset();
    gone_();
  }
  bool Open() override { return decoder_->Open(); }
  DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) override {
    return decoder_->Decode(record, out);
  }
  DecodeResult Drain(std::uint8_t* out) override { return decoder_->Drain(out); }
  void Reset() override { decoder_->Reset(); }
  DecodeResult WritePicture(std::uint8_t* out) override { return decoder_->WritePicture(out); }
  std::string Failure() const override { return decoder_->Failure(); }

 private:
  std::unique_ptr<VideoDecoder> decoder_;
  std::function<void()> gone_;
};

}  // namespace

HeldDecoderOpen::HeldDecoderOpen() : state_(std::make_shared<State>()) {}

LiveDecoderFactory HeldDecoderOpen::Factory() const {
  return [state = state_](const LiveDecoderPlan& plan) -> std::unique_ptr<VideoDecoder> {
    {
      std::unique_lock lock(state->mutex);
      if (state->armed) {
        state->armed = false;
        state->entered = true;
        state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->released; });
        state->returned = true;
      } else {
        // Later calls only test armed under the lock and never wait.
        return ViewerLiveDecoders()(plan);
      }
    }
    // The real decoder is made after the lock is released, so a slow open does not hold up the
    // test's flag reads.
    std::unique_ptr<VideoDecoder> decoder = ViewerLiveDecoders()(plan);
    // A null decoder is returned unwrapped, and gone is then never set.
    if (!decoder) return nullptr;
    return std::make_unique<NoticedDecoder>(std::move(decoder), [state] {
      // gone is written under the mutex because Is reads it from the test's thread while the
      // decoder may die on another.
      std::lock_guard gone(state->mutex);
      state->gone = true;
    });
  };
}

bool HeldDecoderOpen::WaitEntered(int ms) const {
  return WaitUntil([this] { return state_->Is(&State::entered); }, ms);
}

bool HeldDecoderOpen::Returned() const { return state_->Is(&State::returned); }

void HeldDecoderOpen::Release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

bool HeldDecoderOpen::WaitGone(int ms) const {
  return WaitUntil([this] { return state_->Is(&State::gone); }, ms);
}

}  // namespace dvr::viewer::test

// Reads, interrupts, DPCs and clean-up on their own threads, as on a machine with several
// processors: every request is completed exactly once and nothing is written where it must not be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "driver/grabcore/tests/capture_world.h"

namespace grabcore {
namespace {

using namespace kernel;
using testing::PendingRead;

class CaptureStress : public testing::CaptureWorld {};

TEST_F(CaptureStress, EveryRequestCompletesExactlyOnceWhileCleanupRacesTheDpcs) {
  constexpr int kRounds = 3;
  constexpr int kReadsPerRound = 120;
  Bring();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    handle_ = std::make_unique<DeviceHandle>(Pdo());
    ASSERT_EQ(handle_->OpenStatus(), STATUS_SUCCESS);
    const ULONG bytes = testing::VideoBytes(64, 32);
    ASSERT_EQ(Command(CAPTURE_CMD_SET_SIZE, 64, 32).status, STATUS_SUCCESS);
    // The first read becomes the standby buffer: never handed back filled, only cancelled at
    // clean-up.
    PendingRead& standby = SendRead(bytes);
    ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::unique_ptr<PendingRead>> sent;
    std::thread engine([&] {
      std::deque<PendingRead*> outstanding;
      for (int i = 0; i < kReadsPerRound; ++i) {
        // At most four reads are kept outstanding, waiting on the oldest, since a fifth finds
        // every page table in use and would be refused.
        while (outstanding.size() >= 4) {
          if (outstanding.front()->Finished())
            outstanding.pop_front();
          else
            std::this_thread::yield();
        }
        // sent owns every read so all of them can be checked after the threads join.
        sent.push_back(std::make_unique<PendingRead>(handle_->Target(), handle_->File(), bytes, true));
        if (sent.back()->Send() != STATUS_PENDING) ++refused;
        outstanding.push_back(sent.back().get());
      }
    });
    std::thread chip([&] {
      while (!stop) {
        // Each field comes one tick later, so its time stamp differs; when no field is captured
        // the thread yields.
        kernel_.AdvanceInterruptTime(1);
        if (!Chip().CaptureField()) std::this_thread::yield();
      }
    });
    std::thread dpcs([&] {
      while (!stop)
        if (kernel_.RunDpcs() == 0) std::this_thread::yield();
    });
    engine.join();
    Close();  // clean-up races the chip and the DPCs
    stop = true;
    chip.join();
    dpcs.join();
    // Drains any DPC queued after the DPC thread stopped, so every read is finished before the
    // checks.
    kernel_.RunDpcs();

    EXPECT_EQ(refused.load(), 0);
    int filled = 0;
    int cancelled = 0;
    for (const auto& read : sent) {
      ASSERT_TRUE(read->Finished());
      if (read->Status().Status == STATUS_SUCCESS) {
        ++filled;
        EXPECT_EQ(read->Status().Information, bytes);
      } else {
        EXPECT_EQ(read->Status().Status, STATUS_CANCELLED);
        ++cancelled;
      }
    }
    // Each read ends either filled or cancelled, none left pending.
    EXPECT_EQ(filled + cancelled, kReadsPerRound);
    // At least one field got through, so the race did not cancel everything.
    EXPECT_GT(filled, 0);
    EXPECT_EQ(standby.Status().Status, STATUS_CANCELLED);
    EXPECT_THAT(kernel_.Faults(), ::testing::IsEmpty());
    // Drops this round's reads before the next round opens a new handle.
    reads_.clear();
  }
}

}  // namespace
}  // namespace grabcore

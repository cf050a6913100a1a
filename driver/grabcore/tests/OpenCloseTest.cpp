// One handle at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "driver/grabcore/tests/DriverWorld.h"

namespace grabcore {
namespace {

using namespace kernel;

class OpenClose : public testing::DriverWorld {};

TEST_F(OpenClose, SecondOpenIsRefusedAndLeavesTheFirstAlone) {
  Bring();
  {
    DeviceHandle first(Pdo());
    ASSERT_EQ(first.OpenStatus(), STATUS_SUCCESS);
    // openFlag is 1 while a handle holds the device, and a fresh open puts both page-table indexes
    // on the standby table.
    EXPECT_EQ(Extension()->openFlag.load(), 1u);
    EXPECT_EQ(Extension()->videoPageTableIndex, kStandbyPageTable);
    EXPECT_EQ(Extension()->audioPageTableIndex, kStandbyPageTable);
    // As if the first handle's standby read had been taken.
    Extension()->videoPageTableIndex = 0;
    // The refused open must leave the first handle's state alone: the index stays at the 0 written
    // above instead of being reset to the standby table.
    DeviceHandle second(Pdo());
    EXPECT_EQ(second.OpenStatus(), STATUS_ACCESS_DENIED);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(Extension()->videoPageTableIndex, 0u);
    EXPECT_EQ(Extension()->openFlag.load(), 1u);
  }
  // Closing the first handle at scope end clears the flag; the refused one must not touch it.
  EXPECT_EQ(Extension()->openFlag.load(), 0u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_F(OpenClose, OpenCloseOpenResetsTheIndexesEachTime) {
  Bring();
  for (int round = 0; round < 2; ++round) {
    DeviceHandle handle(Pdo());
    ASSERT_EQ(handle.OpenStatus(), STATUS_SUCCESS);
    EXPECT_EQ(Extension()->videoPageTableIndex, kStandbyPageTable);
    EXPECT_EQ(Extension()->audioPageTableIndex, kStandbyPageTable);
    // Moved off the standby table so the next round's open has to reset them, showing the reset
    // happens on every open, not only the first.
    Extension()->videoPageTableIndex = 2;
    Extension()->audioPageTableIndex = 1;
    EXPECT_EQ(handle.Close(), STATUS_SUCCESS);
  }
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_F(OpenClose, RacingOpensLetExactlyOneThrough) {
  Bring();
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> opened{0};
    // go releases all four threads together so their opens overlap.
    std::atomic<bool> go{false};
    std::vector<std::unique_ptr<DeviceHandle>> handles(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        handles[t] = std::make_unique<DeviceHandle>(Pdo());
        if (handles[t]->IsOpen()) ++opened;
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(opened.load(), 1) << "round " << round;
    // Destroying the handles closes the winner; the flag back at 0 shows the losers changed
    // nothing.
    handles.clear();
    EXPECT_EQ(Extension()->openFlag.load(), 0u);
  }
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace grabcore

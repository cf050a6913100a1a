// One handle at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "driver/grabcore/tests/driver_world.h"

namespace grabcore {
namespace {

using namespace kernel;

class OpenClose : public testing::DriverWorld {};

TEST_F(OpenClose, SecondOpenIsRefusedAndLeavesTheFirstAlone) {
  Bring();
  {
    DeviceHandle first(Pdo());
    ASSERT_EQ(first.OpenStatus(), STATUS_SUCCESS);
    EXPECT_EQ(Extension()->openFlag.load(), 1u);
    EXPECT_EQ(Extension()->videoPageTableIndex, kStandbyPageTable);
    EXPECT_EQ(Extension()->audioPageTableIndex, kStandbyPageTable);
    // As if the first handle's standby read had been taken.
    Extension()->videoPageTableIndex = 0;
    DeviceHandle second(Pdo());
    EXPECT_EQ(second.OpenStatus(), STATUS_ACCESS_DENIED);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(Extension()->videoPageTableIndex, 0u);
    EXPECT_EQ(Extension()->openFlag.load(), 1u);
  }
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
    Extension()->videoPageTableIndex = 2;
    Extension()->audioPageTableIndex = 1;
    EXPECT_EQ(handle.Close(), STATUS_SUCCESS);
  }
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

// The interleaving that lets two opens through when the open flag is tested and set apart: the
// first open is held inside (on the lock that guards the indexes) while the second one runs.
TEST_F(OpenClose, RacingOpensLetExactlyOneThrough) {
  Bring();
  CaptureDeviceExtension* extension = Extension();
  KIRQL previous = AcquireSpinLock(&extension->lock);
  std::unique_ptr<DeviceHandle> first;
  std::unique_ptr<DeviceHandle> second;
  std::atomic<bool> secondDone{false};
  std::thread one([&] { first = std::make_unique<DeviceHandle>(Pdo()); });
  while (extension->lock.waiters.load() < 1) std::this_thread::yield();
  std::thread two([&] {
    second = std::make_unique<DeviceHandle>(Pdo());
    secondDone = true;
  });
  // The second open either finishes on its own or is held on the lock beside the first.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!secondDone && extension->lock.waiters.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ReleaseSpinLock(&extension->lock, previous);
  one.join();
  two.join();
  EXPECT_EQ(first->OpenStatus(), STATUS_SUCCESS);
  EXPECT_EQ(second->OpenStatus(), STATUS_ACCESS_DENIED);
  first.reset();
  second.reset();
  EXPECT_EQ(extension->openFlag.load(), 0u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace grabcore

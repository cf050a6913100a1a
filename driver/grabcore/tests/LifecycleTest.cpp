// Add, start, stop, start again and remove, and the ways each can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/grabcore/ChipContext.h"
#include "driver/grabcore/tests/DriverWorld.h"
#include "driver/kernel/Dpc.h"

namespace grabcore {
namespace {

using chip::ChipKind;
using namespace kernel;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Counts only the pool blocks carrying the driver's tag, so the kernel's own allocations are left
// out.
std::size_t DriverBlocks(const Kernel& kernel) {
  std::size_t count = 0;
  for (const PoolBlockInfo& block : kernel.PoolBlocks())
    if (block.tag == kPoolTag) ++count;
  return count;
}

class Lifecycle : public testing::DriverWorld, public ::testing::WithParamInterface<ChipKind> {
 protected:
  // Each test runs once per chip kind, with the world built for that chip.
  Lifecycle() : DriverWorld(GetParam()) {}
  bool Saa7134() const { return GetParam() == ChipKind::Saa7134; }
};

// Walks one device through its whole life and checks what it holds after each step: pool blocks,
// mappings, interrupt connections and interface state.
TEST_P(Lifecycle, AddStartStopStartRemoveLeavesNothing) {
  Load();
  EXPECT_THAT(kernel_.DebugLines(), ElementsAre("t\n"));
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  CaptureDeviceExtension* extension = Extension();
  EXPECT_EQ(extension->chipIsSaa7134, Saa7134() ? 1 : 0);
  EXPECT_TRUE(Fdo()->Flags & DO_DIRECT_IO);
  EXPECT_FALSE(Fdo()->Flags & DO_DEVICE_INITIALIZING);
  // Add attaches the new device directly above the bus driver's device.
  EXPECT_EQ(extension->lowerDevice, Pdo());
  // Page tables (5 per stream), rings (1 per stream); every block carries the driver's tag except
  // the interface name the kernel allocated.
  const std::size_t added = Saa7134() ? 12 : 6;
  EXPECT_EQ(DriverBlocks(kernel_), added);
  EXPECT_EQ(kernel_.PoolBlocks().size(), added + 1);
  for (int i = 0; i < kPageTablesPerStream; ++i) {
    // Each video page table's address is page aligned, and the audio tables exist only for the
    // Saa7134.
    EXPECT_EQ(extension->videoPageTableAddresses[i] & 0xFFF, 0u);
    EXPECT_EQ(extension->audioPageTables[i] != nullptr, Saa7134());
  }
  EXPECT_EQ(extension->audioRing != nullptr, Saa7134());
  auto interfaces = kernel_.Interfaces();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].interfaceClass, kCaptureInterfaceClass);
  EXPECT_EQ(interfaces[0].physicalDevice, Pdo());
  // The interface is registered at add time but enabled only by a successful start.
  EXPECT_FALSE(interfaces[0].enabled);

  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_TRUE(kernel_.Interfaces()[0].enabled);
  EXPECT_EQ(DriverBlocks(kernel_), added + 1);  // the chip context
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  auto connections = kernel_.ConnectedInterrupts();
  ASSERT_EQ(connections.size(), 1u);
  // The connection takes the vector, level and affinity the card was assigned, and uses the level
  // as its synchronize level too.
  EXPECT_EQ(connections[0].Vector, card_->Assigned().vector);
  EXPECT_EQ(connections[0].Irql, card_->Assigned().level);
  EXPECT_EQ(connections[0].SynchronizeIrql, card_->Assigned().level);
  EXPECT_EQ(connections[0].Affinity, card_->Assigned().affinity);
  EXPECT_EQ(connections[0].Mode, InterruptMode::LevelSensitive);
  EXPECT_TRUE(connections[0].Shared);
  EXPECT_FALSE(connections[0].FloatingSave);
  EXPECT_EQ(connections[0].Context, extension);

  ASSERT_EQ(Stop(), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  // Stop only disconnects the interrupt; the mapped window and the chip context remain until the
  // next start or remove.
  EXPECT_EQ(kernel_.MappingCount(), 1u);  // the window and the chip context stay
  EXPECT_EQ(DriverBlocks(kernel_), added + 1);
  EXPECT_NE(extension->chipContext, nullptr);

  // The log is cleared so that the writes checked below come only from the second start.
  Chip().ClearLog();
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  // The second start released the old context and built a new one, so the count is unchanged.
  EXPECT_EQ(DriverBlocks(kernel_), added + 1);  // the old context went, a fresh one came
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 1u);
  // A fresh chip context repeats its start-up register writes, one of which is checked here.
  EXPECT_THAT(Chip().Writes(), Contains(chip::RegisterAccess{true, 0x1B0, 4, 0x8E00}));  // start-up values again

  ASSERT_EQ(Remove(), STATUS_SUCCESS);
  EXPECT_FALSE(kernel_.DeviceExists(Pdo()->AttachedDevice));
  EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
  // Remove frees every pool block, the interface name included, and unmaps the window.
  EXPECT_THAT(kernel_.PoolBlocks(), IsEmpty());
  EXPECT_EQ(kernel_.MappingCount(), 0u);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_FALSE(kernel_.Interfaces()[0].enabled);
  EXPECT_EQ(kernel_.DeviceCount(), 1u);  // only the bus driver's own device is left
  // The configuration read comes from add, where the chip kind is decided. Each PnP request then
  // reaches the bus driver in the order sent.
  EXPECT_THAT(bus_.Received(), ElementsAre(Field(&chip::BusRequest::minor, MN_READ_CONFIG),
                                           Field(&chip::BusRequest::minor, MN_START_DEVICE),
                                           Field(&chip::BusRequest::minor, MN_STOP_DEVICE),
                                           Field(&chip::BusRequest::minor, MN_START_DEVICE),
                                           Field(&chip::BusRequest::minor, MN_REMOVE_DEVICE)));
}

TEST_P(Lifecycle, StartWithoutInterruptResourceFails) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  ResourceList resources = card_->Resources();
  // Dropping the first partial resource, the interrupt in the card's list, leaves interruptLevel
  // at 0, which start turns into this status.
  resources.List[0].Partial.erase(resources.List[0].Partial.begin());
  EXPECT_EQ(Start(resources), STATUS_BIOS_FAILED_TO_CONNECT_INTERRUPT);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_FALSE(kernel_.Interfaces()[0].enabled);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_P(Lifecycle, StartWithFailingInterruptConnectionFailsWithItsStatus) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  kernel_.FailNextInterruptConnection(STATUS_INSUFFICIENT_RESOURCES);
  // The failure path disables the interface and releases the chip context it had built.
  EXPECT_EQ(Start(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_FALSE(kernel_.Interfaces()[0].enabled);
  // A later start with a working connection succeeds.
  EXPECT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_P(Lifecycle, StartWithoutUsableResourcesFailsCleanly) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  ResourceList empty;
  // An empty list and a start with no resource list at all both fail before anything is mapped.
  EXPECT_EQ(Start(empty), STATUS_DEVICE_CONFIGURATION_ERROR);
  EXPECT_EQ(SendPnp(Pdo(), MN_START_DEVICE, nullptr, nullptr), STATUS_DEVICE_CONFIGURATION_ERROR);
  ResourceList noMemory = card_->Resources();
  // Removing the last partial resource, the memory one, leaves no chip context, which start
  // reports as a configuration error.
  noMemory.List[0].Partial.pop_back();
  EXPECT_EQ(Start(noMemory), STATUS_DEVICE_CONFIGURATION_ERROR);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_EQ(kernel_.MappingCount(), 0u);
  EXPECT_EQ(Extension()->chipContext, nullptr);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_P(Lifecycle, OnlyTheFirstMemoryResourceIsMapped) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  ResourceList resources = card_->Resources();
  // The memory resource appears twice, but TakeResources maps one only while no register window is
  // set.
  resources.List[0].Partial.push_back(resources.List[0].Partial.back());
  ASSERT_EQ(Start(resources), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  EXPECT_EQ(DriverBlocks(kernel_), (Saa7134() ? 12u : 6u) + 1);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_P(Lifecycle, FailedStartOfTheBusDriverFailsTheStart) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  bus_.behaviour.startStatus = STATUS_UNSUCCESSFUL;
  // The bus driver's failure is returned before any resource is read.
  EXPECT_EQ(Start(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(kernel_.MappingCount(), 0u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_P(Lifecycle, PendedStartOfTheBusDriverIsWaitedFor) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  // A pended start is waited for on the completion event before its status is read.
  bus_.behaviour.pendStart = true;
  EXPECT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 1u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

// Every PnP minor code other than start, stop and remove, and every power request, is passed down
// the stack unchanged.
TEST_P(Lifecycle, OtherPnpAndPowerRequestsReachTheBusDriver) {
  Bring();
  bus_.ClearReceived();
  EXPECT_EQ(SendPnp(Pdo(), MN_QUERY_CAPABILITIES), STATUS_SUCCESS);
  EXPECT_EQ(SendPnp(Pdo(), MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(SendPnp(Pdo(), 0x18), STATUS_NOT_SUPPORTED);  // unknown to everyone: keeps its status
  EXPECT_EQ(SendPower(Pdo(), MN_SET_POWER), STATUS_SUCCESS);
  EXPECT_EQ(SendPower(Pdo(), MN_QUERY_POWER), STATUS_SUCCESS);
  EXPECT_THAT(bus_.Received(), ElementsAre(Field(&chip::BusRequest::minor, MN_QUERY_CAPABILITIES),
                                           Field(&chip::BusRequest::minor, MN_QUERY_REMOVE_DEVICE),
                                           Field(&chip::BusRequest::minor, 0x18),
                                           Field(&chip::BusRequest::major, MJ_POWER),
                                           Field(&chip::BusRequest::major, MJ_POWER)));
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_P(Lifecycle, RemoveRunsQueuedDpcsBeforeFreeingThem) {
  Bring();
  // A DPC queued by hand stands in for one the interrupt routine queued before removal.
  InsertQueueDpc(&Extension()->videoDpc, nullptr, nullptr);
  EXPECT_EQ(kernel_.QueuedDpcCount(), 1u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
  // Remove flushed the DPC before freeing the extension that holds it, and no fault was recorded.
  EXPECT_EQ(kernel_.QueuedDpcCount(), 0u);
  EXPECT_THAT(kernel_.Faults(), IsEmpty());
}

TEST_P(Lifecycle, UnloadWithADeviceLeftSaysSo) {
  Bring();
  // Unloading while a device is still attached prints a warning line, and the device can still be
  // removed afterwards.
  DriverUnload(driver_);
  EXPECT_THAT(kernel_.DebugLines(), ElementsAre("t\n", "t\n", "DeviceObject not null\n"));
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
  DriverUnload(driver_);
  EXPECT_THAT(kernel_.DebugLines(), ElementsAre("t\n", "t\n", "DeviceObject not null\n", "t\n"));
}

// The test names carry the chip kind.
INSTANTIATE_TEST_SUITE_P(BothChips, Lifecycle, ::testing::Values(ChipKind::Saa7134, ChipKind::Saa7130),
                         [](const auto& info) { return info.param == ChipKind::Saa7134 ? "Saa7134" : "Saa7130"; });

// Creation failures: each leaves no device and nothing allocated.
class AddDeviceFailures : public testing::DriverWorld {};

TEST_F(AddDeviceFailures, IdentityDecidesTheKindAndAFailedReadMeansSaa7130) {
  Load();
  // With configuration requests pended, the final status decides, so the identity read still
  // succeeds and gives the Saa7134.
  bus_.behaviour.pendConfigRequests = true;  // the final status is what counts
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  EXPECT_EQ(Extension()->chipIsSaa7134, 1);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);

  // A failed configuration read, like a request that cannot be allocated below, makes the device
  // an Saa7130.
  bus_.behaviour.failConfigRequests = true;
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  EXPECT_EQ(Extension()->chipIsSaa7134, 0);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
  bus_.behaviour = {};

  kernel_.FailNextRequestAllocation();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  EXPECT_EQ(Extension()->chipIsSaa7134, 0);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);

  // The vendor is not looked at.
  card_->Config().Write(0, 2, 0xABCD);
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  EXPECT_EQ(Extension()->chipIsSaa7134, 1);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_F(AddDeviceFailures, FailedAttachFailsTheDevice) {
  Load();
  // A failed attach undoes the device creation, leaving only the bus driver's device and no pool
  // blocks.
  kernel_.FailNextAttach();
  EXPECT_EQ(Add(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
  EXPECT_EQ(kernel_.DeviceCount(), 1u);
  EXPECT_THAT(kernel_.PoolBlocks(), IsEmpty());
}

TEST_F(AddDeviceFailures, FailedInterfaceRegistrationFailsWithItsStatus) {
  Load();
  kernel_.FailNextInterfaceRegistration(STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(Add(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
  EXPECT_EQ(kernel_.DeviceCount(), 1u);
  EXPECT_THAT(kernel_.PoolBlocks(), IsEmpty());
}

TEST_F(AddDeviceFailures, ExhaustedPoolAtAnyPointFailsCleanly) {
  Load();
  // Pool allocation is made to fail after each count of successful allocations from 0 to 12, and
  // every such point must unwind fully.
  for (int allowed = 0; allowed <= 12; ++allowed) {
    SCOPED_TRACE(allowed);
    kernel_.FailPoolAllocationsAfter(allowed);
    EXPECT_EQ(Add(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
    EXPECT_THAT(kernel_.PoolBlocks(), IsEmpty());
  }
  // A limit of -1 lets allocations succeed again.
  kernel_.FailPoolAllocationsAfter(-1);
}

TEST_F(AddDeviceFailures, ExhaustedPoolAtStartFailsTheStart) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  // The window is mapped before the chip context is allocated, so the failed start must unmap it
  // as well.
  kernel_.FailPoolAllocationsAfter(0);
  EXPECT_EQ(Start(), STATUS_INSUFFICIENT_RESOURCES);
  kernel_.FailPoolAllocationsAfter(-1);
  EXPECT_EQ(kernel_.MappingCount(), 0u);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace grabcore

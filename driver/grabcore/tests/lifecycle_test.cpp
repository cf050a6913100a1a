// Add, start, stop, start again and remove, and the ways each can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/tests/driver_world.h"
#include "driver/kernel/dpc.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace grabcore {
namespace {

using chip::ChipKind;
using namespace kernel;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Counts only blocks tagged with kPoolTag. Untagged blocks, such as the interface name the kernel
// allocates and the contiguous dummy page, are left out.
std::size_t DriverBlocks(const Kernel& kernel) {
  std::size_t count = 0;
  for (const PoolBlockInfo& block : kernel.PoolBlocks())
    if (block.tag == kPoolTag) ++count;
  return count;
}

class Lifecycle : public testing::DriverWorld, public ::testing::WithParamInterface<ChipKind> {
 protected:
  // Each instance builds its card with the chip kind given as the test parameter.
  Lifecycle() : DriverWorld(GetParam()) {}
  bool Saa7134() const { return GetParam() == ChipKind::Saa7134; }
  // Page tables (5 per stream), rings (1 per stream) and the scratch table.
  std::size_t AddedBlocks() const { return Saa7134() ? 13 : 7; }
};

// One full life of a device, checking after each step what is allocated, mapped, connected and
// enabled.
TEST_P(Lifecycle, AddStartStopStartRemoveLeavesNothing) {
  Load();
  // Loading alone prints one "t" line.
  EXPECT_THAT(kernel_.DebugLines(), ElementsAre("t\n"));
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  CaptureDeviceExtension* extension = Extension();
  EXPECT_EQ(extension->chipIsSaa7134, Saa7134() ? 1 : 0);
  EXPECT_TRUE(Fdo()->Flags & DO_DIRECT_IO);
  EXPECT_FALSE(Fdo()->Flags & DO_DEVICE_INITIALIZING);
  EXPECT_EQ(extension->lowerDevice, Pdo());
  // Every pool block carries the driver's tag except the interface name the kernel allocated and
  // the dummy page, which is contiguous memory the chip can reach.
  const std::size_t added = AddedBlocks();
  // 13 tagged blocks for the Saa7134: 5 video and 5 audio page tables, 2 rings and the scratch
  // table. 7 for the Saa7130, which has no audio side. The two untagged blocks make up the total.
  EXPECT_EQ(DriverBlocks(kernel_), added);
  EXPECT_EQ(kernel_.PoolBlocks().size(), added + 2);
  // The dummy page must lie at or below 0xFFFFF000 and exist.
  EXPECT_LE(extension->dummyPageAddress, 0xFFFFF000u);
  EXPECT_NE(extension->dummyPageAddress, 0u);
  for (int i = 0; i < kPageTablesPerStream; ++i) {
    // Video page tables must start on a page boundary. Audio tables exist only on an Saa7134.
    EXPECT_EQ(extension->videoPageTableAddresses[i] & 0xFFF, 0u);
    EXPECT_EQ(extension->audioPageTables[i] != nullptr, Saa7134());
  }
  EXPECT_EQ(extension->audioRing != nullptr, Saa7134());
  auto interfaces = kernel_.Interfaces();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].interfaceClass, kCaptureInterfaceClass);
  EXPECT_EQ(interfaces[0].physicalDevice, Pdo());
  EXPECT_FALSE(interfaces[0].enabled);

  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_TRUE(kernel_.Interfaces()[0].enabled);
  // Start adds exactly one tagged block, the chip context, and maps one register window.
  EXPECT_EQ(DriverBlocks(kernel_), added + 1);  // the chip context
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  auto connections = kernel_.ConnectedInterrupts();
  ASSERT_EQ(connections.size(), 1u);
  // The interrupt is connected with the card's assigned vector, level and affinity, as
  // level-sensitive and shared, and with the extension as its context.
  EXPECT_EQ(connections[0].Vector, card_->Assigned().vector);
  EXPECT_EQ(connections[0].Irql, card_->Assigned().level);
  EXPECT_EQ(connections[0].SynchronizeIrql, card_->Assigned().level);
  EXPECT_EQ(connections[0].Affinity, card_->Assigned().affinity);
  EXPECT_EQ(connections[0].Mode, InterruptMode::LevelSensitive);
  EXPECT_TRUE(connections[0].Shared);
  EXPECT_FALSE(connections[0].FloatingSave);
  EXPECT_EQ(connections[0].Context, extension);

  // Stop disconnects the interrupt but keeps the mapping and the chip context.
  ASSERT_EQ(Stop(), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_EQ(kernel_.MappingCount(), 1u);  // the window and the chip context stay
  EXPECT_EQ(DriverBlocks(kernel_), added + 1);
  EXPECT_NE(extension->chipContext, nullptr);

  // The restart replaces the context, so the tagged block count stays the same. 0x8E00 written to
  // 0x1B0 shows the start-up register values were applied again.
  Chip().ClearLog();
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(DriverBlocks(kernel_), added + 1);  // the old context went, a fresh one came
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 1u);
  EXPECT_THAT(Chip().Writes(), Contains(chip::RegisterAccess{true, 0x1B0, 4, 0x8E00}));  // start-up values again

  DeviceObject* fdo = Fdo();
  ASSERT_TRUE(kernel_.DeviceExists(fdo));
  // Remove must free every pool block, unmap, disconnect, disable the interface and delete the
  // FDO.
  ASSERT_EQ(Remove(), STATUS_SUCCESS);
  EXPECT_FALSE(kernel_.DeviceExists(fdo));
  EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
  EXPECT_THAT(kernel_.PoolBlocks(), IsEmpty());
  EXPECT_EQ(kernel_.MappingCount(), 0u);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
  EXPECT_FALSE(kernel_.Interfaces()[0].enabled);
  EXPECT_EQ(kernel_.DeviceCount(), 1u);  // only the bus driver's own device is left
  // The bus driver saw the add-time configuration read, then each PnP step in order, and nothing
  // else.
  EXPECT_THAT(bus_.Received(), ElementsAre(Field(&chip::BusRequest::minor, MN_READ_CONFIG),
                                           Field(&chip::BusRequest::minor, MN_START_DEVICE),
                                           Field(&chip::BusRequest::minor, MN_STOP_DEVICE),
                                           Field(&chip::BusRequest::minor, MN_START_DEVICE),
                                           Field(&chip::BusRequest::minor, MN_REMOVE_DEVICE)));
}

// Every way a start can fail: the start reports it, nothing stays connected, mapped or enabled,
// and a later start with everything in order works.
TEST_P(Lifecycle, FailedStartsLeaveNothingBehind) {
  // Each row damages the resources or injects one failure. The row then names the status the start
  // must return.
  struct Case {
    const char* what;
    NTSTATUS expected;
    std::function<void(ResourceList&)> prepare;
    bool nullResources = false;
  } cases[] = {
      {"no interrupt resource", STATUS_BIOS_FAILED_TO_CONNECT_INTERRUPT,
       [](ResourceList& r) { r.List[0].Partial.erase(r.List[0].Partial.begin()); }},
      // The level a previous start found must not stand in for a missing interrupt resource.
      {"no interrupt resource after a stop", STATUS_BIOS_FAILED_TO_CONNECT_INTERRUPT,
       [this](ResourceList& r) {
         // An ASSERT here leaves only the lambda, not the test, so a failure shows as a status
         // mismatch below.
         ASSERT_EQ(Start(), STATUS_SUCCESS);
         ASSERT_EQ(Stop(), STATUS_SUCCESS);
         r.List[0].Partial.erase(r.List[0].Partial.begin());
       }},
      {"failing interrupt connection", STATUS_INSUFFICIENT_RESOURCES,
       [this](ResourceList&) { kernel_.FailNextInterruptConnection(STATUS_INSUFFICIENT_RESOURCES); }},
      // The interrupt was connected by then and must go again.
      {"failing interface enable", STATUS_UNSUCCESSFUL,
       [this](ResourceList&) { kernel_.FailNextInterfaceEnable(STATUS_UNSUCCESSFUL); }},
      {"no resources at all", STATUS_DEVICE_CONFIGURATION_ERROR, [](ResourceList& r) { r.List.clear(); }},
      {"no resource list", STATUS_DEVICE_CONFIGURATION_ERROR, [](ResourceList&) {}, true},
      {"no memory resource", STATUS_DEVICE_CONFIGURATION_ERROR,
       [](ResourceList& r) { r.List[0].Partial.pop_back(); }},
      {"bus driver fails its start", STATUS_UNSUCCESSFUL,
       [this](ResourceList&) { bus_.behaviour.startStatus = STATUS_UNSUCCESSFUL; }},
      {"pool exhausted", STATUS_INSUFFICIENT_RESOURCES,
       [this](ResourceList&) { kernel_.FailPoolAllocationsAfter(0); }},
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Add(), STATUS_SUCCESS);
    ResourceList resources = card_->Resources();
    c.prepare(resources);
    // Sends the start with no resource lists at all, not just empty ones.
    NTSTATUS status = c.nullResources ? SendPnp(Pdo(), MN_START_DEVICE, nullptr, nullptr) : Start(resources);
    // Fault injection is undone right after the failed start, so the checks and the retry below
    // run normally.
    kernel_.FailPoolAllocationsAfter(-1);
    bus_.behaviour = {};
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(kernel_.ConnectedInterruptCount(), 0u);
    EXPECT_EQ(kernel_.MappingCount(), 0u);
    // back() is the most recently registered interface, the one this round's Add made.
    EXPECT_FALSE(kernel_.Interfaces().back().enabled);
    EXPECT_EQ(Extension()->chipContext, nullptr);
    // A start with the card's intact resources must succeed after any of these failures.
    EXPECT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(kernel_.ConnectedInterruptCount(), 1u);
    EXPECT_TRUE(kernel_.Interfaces().back().enabled);
    // Removing here lets the next row begin with a fresh Add.
    ASSERT_EQ(Remove(), STATUS_SUCCESS);
  }
}

TEST_P(Lifecycle, OnlyTheFirstMemoryResourceIsMapped) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  ResourceList resources = card_->Resources();
  // Appends a copy of the last memory resource. The start must still map only one window and
  // allocate one context.
  resources.List[0].Partial.push_back(resources.List[0].Partial.back());
  ASSERT_EQ(Start(resources), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  EXPECT_EQ(DriverBlocks(kernel_), AddedBlocks() + 1);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

// The bus driver pends its start. The driver must wait for it and only then connect the interrupt.
TEST_P(Lifecycle, PendedStartOfTheBusDriverIsWaitedFor) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  bus_.behaviour.pendStart = true;
  EXPECT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.ConnectedInterruptCount(), 1u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

// Requests the driver does not handle go down unchanged. The unknown minor 0x18 comes back as not
// supported.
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

// A DPC still queued at removal must run before its storage is freed. A run after freeing would
// show up in Faults.
TEST_P(Lifecycle, RemoveRunsQueuedDpcsBeforeFreeingThem) {
  Bring();
  InsertQueueDpc(&Extension()->videoDpc, nullptr, nullptr);
  EXPECT_EQ(kernel_.QueuedDpcCount(), 1u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
  EXPECT_EQ(kernel_.QueuedDpcCount(), 0u);
  EXPECT_THAT(kernel_.Faults(), IsEmpty());
}

// Unloading with a device still present prints a warning after the unload's own "t". After
// removal, unload prints only "t".
TEST_P(Lifecycle, UnloadWithADeviceLeftSaysSo) {
  Bring();
  DriverUnload(driver_);
  EXPECT_THAT(kernel_.DebugLines(), ElementsAre("t\n", "t\n", "DeviceObject not null\n"));
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
  DriverUnload(driver_);
  EXPECT_THAT(kernel_.DebugLines(), ElementsAre("t\n", "t\n", "DeviceObject not null\n", "t\n"));
}

// Names each instance after its chip, so failures show which chip broke.
INSTANTIATE_TEST_SUITE_P(BothChips, Lifecycle, ::testing::Values(ChipKind::Saa7134, ChipKind::Saa7130),
                         [](const auto& info) { return info.param == ChipKind::Saa7134 ? "Saa7134" : "Saa7130"; });

// Creation failures: each leaves no device and nothing allocated.
class AddDeviceFailures : public testing::DriverWorld {};

// Add reads the device id from configuration space, with the request possibly pended. Any failure
// to read, and any id but 0x7134, gives an Saa7130 without an audio ring.
TEST_F(AddDeviceFailures, IdentityDecidesTheKindAndAFailedReadMeansSaa7130) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    UCHAR saa7134;
  } cases[] = {
      {"device id 0x7134, read pended", [this] { bus_.behaviour.pendConfigRequests = true; }, 1},
      {"read failed", [this] { bus_.behaviour.failConfigRequests = true; }, 0},
      {"no request for the read", [this] { kernel_.FailNextRequestAllocation(); }, 0},
      {"vendor not looked at", [this] { card_->Config().Write(0, 2, 0xABCD); }, 1},
      {"device id 0x7130", [this] { card_->Config().Write(2, 2, 0x7130); }, 0},
      {"any other device id", [this] { card_->Config().Write(2, 2, 0x7133); }, 0},
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets the identity each round: 0x1131 at offset 0 and device id 0x7134 at offset 2.
    card_->Config().Write(0, 4, 0x71341131);
    c.prepare();
    ASSERT_EQ(Add(), STATUS_SUCCESS);
    // The bus behaviour is reset after Add, so Remove is not affected by the row's fault.
    bus_.behaviour = {};
    EXPECT_EQ(Extension()->chipIsSaa7134, c.saa7134);
    EXPECT_EQ(Extension()->audioRing != nullptr, c.saa7134 == 1);
    ASSERT_EQ(Remove(), STATUS_SUCCESS);
  }
}

// A failed attach must end Add with no such device, leave nothing attached and free every block.
TEST_F(AddDeviceFailures, FailedAttachFailsTheDevice) {
  Load();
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

// Lets 0, 1, 2, ... allocations succeed in turn until Add succeeds. Every earlier attempt must
// fail with insufficient resources and leave nothing behind.
TEST_F(AddDeviceFailures, ExhaustedPoolAtAnyPointFailsCleanly) {
  Load();
  // Every allocation AddDevice makes, failed in turn, until it has all it needs.
  int allowed = 0;
  for (;; ++allowed) {
    SCOPED_TRACE(allowed);
    kernel_.FailPoolAllocationsAfter(allowed);
    NTSTATUS status = Add();
    if (status == STATUS_SUCCESS) break;
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
    EXPECT_THAT(kernel_.PoolBlocks(), IsEmpty());
    // Stops the loop if Add never succeeds.
    ASSERT_LT(allowed, 100);
  }
  kernel_.FailPoolAllocationsAfter(-1);
  // The count of allocations Add needs on an Saa7134, listed in the comment.
  EXPECT_EQ(allowed, 15);  // 10 page tables, 2 rings, the dummy page, the scratch table, the interface name
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

// Removal waits for every request inside the driver; once it has begun, nothing enters.
TEST_F(AddDeviceFailures, RemoveWaitsForTheRemoveLockAndThenEveryDispatchRefuses) {
  Load();
  ASSERT_EQ(Add(), STATUS_SUCCESS);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  DeviceObject* fdo = Fdo();
  CaptureDeviceExtension* extension = Extension();
  // Holding the remove lock stands for a request in progress, which Remove must wait for.
  ASSERT_EQ(AcquireRemoveLock(&extension->removeLock), STATUS_SUCCESS);  // a request inside
  std::atomic<bool> removed{false};
  // Remove runs on its own thread, since it blocks until the lock is released.
  std::thread remover([&] {
    EXPECT_EQ(Remove(), STATUS_SUCCESS);
    removed = true;
  });
  // Removal has begun once the lock refuses newcomers; every dispatch routine must ask it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!extension->removeLock.removed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Releases the lock first, so the remover thread can finish and be joined before the test fails.
  if (!extension->removeLock.removed) {
    ReleaseRemoveLock(&extension->removeLock);
    remover.join();
    FAIL() << "removal never marked the remove lock";
  }
  // Once removal has begun, every dispatch routine must answer with delete pending.
  for (UCHAR major : {MJ_CREATE, MJ_CLOSE, MJ_READ, MJ_WRITE, MJ_DEVICE_CONTROL, MJ_CLEANUP}) {
    SCOPED_TRACE(static_cast<int>(major));
    IssuedRequest request(fdo, major);
    EXPECT_EQ(request.Send(), STATUS_DELETE_PENDING);
  }
  // After a short wait, Remove must still be blocked and the FDO must still exist.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed.load());
  EXPECT_TRUE(kernel_.DeviceExists(fdo));
  // Releasing the last hold lets Remove finish and delete the FDO.
  ReleaseRemoveLock(&extension->removeLock);
  remover.join();
  EXPECT_FALSE(kernel_.DeviceExists(fdo));
}

}  // namespace
}  // namespace grabcore

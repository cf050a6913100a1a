/*
 * Creates the capture device for one physical device: it builds the device extension in the device
 * object's own storage, reads the chip identity from the bus to choose SAA7134 or SAA7130, and
 * allocates the request rings and per-stream page tables plus a dummy page and a scratch table
 * that points every entry at it. It then attaches to the device stack, registers the capture
 * interface and prepares the DPCs and locks. Any failure goes through FailAddDevice, which frees
 * what the extension holds and deletes the device. The audio ring, audio tables and audio DPC
 * exist only for an SAA7134.
 */
#include <new>

#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/device_resources.h"
#include "driver/grabcore/grabcore.h"
#include "driver/grabcore/pci_config.h"
#include "driver/grabcore/request_ring.h"
#include "driver/kernel/hardware.h"
#include "driver/kernel/interfaces.h"
#include "driver/kernel/physical.h"
#include "driver/kernel/pool.h"

namespace grabcore {

using namespace kernel;

namespace {
// One page: 1024 entries of 4 bytes.
constexpr ULONG kPageTableBytes = 4096;

// Fills slot index with a table and its physical address; on allocation failure it returns false
// and leaves that slot null.
bool AllocatePageTables(void* (&tables)[kPageTablesPerStream], ULONG64 (&addresses)[kPageTablesPerStream], int index) {
  tables[index] = AllocatePool(kPageTableBytes, kPoolTag);
  if (tables[index] == nullptr) return false;
  addresses[index] = GetPhysicalAddress(tables[index]);
  return true;
}

// Undoes AddDevice from the point it reached; the device object goes last.
NTSTATUS FailAddDevice(DeviceObject* device, CaptureDeviceExtension* extension, NTSTATUS status) {
  FreePageTables(extension);
  FreeRequestRings(extension);
  if (extension->lowerDevice != nullptr) DetachDevice(extension->lowerDevice);
  // The extension was built with placement new, so its destructor runs by hand before DeleteDevice
  // releases the storage under it.
  extension->~CaptureDeviceExtension();
  DeleteDevice(device);
  return status;
}
}  // namespace

// Frees both the video and the audio tables; on an SAA7130 the audio slots were never filled and
// still hold null. Each pointer is reset so nothing keeps a freed address.
void FreePageTables(CaptureDeviceExtension* extension) {
  FreePool(extension->scratchTable);
  extension->scratchTable = nullptr;
  FreeContiguousMemory(extension->dummyPage);
  extension->dummyPage = nullptr;
  for (int i = 0; i < kPageTablesPerStream; ++i) {
    FreePool(extension->videoPageTables[i]);
    extension->videoPageTables[i] = nullptr;
    FreePool(extension->audioPageTables[i]);
    extension->audioPageTables[i] = nullptr;
  }
}

void FreeRequestRings(CaptureDeviceExtension* extension) {
  PoolDelete(extension->videoRing);
  extension->videoRing = nullptr;
  PoolDelete(extension->audioRing);
  extension->audioRing = nullptr;
}

void ReleaseChip(CaptureDeviceExtension* extension) {
  PoolDelete(extension->chipContext);
  extension->chipContext = nullptr;
  // Unmaps only a mapped window and zeroes the length, so the extension shows no window
  // afterwards.
  if (extension->registerWindow != nullptr) UnmapIoSpace(extension->registerWindow, extension->registerWindowLength);
  extension->registerWindow = nullptr;
  extension->registerWindowLength = 0;
}

NTSTATUS AddDevice(DriverObject* driver, DeviceObject* physicalDevice) {
  DeviceObject* device = nullptr;
  NTSTATUS status =
      CreateDevice(driver, sizeof(CaptureDeviceExtension), FILE_DEVICE_UNKNOWN, 0, false, &device);
  if (!NtSuccess(status)) return status;
  // Direct I/O: reads and writes reach the driver with their user buffers described by memory
  // lists rather than copied.
  device->Flags |= DO_DIRECT_IO;

  // CreateDevice reserved sizeof(CaptureDeviceExtension) bytes; the braces value-initialize them,
  // so every pointer starts null and FailAddDevice can run from any step.
  auto* extension = ::new (device->DeviceExtension) CaptureDeviceExtension{};
  extension->physicalDevice = physicalDevice;
  extension->ownDevice = device;

  // Only the device id decides the kind; a failed read leaves 0 and so an SAA7130.
  UCHAR identity[4];
  ReadPciConfigFromBus(physicalDevice, true, identity, 0, sizeof identity);
  // The device id is the second little-endian word: bytes 0x34 and 0x71 give 0x7134.
  ULONG deviceId = ULONG{identity[2]} | ULONG{identity[3]} << 8;
  extension->chipIsSaa7134 = deviceId == kSaa7134DeviceId ? 1 : 0;

  extension->videoRing = PoolNew<RequestRing>(kPoolTag);
  // Nothing is attached yet, so lowerDevice is still null and FailAddDevice skips the detach.
  if (extension->videoRing == nullptr) return FailAddDevice(device, extension, STATUS_INSUFFICIENT_RESOURCES);
  if (extension->chipIsSaa7134) {
    extension->audioRing = PoolNew<RequestRing>(kPoolTag);
    if (extension->audioRing == nullptr) return FailAddDevice(device, extension, STATUS_INSUFFICIENT_RESOURCES);
  }
  for (int i = 0; i < kPageTablesPerStream; ++i) {
    if (!AllocatePageTables(extension->videoPageTables, extension->videoPageTableAddresses, i))
      return FailAddDevice(device, extension, STATUS_INSUFFICIENT_RESOURCES);
    // On an SAA7130 only the video table is allocated at each index.
    if (extension->chipIsSaa7134 &&
        !AllocatePageTables(extension->audioPageTables, extension->audioPageTableAddresses, i))
      return FailAddDevice(device, extension, STATUS_INSUFFICIENT_RESOURCES);
  }

  // Unused page-table entries and a stream without buffers point at one page the chip can reach.
  extension->dummyPage = AllocateContiguousMemory(kPageTableBytes, 0xFFFFFFFF);
  extension->scratchTable = AllocatePool(kPageTableBytes, kPoolTag);
  // Both are checked at once; whichever one succeeded is freed by FreePageTables.
  if (extension->dummyPage == nullptr || extension->scratchTable == nullptr)
    return FailAddDevice(device, extension, STATUS_INSUFFICIENT_RESOURCES);
  extension->dummyPageAddress = static_cast<ULONG>(GetPhysicalAddress(extension->dummyPage));
  extension->scratchTableAddress = static_cast<ULONG>(GetPhysicalAddress(extension->scratchTable));
  // All 1024 entries receive the dummy page's address, least significant byte first, in the same
  // form the page tables use.
  for (ULONG i = 0; i < kPageTableBytes / 4; ++i) {
    auto* entry = static_cast<UCHAR*>(extension->scratchTable) + 4 * i;
    for (int b = 0; b < 4; ++b) entry[b] = static_cast<UCHAR>(extension->dummyPageAddress >> (8 * b));
  }

  // Attaching comes after the allocations, so only the two failures from here on need
  // FailAddDevice to detach.
  extension->lowerDevice = AttachDeviceToDeviceStack(device, physicalDevice);
  if (extension->lowerDevice == nullptr) return FailAddDevice(device, extension, STATUS_NO_SUCH_DEVICE);

  status = RegisterDeviceInterface(physicalDevice, kCaptureInterfaceClass, nullptr, &extension->interfaceName);
  if (!NtSuccess(status)) return FailAddDevice(device, extension, status);

  InitializeDpc(&extension->videoDpc, &VideoDpc, extension);
  if (extension->chipIsSaa7134) InitializeDpc(&extension->audioDpc, &AudioDpc, extension);
  InitializeDpc(&extension->videoLossDpc, &VideoLossDpc, extension);
  InitializeSpinLock(&extension->lock);
  InitializeRemoveLock(&extension->removeLock);
  // Cleared last, once the extension is complete, so no request is routed to the device before
  // then.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

}  // namespace grabcore

#pragma once
// The per-card state of the driver, kept in the device extension of its device object.
#include <atomic>

#include "driver/kernel/dpc.h"
#include "driver/kernel/interrupt.h"
#include "driver/kernel/io.h"
#include "driver/kernel/sync.h"

namespace grabcore {

using kernel::UCHAR;
using kernel::ULONG;
using kernel::ULONG64;

class ChipContext;
struct CaptureRequest;
struct RequestRing;

constexpr int kPageTablesPerStream = 5;
// Tables 0-3 serve queued requests in turn; table 4 the stream's standby buffer.
constexpr ULONG kStandbyPageTable = 4;

struct CaptureDeviceExtension {
  kernel::DeviceObject* physicalDevice = nullptr;
  kernel::DeviceObject* ownDevice = nullptr;
  kernel::DeviceObject* lowerDevice = nullptr;
  ULONG interruptVector = 0;
  std::atomic<ULONG> openFlag{0};  // 1 while a handle is open; taken with an atomic exchange
  ULONG registerWindowLength = 0;
  void* videoPageTables[kPageTablesPerStream] = {};
  void* audioPageTables[kPageTablesPerStream] = {};
  ULONG videoPageTableIndex = 0;
  ULONG audioPageTableIndex = 0;
  ULONG64 videoPageTableAddresses[kPageTablesPerStream] = {};
  ULONG64 audioPageTableAddresses[kPageTablesPerStream] = {};
  UCHAR* registerWindow = nullptr;
  kernel::UnicodeString interfaceName;
  kernel::Dpc videoDpc;
  kernel::Dpc audioDpc;
  UCHAR interruptLevel = 0;  // 0: no interrupt resource seen
  kernel::SpinLock lock;     // guards both rings and both page-table indexes
  ULONG interruptAffinity = 0;
  kernel::InterruptObject* interrupt = nullptr;
  RequestRing* videoRing = nullptr;
  RequestRing* audioRing = nullptr;
  CaptureRequest* videoStandby = nullptr;
  CaptureRequest* audioStandby = nullptr;
  std::atomic<kernel::Request*> waitRequest{nullptr};
  ChipContext* chipContext = nullptr;
  UCHAR chipIsSaa7134 = 0;
  // Keeps the device from being torn down while a request is inside the driver.
  kernel::RemoveLock removeLock;
  // Which page tables serve a request not yet completed (guarded by the lock): a table is
  // never refilled while the chip may still walk it.
  bool videoTableBusy[kPageTablesPerStream] = {};
  bool audioTableBusy[kPageTablesPerStream] = {};
  // A page the chip can reach (below 4 GB) that unused page-table entries point at, and a page
  // table whose every entry points at it: where a stream without any buffer is aimed.
  void* dummyPage = nullptr;
  ULONG dummyPageAddress = 0;
  void* scratchTable = nullptr;
  ULONG scratchTableAddress = 0;
  // Completes the wait request at dispatch level after the interrupt saw the signal go.
  kernel::Dpc videoLossDpc;
};

inline CaptureDeviceExtension* ExtensionOf(kernel::DeviceObject* device) {
  return static_cast<CaptureDeviceExtension*>(device->DeviceExtension);
}

}  // namespace grabcore

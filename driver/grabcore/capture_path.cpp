// Read requests, their page tables, the interrupt routine and the DPCs that hand filled buffers
// back, and clean-up.
#include <cstring>
#include <vector>

#include "driver/grabcore/capture_path.h"
#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/grabcore.h"
#include "driver/grabcore/request_ring.h"
#include "driver/kernel/pool.h"

namespace grabcore {

using namespace kernel;

namespace {
constexpr ULONG kVideoReport = 0x001;
constexpr ULONG kAudioReport = 0x008;
constexpr ULONG kVideoStatusReport = 0x100;
constexpr ULONG kSignalBit5 = 0x20;
constexpr ULONG kVideoChannel = 0;
constexpr ULONG kAudioChannel = 6;
// A 32-bit page-table entry reaches only the first 4 GB of the bus.
constexpr ULONG64 kHighestReachableFrame = 0xFFFFF;
constexpr ULONG kEntriesPerTable = 1024;
// Interrupt enables: per frame when interlaced, else per field (and, on an SAA7134, audio).
constexpr ULONG kEnablePerFrame = 0x00000001;
constexpr ULONG kEnablePerFieldAndAudio = 0x03000002;
constexpr ULONG kEnablePerField = 0x00000002;
constexpr ULONG kEnableVideoStatus = 0x00000010;
constexpr NTSTATUS STATUS_DEVICE_BUSY = static_cast<NTSTATUS>(0x80000011);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3);

NTSTATUS Finish(Request* request, NTSTATUS status, ULONG_PTR information = 0) {
  request->IoStatus.Status = status;
  request->IoStatus.Information = information;
  CompleteRequest(request, 0);
  return status;
}

void StoreLe32(void* at, ULONG value) {
  auto* bytes = static_cast<UCHAR*>(at);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<UCHAR>(value >> (8 * i));
}

// Hands a request back and frees its record; its page table may be filled again.
void CompleteCapture(CaptureDeviceExtension* extension, CaptureRequest* record, NTSTATUS status,
                     ULONG_PTR information) {
  KIRQL previous = AcquireSpinLock(&extension->lock);
  (record->video ? extension->videoTableBusy : extension->audioTableBusy)[record->tableIndex] = false;
  ReleaseSpinLock(&extension->lock, previous);
  Request* request = record->request;
  PoolDelete(record);
  Finish(request, status, information);
}

// The bytes a buffer must hold for the stream at the current capture size.
ULONG BytesNeeded(const CaptureDeviceExtension* extension, bool video) {
  if (!video) return kAudioOffset + 4;
  const DmaBlock& dma = extension->chipContext->dma;
  ULONG first = dma.interlaced ? kInterlacedPictureOffset : kFieldPictureOffset;
  return first + dma.bytesPerLine * dma.captureLines;
}

// The size may change after a buffer was queued (the engine sends its reads before the size),
// so a buffer is measured again whenever the chip is about to be aimed at it.
bool Fits(const CaptureDeviceExtension* extension, const CaptureRequest* record) {
  return record->byteCount >= BytesNeeded(extension, record->video);
}

// The oldest queued request that can hold what the chip writes; those too small for the capture
// size are set aside to be answered with STATUS_BUFFER_TOO_SMALL. Under the lock.
CaptureRequest* TakeFitting(CaptureDeviceExtension* extension, bool video, std::vector<CaptureRequest*>& tooSmall) {
  RequestRing* ring = video ? extension->videoRing : extension->audioRing;
  while (CaptureRequest* next = ring->Take()) {
    if (Fits(extension, next)) return next;
    tooSmall.push_back(next);
  }
  return nullptr;
}

void RefuseTooSmall(CaptureDeviceExtension* extension, const std::vector<CaptureRequest*>& tooSmall) {
  for (CaptureRequest* record : tooSmall) CompleteCapture(extension, record, STATUS_BUFFER_TOO_SMALL, 0);
}

// The standby buffer of a stream when it can take a whole field, else null.
CaptureRequest* FittingStandby(const CaptureDeviceExtension* extension, bool video) {
  CaptureRequest* standby = video ? extension->videoStandby : extension->audioStandby;
  return standby != nullptr && Fits(extension, standby) ? standby : nullptr;
}

// Aiming, under the extension's lock. The MMU is switched on whenever a table is given.
void AimVideo(CaptureDeviceExtension* extension, CaptureRequest* current) {
  DmaBlock& dma = extension->chipContext->dma;
  ULONG table;
  if (current != nullptr) {
    ULONG first = dma.interlaced ? kInterlacedPictureOffset : kFieldPictureOffset;
    dma.channel0.baseAddress1.Write(first);
    dma.channel0.baseAddress2.Write(dma.interlaced ? first + dma.bytesPerLine : first);
    table = current->pageTable;
  } else {
    dma.channel0.baseAddress1.Write(kFieldPictureOffset);
    dma.channel0.baseAddress2.Write(kFieldPictureOffset);
    CaptureRequest* standby = FittingStandby(extension, true);
    table = standby != nullptr ? standby->pageTable : extension->scratchTableAddress;
  }
  dma.channel0.mmuEnable.Write(1);
  dma.channel0.pageTableBase.Write(table >> kPageShift);
}

void AimAudio(CaptureDeviceExtension* extension, CaptureRequest* current) {
  DmaBlock& dma = extension->chipContext->dma;
  ULONG base = current != nullptr ? kAudioOffset : 0;
  CaptureRequest* standby = FittingStandby(extension, false);
  ULONG table = current != nullptr   ? current->pageTable
                : standby != nullptr ? standby->pageTable
                                     : extension->scratchTableAddress;
  dma.channel6.mmuEnable.Write(1);
  dma.channel6.baseAddress1.Write(base);
  dma.channel6.baseAddress2.Write(base);
  dma.channel6.pageTableBase.Write(table >> kPageShift);
}

// Checks the buffer before anything reaches a page table; STATUS_SUCCESS with the record filled.
NTSTATUS DescribeBuffer(CaptureDeviceExtension* extension, Request* request, CaptureRequest* record) {
  Mdl* mdl = request->MdlAddress;
  if (mdl == nullptr || MdlByteCount(mdl) == 0) return STATUS_INVALID_PARAMETER;
  if (MdlByteOffset(mdl) != 0) return STATUS_INVALID_PARAMETER;  // the tables map whole pages
  ULONG pages = ((MdlByteOffset(mdl) + MdlByteCount(mdl) - 1) >> kPageShift) + 1;
  if (pages > kMaxBufferPages || mdl->Frames.size() < pages) return STATUS_INVALID_PARAMETER;
  for (ULONG i = 0; i < pages; ++i)
    if (mdl->Frames[i] > kHighestReachableFrame) return STATUS_INVALID_PARAMETER;
  void* buffer = GetSystemAddressForMdl(mdl);
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  bool video = static_cast<const UCHAR*>(buffer)[0] != 0;
  if (!video && !extension->chipIsSaa7134) return STATUS_INVALID_DEVICE_REQUEST;
  // Room for the selector and the time stamp, or the selector and some sound.
  if (MdlByteCount(mdl) < (video ? kInterlacedPictureOffset : kAudioOffset + 4)) return STATUS_BUFFER_TOO_SMALL;
  record->request = request;
  record->buffer = buffer;
  record->byteCount = MdlByteCount(mdl);
  record->pageCount = pages;
  record->video = video;
  return STATUS_SUCCESS;
}

void FillPageTable(CaptureDeviceExtension* extension, void* table, const Mdl* mdl, ULONG pages) {
  auto* entries = static_cast<UCHAR*>(table);
  std::memset(entries, 0, kPageSize);
  for (ULONG i = 0; i < kEntriesPerTable; ++i) {
    ULONG entry = i < pages ? static_cast<ULONG>(mdl->Frames[i] << kPageShift) : extension->dummyPageAddress;
    StoreLe32(entries + 4 * i, entry);
  }
}

NTSTATUS AcceptRead(CaptureDeviceExtension* extension, Request* request) {
  if (extension->chipContext == nullptr) return Finish(request, STATUS_DEVICE_NOT_READY);
  CaptureRequest described;
  NTSTATUS status = DescribeBuffer(extension, request, &described);
  if (!NtSuccess(status)) return Finish(request, status);
  auto* record = PoolNew<CaptureRequest>(kPoolTag, described);
  if (record == nullptr) return Finish(request, STATUS_INSUFFICIENT_RESOURCES);

  bool video = record->video;
  ULONG& index = video ? extension->videoPageTableIndex : extension->audioPageTableIndex;
  bool* busy = video ? extension->videoTableBusy : extension->audioTableBusy;
  RequestRing* ring = video ? extension->videoRing : extension->audioRing;
  KIRQL previous = AcquireSpinLock(&extension->lock);
  ULONG i = index;
  // All four ring tables still serve requests: the engine has more outstanding than the chip
  // can take.
  if (busy[i] || (i != kStandbyPageTable && ring->Full()) ||
      (i == kStandbyPageTable && (video ? extension->videoStandby : extension->audioStandby) != nullptr)) {
    ReleaseSpinLock(&extension->lock, previous);
    PoolDelete(record);
    return Finish(request, STATUS_DEVICE_BUSY);
  }
  index = i + 1 >= kStandbyPageTable ? 0 : i + 1;
  busy[i] = true;
  void* table = (video ? extension->videoPageTables : extension->audioPageTables)[i];
  FillPageTable(extension, table, request->MdlAddress, record->pageCount);
  record->pageTable = static_cast<ULONG>((video ? extension->videoPageTableAddresses : extension->audioPageTableAddresses)[i]);
  record->tableIndex = i;
  MarkPending(request);
  if (i == kStandbyPageTable)
    (video ? extension->videoStandby : extension->audioStandby) = record;
  else
    ring->Append(record);
  ReleaseSpinLock(&extension->lock, previous);
  return STATUS_PENDING;
}

// The filled request goes back only after the chip was aimed elsewhere.
void StreamDpc(CaptureDeviceExtension* extension, bool video) {
  if (extension->chipContext == nullptr) return;
  DmaBlock& dma = extension->chipContext->dma;
  CaptureRequest*& current = video ? dma.currentVideoRequest : dma.currentAudioRequest;
  std::vector<CaptureRequest*> tooSmall;
  AcquireSpinLockAtDpcLevel(&extension->lock);
  CaptureRequest* filled = current;
  current = TakeFitting(extension, video, tooSmall);
  // Also after a stop: the filled buffer goes back to the engine, so the chip must not stay
  // aimed at it.
  if (current != nullptr || filled != nullptr || dma.running) {
    if (video)
      AimVideo(extension, current);
    else
      AimAudio(extension, current);
  }
  ReleaseSpinLockFromDpcLevel(&extension->lock);
  RefuseTooSmall(extension, tooSmall);
  if (filled == nullptr) return;
  if (video) {
    ULONG64 now = QueryInterruptTime();
    auto* at = static_cast<UCHAR*>(filled->buffer) + kTimeStampOffset;
    for (int b = 0; b < 8; ++b) at[b] = static_cast<UCHAR>(now >> (8 * b));
  }
  CompleteCapture(extension, filled, STATUS_SUCCESS, filled->byteCount);
}
}  // namespace

NTSTATUS DispatchRead(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return Finish(request, STATUS_DELETE_PENDING);
  NTSTATUS status = AcceptRead(extension, request);
  ReleaseRemoveLock(&extension->removeLock);
  return status;
}

// Writes mean nothing to a capture card.
NTSTATUS DispatchWrite(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return Finish(request, STATUS_DELETE_PENDING);
  ReleaseRemoveLock(&extension->removeLock);
  return Finish(request, STATUS_INVALID_DEVICE_REQUEST);
}

void ArmVideoChannel(CaptureDeviceExtension* extension) {
  DmaBlock& dma = extension->chipContext->dma;
  std::vector<CaptureRequest*> tooSmall;
  KIRQL previous = AcquireSpinLock(&extension->lock);
  if (dma.currentVideoRequest == nullptr) {
    dma.currentVideoRequest = TakeFitting(extension, true, tooSmall);
    AimVideo(extension, dma.currentVideoRequest);
  }
  ReleaseSpinLock(&extension->lock, previous);
  RefuseTooSmall(extension, tooSmall);
}

void ArmAudioChannel(CaptureDeviceExtension* extension) {
  DmaBlock& dma = extension->chipContext->dma;
  std::vector<CaptureRequest*> tooSmall;
  KIRQL previous = AcquireSpinLock(&extension->lock);
  if (dma.currentAudioRequest == nullptr) {
    dma.currentAudioRequest = TakeFitting(extension, false, tooSmall);
    AimAudio(extension, dma.currentAudioRequest);
  }
  ReleaseSpinLock(&extension->lock, previous);
  RefuseTooSmall(extension, tooSmall);
}

void EnableCaptureInterrupts(CaptureDeviceExtension* extension) {
  DmaBlock& dma = extension->chipContext->dma;
  KIRQL previous = AcquireSpinLock(&extension->lock);
  dma.running = 1;
  ReleaseSpinLock(&extension->lock, previous);
  if (dma.interlaced)
    dma.interruptEnable1.Write(kEnablePerFrame);  // no audio interrupt while interlaced
  else
    dma.interruptEnable1.Write(extension->chipIsSaa7134 ? kEnablePerFieldAndAudio : kEnablePerField);
  dma.interruptEnable2.Write(kEnableVideoStatus);
}

void StopCaptureLocked(CaptureDeviceExtension* extension) {
  KIRQL previous = AcquireSpinLock(&extension->lock);
  extension->chipContext->StopCapture();
  ReleaseSpinLock(&extension->lock, previous);
}

bool InterruptService(InterruptObject*, void* context) {
  auto* extension = static_cast<CaptureDeviceExtension*>(context);
  ChipContext* chip = extension->chipContext;
  if (chip == nullptr) return false;
  ULONG report = chip->interruptReport.Read();
  if (report == 0) return false;  // another card on the shared line
  chip->interruptReport.Write(report);
  if ((report & kAudioReport) && extension->chipIsSaa7134) InsertQueueDpc(&extension->audioDpc, nullptr, nullptr);
  if (report & kVideoReport) InsertQueueDpc(&extension->videoDpc, nullptr, nullptr);
  if (report & kVideoStatusReport) {
    ULONG status = chip->status.Read();
    // Requests are completed at dispatch level: the DPC does it.
    if (!(status & kSignalBit5) && extension->waitRequest.load() != nullptr)
      InsertQueueDpc(&extension->videoLossDpc, nullptr, nullptr);
  }
  return true;
}

void VideoDpc(Dpc*, void* context, void*, void*) { StreamDpc(static_cast<CaptureDeviceExtension*>(context), true); }

void AudioDpc(Dpc*, void* context, void*, void*) { StreamDpc(static_cast<CaptureDeviceExtension*>(context), false); }

void VideoLossDpc(Dpc*, void* context, void*, void*) {
  CompleteWaitRequest(static_cast<CaptureDeviceExtension*>(context), STATUS_CANCELLED);
}

void CompleteWaitRequest(CaptureDeviceExtension* extension, NTSTATUS status) {
  KIRQL previous = AcquireSpinLock(&extension->lock);
  Request* wait = InterlockedExchangePointer(&extension->waitRequest, static_cast<Request*>(nullptr));
  // When its cancel routine is already running, that routine completes it.
  if (wait != nullptr && SetCancelRoutine(wait, nullptr) == nullptr) wait = nullptr;
  ReleaseSpinLock(&extension->lock, previous);
  if (wait != nullptr) Finish(wait, status);
}

void CancelAllRequests(CaptureDeviceExtension* extension) {
  CompleteWaitRequest(extension, STATUS_CANCELLED);

  std::vector<CaptureRequest*> cancelled;  // Information 0
  CaptureRequest* currents[2] = {};        // Information = byte count
  KIRQL previous = AcquireSpinLock(&extension->lock);
  for (CaptureRequest** standby : {&extension->videoStandby, &extension->audioStandby}) {
    if (*standby != nullptr) cancelled.push_back(*standby);
    *standby = nullptr;
  }
  for (RequestRing* ring : {extension->videoRing, extension->audioRing}) {
    if (ring == nullptr) continue;
    while (CaptureRequest* queued = ring->Take()) cancelled.push_back(queued);
  }
  if (extension->chipContext != nullptr) {
    DmaBlock& dma = extension->chipContext->dma;
    currents[0] = std::exchange(dma.currentVideoRequest, nullptr);
    currents[1] = std::exchange(dma.currentAudioRequest, nullptr);
    // Nothing the engine owns stays in the chip's reach.
    AimVideo(extension, nullptr);
    if (extension->chipIsSaa7134) AimAudio(extension, nullptr);
  }
  ReleaseSpinLock(&extension->lock, previous);

  for (CaptureRequest* record : cancelled) CompleteCapture(extension, record, STATUS_CANCELLED, 0);
  for (CaptureRequest* record : currents)
    if (record != nullptr) CompleteCapture(extension, record, STATUS_CANCELLED, record->byteCount);
}

NTSTATUS DispatchCleanup(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return Finish(request, STATUS_DELETE_PENDING);
  if (extension->chipContext != nullptr) StopCaptureLocked(extension);
  CancelAllRequests(extension);
  ReleaseRemoveLock(&extension->removeLock);
  return Finish(request, STATUS_SUCCESS);
}

}  // namespace grabcore

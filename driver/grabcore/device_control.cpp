// Device-control commands: each request carries one CaptureCommand and completes at once, but
// the wait for the loss of the video signal.
#include <atomic>
#include <cstring>

#include "driver/grabcore/capture_command.h"
#include "driver/grabcore/capture_path.h"
#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/grabcore.h"
#include "driver/grabcore/pci_config.h"

namespace grabcore {

using namespace kernel;

namespace {
// Status values used here beside those the kernel header supplies: the output-room check answers
// with the first, and a device without a chip context answers with the second.
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3);
// Mask on the decoder status byte, set while a video signal is present; both the video-present
// query and the loss wait test it.
constexpr ULONG kSignalPresent = 0x10;  // status bit 4
// Transfer indexes passed to TransferEnable at START: video uses 0 and audio, on an SAA7134 only,
// uses 6, matching DMA channels 0 and 6.
constexpr ULONG kVideoTransfer = 0;
constexpr ULONG kAudioTransfer = 6;

// One value for every card of the driver, not one per device: 1 after DriverEntry, changed by
// SET_FIELD_MODE and read only when START enables the scaler tasks, so a change takes effect at
// the next START.
std::atomic<ULONG> fieldHandling{1};
// Port sequences of the bridge-timing command never interleave, whichever thread sends them.
SpinLock bridgeTimingLock;

// Completes the request with no priority boost and returns the status, so a dispatch routine can
// return Finish directly; information defaults to 0 bytes.
NTSTATUS Finish(Request* request, NTSTATUS status, ULONG_PTR information = 0) {
  request->IoStatus.Status = status;
  request->IoStatus.Information = information;
  CompleteRequest(request, 0);
  return status;
}

// The four commands that answer with one ULONG; Control uses this list to demand a 4-byte output
// buffer before the command runs and to copy the answer back.
bool HasResult(ULONG code) {
  return code == CAPTURE_CMD_READ_GPIO || code == CAPTURE_CMD_GPIO_READ_NIBBLE || code == CAPTURE_CMD_GET_DEVICE_ID ||
         code == CAPTURE_CMD_GET_VIDEO_PRESENT;
}

// Cancel routine of the loss wait: it drops the cancel spin lock first, then clears waitRequest
// only if the slot still holds this request, so a newer wait that took the place is kept.
void WaitCancel(DeviceObject* device, Request* request) {
  ReleaseCancelSpinLock(request->CancelIrql);
  CaptureDeviceExtension* extension = ExtensionOf(device);
  KIRQL previous = AcquireSpinLock(&extension->lock);
  Request* expected = request;
  extension->waitRequest.compare_exchange_strong(expected, nullptr);
  ReleaseSpinLock(&extension->lock, previous);
  Finish(request, STATUS_CANCELLED);
}

NTSTATUS WaitForVideoLoss(CaptureDeviceExtension* extension, Request* request) {
  // With no signal present already, the wait is answered at once with success and never pends.
  if (!(extension->chipContext->status.Read() & kSignalPresent)) return Finish(request, STATUS_SUCCESS);
  MarkPending(request);
  Request* cancelNow = nullptr;
  Request* replaced = nullptr;
  KIRQL previous = AcquireSpinLock(&extension->lock);
  // The new wait takes the slot under the extension lock; the previous occupant, if any, comes
  // back in older.
  Request* older = InterlockedExchangePointer(&extension->waitRequest, request);
  SetCancelRoutine(request, &WaitCancel);
  // Cancelled before the routine was set: if clearing the routine succeeds, nothing else will
  // complete the request, so the older wait goes back into the slot and this one is finished as
  // cancelled; if clearing fails, WaitCancel is already running and completes it.
  if (request->Cancel && SetCancelRoutine(request, nullptr) != nullptr) {
    extension->waitRequest.store(older == nullptr ? nullptr : older);
    cancelNow = request;
    older = nullptr;
  }
  // The newer wait takes the place; the older one is answered as cancelled.
  if (older != nullptr && SetCancelRoutine(older, nullptr) != nullptr) replaced = older;
  // Both completions come after the lock is released, so no request is completed while the
  // extension lock is held.
  ReleaseSpinLock(&extension->lock, previous);
  if (replaced != nullptr) Finish(replaced, STATUS_CANCELLED);
  if (cancelNow != nullptr) Finish(cancelNow, STATUS_CANCELLED);
  // Returned even when this request was just finished as cancelled, because MarkPending was
  // already called.
  return STATUS_PENDING;
}

// Writes four 16-bit values through the configuration port to function 0 of the given bus and
// device, in this order, under bridgeTimingLock.
void WriteBridgeTiming(ULONG bus, ULONG device) {
  KIRQL previous = AcquireSpinLock(&bridgeTimingLock);
  const struct {
    ULONG offset;
    USHORT value;
  } writes[] = {{0x44, 0x0000}, {0x48, 0x2004}, {0x4A, 0x2004}, {0x4C, 0x4008}};
  for (const auto& write : writes) WritePciConfigByPort(bus, device, 0, write.offset, write.value);  // failures ignored
  ReleaseSpinLock(&bridgeTimingLock, previous);
}

void WriteGpioOutput(ChipContext* chip, ULONG word) {
  chip->gpioOutputWord = word;
  chip->gpio.status.Write(word);
}

void WriteGpioMode(ChipContext* chip, ULONG word) {
  chip->gpioModeWord = word;
  chip->gpio.mode.Write(word);
}

// Carries out one command that completes at once; *result is set for the commands that have one.
NTSTATUS Execute(CaptureDeviceExtension* extension, const CaptureCommand& command, ULONG* result) {
  ChipContext* chip = extension->chipContext;
  const bool saa7134 = extension->chipIsSaa7134 != 0;
  switch (command.code) {
    case CAPTURE_CMD_STOP:
      StopCaptureLocked(extension);
      break;
    case CAPTURE_CMD_START:
      // START order: both channels are armed, the scaler is restarted and given its tasks,
      // interrupts are enabled, and only then are the transfers turned on, video before audio; an
      // SAA7130 skips the audio steps.
      ArmVideoChannel(extension);
      if (saa7134) ArmAudioChannel(extension);
      chip->scaler.RestartScaler();
      chip->scaler.EnableScalerTasks(fieldHandling.load());
      EnableCaptureInterrupts(extension);
      chip->TransferEnable(kVideoTransfer).Write(1);
      if (saa7134) chip->TransferEnable(kAudioTransfer).Write(1);
      break;
    case CAPTURE_CMD_STOP_VIDEO:
      chip->scaler.StopVideoTasks();
      break;
    case CAPTURE_CMD_SET_HUE:
      chip->decoder.SetHue(command.argument1);
      break;
    case CAPTURE_CMD_SET_BRIGHTNESS:
      chip->decoder.SetBrightness(command.argument1);
      break;
    case CAPTURE_CMD_SET_SATURATION:
      chip->decoder.SetSaturation(command.argument1);
      break;
    case CAPTURE_CMD_SET_CONTRAST:
      chip->decoder.SetContrast(command.argument1);
      break;
    case CAPTURE_CMD_SET_SIZE:
      // Width and height are checked against 1..kMaxCaptureWidth and 1..kMaxCaptureHeight before
      // the chip sees them; a value outside returns STATUS_INVALID_PARAMETER.
      if (command.argument1 < 1 || command.argument1 > kMaxCaptureWidth || command.argument2 < 1 ||
          command.argument2 > kMaxCaptureHeight)
        return STATUS_INVALID_PARAMETER;
      chip->SetCaptureSize(command.argument1, command.argument2);
      break;
    case CAPTURE_CMD_SET_STANDARD:
      chip->SetVideoStandard(command.argument1);
      break;
    case CAPTURE_CMD_SET_OUTPUT_FORMAT:
      chip->outputFormat.SetOutputFormat(4);
      break;
    case CAPTURE_CMD_READ_GPIO:
      // Bit 31 of the mode register goes low and then high before the pins are read.
      chip->gpio.mode.Write(0);
      chip->gpio.mode.Write(0x80000000);
      *result = chip->gpio.status.Read();
      break;
    case CAPTURE_CMD_SET_FIELD_MODE:
      // Arguments 2, 3 and 4 pick 9, 17 and 25; any other argument keeps the present value.
      if (command.argument1 == 2) fieldHandling = 9;
      if (command.argument1 == 3) fieldHandling = 17;
      if (command.argument1 == 4) fieldHandling = 25;
      break;
    case CAPTURE_CMD_SET_BRIDGE_TIMING:
      // The bus must fit 0..255 and the device 0..31, the ranges of a PCI bus and device number.
      if (command.argument1 < 0 || command.argument1 > 255 || command.argument2 < 0 || command.argument2 > 31)
        return STATUS_INVALID_PARAMETER;
      WriteBridgeTiming(static_cast<ULONG>(command.argument1), static_cast<ULONG>(command.argument2));
      break;
    case CAPTURE_CMD_GPIO_WRITE:
      // Keeps bits 9 and 10 of the cached output word, sets bit 11 and puts argument1 from bit 12
      // up: argument 5 with a cached 0x600 writes 0x5E00.
      WriteGpioOutput(chip, (chip->gpioOutputWord & 0x600) | 0x800 | (static_cast<ULONG>(command.argument1) << 12));
      break;
    case CAPTURE_CMD_GPIO_READ_NIBBLE:
      // Both mode writes go through the cache, bit 31 cleared and then set, and bits 12 to 15 of
      // the pins come back: a status of 0xA400 answers 0xA.
      WriteGpioMode(chip, chip->gpioModeWord & ~0x80000000u);
      WriteGpioMode(chip, chip->gpioModeWord | 0x80000000u);
      *result = (chip->gpio.status.Read() >> 12) & 0xF;
      break;
    case CAPTURE_CMD_GPIO_DIR_A:
      // Fixed mode words: 0xFE00 sets bits 9 to 15 and 0x0E00 sets only bits 9 to 11.
      WriteGpioMode(chip, 0xFE00);
      break;
    case CAPTURE_CMD_GPIO_DIR_B:
      WriteGpioMode(chip, 0x0E00);
      break;
    // Both codes set bit 11; each of these pin commands changes one bit of the cached output word
    // and writes the whole word.
    case CAPTURE_CMD_GPIO11_SET:
    case CAPTURE_CMD_GPIO11_SET_AGAIN:
      WriteGpioOutput(chip, chip->gpioOutputWord | 0x800);
      break;
    case CAPTURE_CMD_GPIO11_CLEAR:
      WriteGpioOutput(chip, chip->gpioOutputWord & ~0x800u);
      break;
    case CAPTURE_CMD_GPIO10_CLEAR:
      WriteGpioOutput(chip, chip->gpioOutputWord & ~0x400u);
      break;
    case CAPTURE_CMD_GPIO10_SET:
      WriteGpioOutput(chip, chip->gpioOutputWord | 0x400);
      break;
    case CAPTURE_CMD_GPIO9_CLEAR:
      WriteGpioOutput(chip, chip->gpioOutputWord & ~0x200u);
      break;
    case CAPTURE_CMD_GPIO9_SET:
      WriteGpioOutput(chip, chip->gpioOutputWord | 0x200);
      break;
    case CAPTURE_CMD_GET_DEVICE_ID: {
      ULONG identity = 0;
      // Reads the first four bytes of the card's own configuration space; the device ID is the
      // high half, so a word with 0x7134 above the vendor ID answers kSaa7134DeviceId.
      ReadPciConfigFromBus(extension->ownDevice, true, &identity, 0, sizeof identity);
      *result = identity >> 16;
      break;
    }
    case CAPTURE_CMD_GET_VIDEO_PRESENT:
      *result = (chip->status.Read() & kSignalPresent) ? 1 : 0;
      break;
    default:  // 11, 13 and unknown codes
      break;
  }
  return STATUS_SUCCESS;
}

// Checks run in order: buffered method and a system buffer, input length, a chip context, then
// output room for a result; any failure completes the request with no bytes returned.
NTSTATUS Control(CaptureDeviceExtension* extension, Request* request) {
  const StackLocation* location = CurrentStackLocation(request);
  const auto& parameters = location->Parameters.DeviceIoControl;
  // Only a system buffer is safe to read and write here; a command is 12 bytes.
  if ((parameters.IoControlCode & 3) != METHOD_BUFFERED || request->SystemBuffer == nullptr)
    return Finish(request, STATUS_INVALID_DEVICE_REQUEST);
  if (parameters.InputBufferLength < sizeof(CaptureCommand)) return Finish(request, STATUS_INVALID_PARAMETER);
  if (extension->chipContext == nullptr) return Finish(request, STATUS_DEVICE_NOT_READY);
  CaptureCommand command;
  // The command is copied out first because, with buffered I/O, the same system buffer later
  // receives the result.
  std::memcpy(&command, request->SystemBuffer, sizeof command);
  if (HasResult(command.code) && parameters.OutputBufferLength < sizeof(ULONG))
    return Finish(request, STATUS_BUFFER_TOO_SMALL);
  // The wait completes the request itself, at once or later.
  if (command.code == CAPTURE_CMD_WAIT_VIDEO_LOSS) return WaitForVideoLoss(extension, request);
  ULONG result = 0;
  NTSTATUS status = Execute(extension, command, &result);
  // A refused argument completes the request with that status and no output, even for a query.
  if (!NtSuccess(status)) return Finish(request, status);
  if (!HasResult(command.code)) return Finish(request, STATUS_SUCCESS);
  // The result overwrites the start of the system buffer, and Information reports 4 bytes.
  std::memcpy(request->SystemBuffer, &result, sizeof result);
  return Finish(request, STATUS_SUCCESS, sizeof result);
}
}  // namespace

ULONG FieldHandlingValue() { return fieldHandling.load(); }
void ResetFieldHandlingValue() { fieldHandling = 1; }

// Once removal has begun, the remove lock is refused and the request fails with
// STATUS_DELETE_PENDING without touching the chip.
NTSTATUS DispatchDeviceControl(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return Finish(request, STATUS_DELETE_PENDING);
  NTSTATUS status = Control(extension, request);
  ReleaseRemoveLock(&extension->removeLock);
  return status;
}

}  // namespace grabcore

#pragma once
// The capture path's operations the device-control commands and clean-up use: aiming the DMA
// channels at their buffers, switching the capture interrupts on, cancelling what is outstanding.
#include "driver/grabcore/capture_device_extension.h"

namespace grabcore {

// Bytes at the start of a read buffer before the picture: the stream selector and the time
// stamp, and the offsets where the chip starts writing.
constexpr ULONG kTimeStampOffset = 4;
constexpr ULONG kInterlacedPictureOffset = 12;
constexpr ULONG kFieldPictureOffset = 64;
constexpr ULONG kAudioOffset = 4;
constexpr ULONG kMaxBufferPages = 1024;

// Start of capture: the chip gets the oldest queued request of the stream, or its standby buffer,
// or the driver's scratch table when the stream has neither. Nothing changes while a request is
// current.
void ArmVideoChannel(CaptureDeviceExtension* extension);
void ArmAudioChannel(CaptureDeviceExtension* extension);
// Sets running and the interrupt enables for the capture mode.
void EnableCaptureInterrupts(CaptureDeviceExtension* extension);
// Scaler tasks, interrupts and transfers off, under the lock the DPCs take.
void StopCaptureLocked(CaptureDeviceExtension* extension);
// Completes every outstanding request as cancelled: the wait request, the standby buffers, the
// queued requests oldest first, then the current ones.
void CancelAllRequests(CaptureDeviceExtension* extension);
// Completes the pending wait request, if any and not already being cancelled, with the status.
void CompleteWaitRequest(CaptureDeviceExtension* extension, kernel::NTSTATUS status);

}  // namespace grabcore

#pragma once
// The capture driver for SAA7134/SAA7130 cards: its entry point and the routines of its
// dispatch table. The recording engine opens a card through the capture device interface,
// steers it with device-control requests and receives pictures and sound through read requests.
#include "driver/kernel/dpc.h"
#include "driver/kernel/interrupt.h"
#include "driver/kernel/io.h"
#include "driver/kernel/status.h"

namespace grabcore {

using kernel::NTSTATUS;
using kernel::ULONG;

// Every allocation of the driver carries this tag: the characters D, d, k, space.
constexpr ULONG kPoolTag = 0x206B6444;

// The capture device interface class {81477130-2345-7777-1141-053235577689}.
constexpr kernel::Guid kCaptureInterfaceClass{
    0x81477130, 0x2345, 0x7777, {0x11, 0x41, 0x05, 0x32, 0x35, 0x57, 0x76, 0x89}};

constexpr kernel::USHORT kSaa7134DeviceId = 0x7134;

NTSTATUS DriverEntry(kernel::DriverObject* driver, const kernel::UnicodeString* registryPath);
void DriverUnload(kernel::DriverObject* driver);
NTSTATUS AddDevice(kernel::DriverObject* driver, kernel::DeviceObject* physicalDevice);

NTSTATUS DispatchPnp(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchPower(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchCreate(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchClose(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchRead(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchWrite(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchDeviceControl(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS DispatchCleanup(kernel::DeviceObject* device, kernel::Request* request);

NTSTATUS StartDevice(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS StopDevice(kernel::DeviceObject* device, kernel::Request* request);
NTSTATUS RemoveDevice(kernel::DeviceObject* device, kernel::Request* request);

// Completion routine for a request sent down and waited for: signals the event and keeps the
// request for its sender.
NTSTATUS WaitCompletion(kernel::DeviceObject* device, kernel::Request* request, void* event);

bool InterruptService(kernel::InterruptObject* interrupt, void* extension);
void VideoDpc(kernel::Dpc* dpc, void* extension, void* argument1, void* argument2);
void AudioDpc(kernel::Dpc* dpc, void* extension, void* argument1, void* argument2);
// Completes the wait request after the interrupt routine saw the video signal go.
void VideoLossDpc(kernel::Dpc* dpc, void* extension, void* argument1, void* argument2);

}  // namespace grabcore

#pragma once
// Device interfaces: how a program finds and opens a device by its interface class.
#include "driver/kernel/types.h"

namespace kernel {

struct DeviceObject;

// Registers an interface of the class on the physical device and returns its symbolic link
// name in a pool buffer the caller frees with FreeUnicodeString.
NTSTATUS RegisterDeviceInterface(DeviceObject* physicalDevice, const Guid& interfaceClass,
                                 const UnicodeString* referenceString, UnicodeString* symbolicLinkName);
NTSTATUS SetDeviceInterfaceState(const UnicodeString* symbolicLinkName, bool enable);
void FreeUnicodeString(UnicodeString* string);

// Debug output of drivers; kept line by line for tests.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kernel

/*
 * Registers device interfaces in the shared kernel state, each under a generated symbolic link
 * name, and switches their enabled flag by that name. RegisterDeviceInterface builds the name from
 * the current record count and the class GUID, appends an optional reference string, and returns
 * it in a pool buffer before it records the interface. SetDeviceInterfaceState finds the record by
 * exact name comparison. Tests can make the next registration or the next enable fail with a
 * chosen status, and each such setting is used once. FreeUnicodeString releases the buffer and
 * empties the string.
 */
#include "driver/kernel/interfaces.h"

#include <cstdio>
#include <cstring>

#include "driver/kernel/kernel_state.h"
#include "driver/kernel/pool.h"

namespace kernel {

NTSTATUS RegisterDeviceInterface(DeviceObject* physicalDevice, const Guid& interfaceClass,
                                 const UnicodeString* referenceString, UnicodeString* symbolicLinkName) {
  KernelState& state = State();
  std::size_t index;
  {
    std::lock_guard lock(state.mutex);
    // A nonzero injected status fails this one registration and is then cleared, so the following
    // call proceeds normally.
    if (state.failNextInterfaceRegistration != 0) {
      NTSTATUS status = state.failNextInterfaceRegistration;
      state.failNextInterfaceRegistration = 0;
      return status;
    }
    // The count of records already present becomes the number in the name; with two records
    // stored, the name carries #2#.
    index = state.interfaces.size();
  }
  char text[160];
  std::snprintf(text, sizeof text, "\\??\\PCI#CAPTURE#%zu#{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", index,
                interfaceClass.data1, interfaceClass.data2, interfaceClass.data3, interfaceClass.data4[0],
                interfaceClass.data4[1], interfaceClass.data4[2], interfaceClass.data4[3], interfaceClass.data4[4],
                interfaceClass.data4[5], interfaceClass.data4[6], interfaceClass.data4[7]);
  std::u16string name(text, text + std::strlen(text));
  if (referenceString != nullptr && referenceString->Buffer != nullptr) {
    name += u'\\';
    // Length is in bytes, so it is halved to get char16_t units; the reference string does not
    // need a terminator.
    name.append(referenceString->Buffer, referenceString->Length / sizeof(char16_t));
  }
  std::size_t bytes = name.size() * sizeof(char16_t);
  // One extra unit holds the terminating zero, which MaximumLength counts and Length does not.
  auto buffer = static_cast<char16_t*>(AllocatePool(bytes + sizeof(char16_t), kKernelPoolTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(buffer, name.data(), bytes);
  buffer[name.size()] = 0;
  symbolicLinkName->Buffer = buffer;
  symbolicLinkName->Length = static_cast<USHORT>(bytes);
  symbolicLinkName->MaximumLength = static_cast<USHORT>(bytes + sizeof(char16_t));
  std::lock_guard lock(state.mutex);
  state.interfaces.push_back(InterfaceRecord{interfaceClass, physicalDevice, name, false});
  return STATUS_SUCCESS;
}

NTSTATUS SetDeviceInterfaceState(const UnicodeString* symbolicLinkName, bool enable) {
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  if (symbolicLinkName == nullptr || symbolicLinkName->Buffer == nullptr) {
    state.faults.push_back("interface state set without a name");
    return STATUS_INVALID_PARAMETER;
  }
  // The injected failure applies only to enabling; a disable call never consumes it.
  if (enable && state.failNextInterfaceEnable != 0) {
    NTSTATUS status = state.failNextInterfaceEnable;
    state.failNextInterfaceEnable = 0;
    return status;
  }
  std::u16string name(symbolicLinkName->Buffer, symbolicLinkName->Length / sizeof(char16_t));
  // The first record whose name equals the given Length units is changed, and no terminator is
  // looked for.
  for (InterfaceRecord& record : state.interfaces) {
    if (record.symbolicLink == name) {
      record.enabled = enable;
      return STATUS_SUCCESS;
    }
  }
  state.faults.push_back("interface state set for a name never registered");
  return STATUS_INVALID_PARAMETER;
}

void FreeUnicodeString(UnicodeString* string) {
  // Every field is cleared even when Buffer was null, so a second call only clears them again.
  if (string->Buffer != nullptr) FreePool(string->Buffer);
  string->Buffer = nullptr;
  string->Length = 0;
  string->MaximumLength = 0;
}

}  // namespace kernel

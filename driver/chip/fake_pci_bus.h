#pragma once
// The PCI bus driver below the capture driver: it owns one physical device object per card,
// answers configuration reads and writes from the card's configuration space, and completes
// the Plug and Play and power requests passed down to it. A test can make it pend (complete
// later, from deferred work) or fail, and sees every request that reached it.
#include <memory>
#include <vector>

#include "driver/chip/pci_config_space.h"
#include "driver/kernel/io.h"

namespace chip {

struct BusRequest {
  kernel::UCHAR major = 0;
  kernel::UCHAR minor = 0;
  kernel::NTSTATUS status = 0;  // what the bus driver completed it with
};

struct BusBehaviour {
  bool pendConfigRequests = false;  // answer configuration requests later
  bool failConfigRequests = false;  // answer them with STATUS_UNSUCCESSFUL
  bool pendStart = false;           // answer the start request later
  kernel::NTSTATUS startStatus = 0; // status of the start request
};

class FakePciBus {
 public:
  FakePciBus();
  ~FakePciBus();
  FakePciBus(const FakePciBus&) = delete;
  FakePciBus& operator=(const FakePciBus&) = delete;

  // A physical device object for a function whose configuration space the caller keeps alive.
  kernel::DeviceObject* AddFunction(PciConfigSpace* config);

  BusBehaviour behaviour;
  const std::vector<BusRequest>& Received() const { return received_; }
  void ClearReceived() { received_.clear(); }

 private:
  static kernel::NTSTATUS DriverEntry(kernel::DriverObject* driver, const kernel::UnicodeString* registryPath);
  static kernel::NTSTATUS DispatchPnp(kernel::DeviceObject* device, kernel::Request* request);
  static kernel::NTSTATUS DispatchPower(kernel::DeviceObject* device, kernel::Request* request);
  kernel::NTSTATUS Finish(kernel::Request* request, kernel::NTSTATUS status, kernel::ULONG_PTR information,
                          bool later);

  kernel::DriverObject* driver_ = nullptr;
  std::vector<kernel::DeviceObject*> devices_;
  std::vector<BusRequest> received_;
};

}  // namespace chip

#pragma once
// A machine with one capture card on the fake PCI bus and the capture driver loaded: what the
// Plug and Play manager would do to it, step by step.
#include <memory>

#include "driver/chip/fake_pci_bus.h"
#include "driver/chip/simulated_card.h"
#include "driver/grabcore/capture_device_extension.h"
#include "driver/grabcore/grabcore.h"
#include "driver/kernel/io_manager.h"
#include "driver/kernel/testing/kernel_test.h"

namespace grabcore::testing {

class DriverWorld : public kernel::testing::KernelTest {
 protected:
  explicit DriverWorld(chip::ChipKind kind = chip::ChipKind::Saa7134) { card_ = std::make_unique<chip::SimulatedCard>(bus_, kind); }
  ~DriverWorld() override {
    if (driver_ != nullptr) kernel::UnloadDriver(driver_);
  }

  void Load() { driver_ = kernel::LoadDriver(&DriverEntry); }
  kernel::NTSTATUS Add() { return kernel::CallAddDevice(driver_, Pdo()); }
  kernel::NTSTATUS Start() {
    kernel::ResourceList resources = card_->Resources();
    return Start(resources);
  }
  kernel::NTSTATUS Start(kernel::ResourceList& resources) {
    return kernel::SendPnp(Pdo(), kernel::MN_START_DEVICE, &resources, &resources);
  }
  kernel::NTSTATUS Stop() { return kernel::SendPnp(Pdo(), kernel::MN_STOP_DEVICE); }
  kernel::NTSTATUS Remove() { return kernel::SendPnp(Pdo(), kernel::MN_REMOVE_DEVICE); }
  // Load, add and start.
  void Bring() {
    Load();
    ASSERT_EQ(Add(), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Start(), kernel::STATUS_SUCCESS);
  }

  kernel::DeviceObject* Pdo() const { return card_->PhysicalDevice(); }
  kernel::DeviceObject* Fdo() const { return Pdo()->AttachedDevice; }
  CaptureDeviceExtension* Extension() const { return ExtensionOf(Fdo()); }
  chip::CaptureChip& Chip() { return card_->Chip(); }

  chip::FakePciBus bus_;
  std::unique_ptr<chip::SimulatedCard> card_;
  kernel::DriverObject* driver_ = nullptr;
};

}  // namespace grabcore::testing

// The fake bus driver and the configuration-port hardware.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/chip/fake_pci_bus.h"
#include "driver/chip/pci_config_ports.h"
#include "driver/chip/simulated_card.h"
#include "driver/kernel/hardware.h"
#include "driver/kernel/io_manager.h"
#include "driver/kernel/status.h"
#include "driver/kernel/testing/kernel_test.h"

namespace chip {
namespace {

using namespace kernel;

// Each test owns a fresh fake bus; cards made in a test add their configuration space to it.
class Bus : public kernel::testing::KernelTest {
 protected:
  // Reads configuration dword 0 of the card the way a driver above the bus does.
  IoStatusBlock ReadIdentity(DeviceObject* pdo, ULONG* identity) {
    // A Plug and Play read-configuration request sent to the card's physical device object, as a
    // function driver stacked on it would send one.
    IssuedRequest request(pdo, MJ_PNP, MN_READ_CONFIG);
    auto& config = request.Stack().Parameters.ReadWriteConfig;
    config.WhichSpace = PCI_WHICHSPACE_CONFIG;
    config.Buffer = identity;
    // Four bytes: the vendor word followed by the device word.
    config.Length = 4;
    request.SendAndWait();
    return request.Status();
  }

  FakePciBus bus_;
};

TEST_F(Bus, ConfigurationReadsAnswerWithTheChipIdentity) {
  for (ChipKind kind : {ChipKind::Saa7134, ChipKind::Saa7130}) {
    // The card lives only for one pass, so its destructor detaches the window at the default
    // register base before the next kind reattaches it.
    SimulatedCard card(bus_, kind);
    ULONG identity = 0;
    IoStatusBlock status = ReadIdentity(card.PhysicalDevice(), &identity);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 4u);
    // Vendor at 0x00 and device at 0x02 are stored little-endian, so the dword carries the device
    // id in its upper half and 0x1131 in its lower.
    EXPECT_EQ(identity, ULONG{DeviceId(kind)} << 16 | 0x1131);
  }
}

TEST_F(Bus, PendedAndFailedConfigurationReads) {
  SimulatedCard card(bus_, ChipKind::Saa7134);
  bus_.behaviour.pendConfigRequests = true;
  ULONG identity = 0;
  // A pended request still ends in success because SendAndWait waits for its completion.
  EXPECT_EQ(ReadIdentity(card.PhysicalDevice(), &identity).Status, STATUS_SUCCESS);
  EXPECT_EQ(identity >> 16, 0x7134u);
  bus_.behaviour.failConfigRequests = true;
  EXPECT_EQ(ReadIdentity(card.PhysicalDevice(), &identity).Status, STATUS_UNSUCCESSFUL);
  // The bus records each request it receives, failed or not, so both reads show up here.
  ASSERT_EQ(bus_.Received().size(), 2u);
  EXPECT_EQ(bus_.Received()[1].minor, MN_READ_CONFIG);
}

TEST_F(Bus, ResourcesListTheInterruptThenTheWindow) {
  SimulatedCard card(bus_, ChipKind::Saa7130);
  ResourceList list = card.Resources();
  ASSERT_EQ(list.List.size(), 1u);
  ASSERT_EQ(list.List[0].Partial.size(), 2u);
  EXPECT_EQ(list.List[0].Partial[0].Type, ResourceTypeInterrupt);
  EXPECT_EQ(list.List[0].Partial[1].Type, ResourceTypeMemory);
  EXPECT_EQ(list.List[0].Partial[1].Memory.Start, card.Assigned().registerBase);
  // CaptureCard put the register base into the dword at 0x10, the first base address register.
  EXPECT_EQ(card.Config().Read(0x10, 4), static_cast<ULONG>(card.Assigned().registerBase));
}

TEST_F(Bus, Mechanism1AddressesThroughTheAddressDword) {
  PciConfigSpace bridge(0x8086, 0x1237, 0x060000);
  PciConfigPorts ports(ConfigMechanism::One);
  ports.AddFunction(0, 3, 1, &bridge);
  // Enable bit 31, device 3 in bits 11 to 15, function 1 in bits 8 to 10 and register 0x08 in the
  // low byte; bus 0.
  WritePort32(0xCF8, 0x80000000 | 3 << 11 | 1 << 8 | 0x08);
  // 0xCFE is two bytes into the data port, so it reaches offset 0x0A; the class dword 0x06000001
  // holds 0x0600 there.
  EXPECT_EQ(ReadPort16(0xCFE), 0x0600);  // class word at 0x0A
  WritePort32(0xCF8, 0x80000000 | 3 << 11 | 1 << 8 | 0x44);
  WritePort16(0xCFC, 0x1234);
  EXPECT_EQ(bridge.Read(0x44, 2), 0x1234u);
  // A byte read of the address port does not return the address set above.
  EXPECT_EQ(ReadPort8(0xCF8), 0xFF);  // only a dword reaches the address register
  // All five port accesses above count, including the byte read that came back as 0xFF.
  EXPECT_EQ(ports.AccessesWithInterruptsEnabled(), 5);
}

TEST_F(Bus, Mechanism2AddressesThroughEnableAndForward) {
  PciConfigSpace bridge(0x8086, 0x1237, 0x060000);
  PciConfigPorts ports(ConfigMechanism::Two);
  ports.AddFunction(1, 5, 2, &bridge);
  // The forward register takes bus 1.
  WritePort8(0xCFA, 1);
  // The enable register takes its key in the top four bits and function 2 in bits 1 to 3.
  WritePort8(0xCF8, 0xF0 | 2 << 1);
  // Port 0xC50A picks device 5 in its second hex digit and register 0x0A in its low byte.
  EXPECT_EQ(ReadPort16(0xC50A), 0x0600);
  WritePort8(0xCF8, 0);
  // Writing 0 to the enable register closes configuration space, so the same port now reads as all
  // ones.
  EXPECT_EQ(ReadPort16(0xC50A), 0xFFFF);  // configuration space closed again
  EXPECT_EQ(ReadPort32(0xCF8), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace chip

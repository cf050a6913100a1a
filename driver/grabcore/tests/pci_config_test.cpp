// Configuration space through the bus driver and through the configuration ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/chip/pci_config_ports.h"
#include "driver/grabcore/pci_config.h"
#include "driver/grabcore/tests/driver_world.h"

namespace grabcore {
namespace {

using chip::ConfigMechanism;
using chip::PciConfigPorts;
using chip::PciConfigSpace;
using chip::PortAccess;
using namespace kernel;
using ::testing::ElementsAre;

// Fixture with a simulated bus driver and card; configuration requests sent to Pdo() land in
// card_'s configuration space.
class ConfigByBus : public testing::DriverWorld {};

TEST_F(ConfigByBus, ReadsAndWritesReachTheCardAndPendedOnesReportTheirFinalStatus) {
  // Seeded with all ones so the test can tell that the read overwrote it.
  ULONG identity = 0xFFFFFFFF;
  EXPECT_TRUE(ReadPciConfigFromBus(Pdo(), true, &identity, 0, 4));
  EXPECT_EQ(identity, 0x71341131u);
  USHORT timing = 0x2004;
  // With the second argument false this is a write: the USHORT goes to offset 0x48 of the card, as
  // the direct read of card_ confirms.
  EXPECT_TRUE(ReadPciConfigFromBus(Pdo(), false, &timing, 0x48, 2));
  EXPECT_EQ(card_->Config().Read(0x48, 2), 0x2004u);

  // A request that pends and later succeeds still reports success, so the final status is what
  // counts, not the pending one.
  bus_.behaviour.pendConfigRequests = true;
  EXPECT_TRUE(ReadPciConfigFromBus(Pdo(), true, &identity, 0, 4));
  bus_.behaviour.failConfigRequests = true;
  identity = 0xFFFFFFFF;
  EXPECT_FALSE(ReadPciConfigFromBus(Pdo(), true, &identity, 0, 4));  // pended, then failed
  // On failure the buffer comes back zeroed rather than keeping its seeded value.
  EXPECT_EQ(identity, 0u);
  // Resetting behaviour restores immediate completion, so the next failure comes only from the
  // failed request allocation.
  bus_.behaviour = {};
  kernel_.FailNextRequestAllocation();
  identity = 0xFFFFFFFF;
  EXPECT_FALSE(ReadPciConfigFromBus(Pdo(), true, &identity, 0, 4));
  EXPECT_EQ(identity, 0u);
}

class ConfigByPorts : public kernel::testing::KernelTest {
 protected:
  // The detected mechanism is kept globally between calls, so each test resets it and starts
  // undetected.
  ConfigByPorts() { ResetPciConfigMechanism(); }
  PciConfigSpace hostBridge_{0x1106, 0x0305, 0x060000};
  PciConfigSpace card_ = PciConfigSpace::CaptureCard(chip::ChipKind::Saa7134, 0xE8000000);
};

TEST_F(ConfigByPorts, Mechanism1IsDetectedAndAddressed) {
  PciConfigPorts ports(ConfigMechanism::One);
  ports.AddFunction(0, 0, 0, &hostBridge_);
  ports.AddFunction(2, 9, 1, &card_);
  USHORT word = 0;
  // Reading offset 2 gives the upper half of the identity dword, 0x7134.
  ASSERT_TRUE(ReadPciConfigByPort(2, 9, 1, 0x02, &word));
  EXPECT_EQ(word, 0x7134);
  EXPECT_EQ(PciConfigMechanism(), 1u);
  // Detection: mode byte, the address register saved, tested and restored; then the probe
  // finds the host bridge at device 0 at once.
  const auto& log = ports.Log();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0], (PortAccess{true, 0xCFB, 1, 1}));
  EXPECT_EQ(log[1], (PortAccess{false, 0xCF8, 4, 0}));
  EXPECT_EQ(log[2], (PortAccess{true, 0xCF8, 4, 0x80000000}));
  EXPECT_EQ(log[3], (PortAccess{false, 0xCF8, 4, 0x80000000}));
  EXPECT_EQ(log[4], (PortAccess{true, 0xCF8, 4, 0}));

  ports.ClearLog();
  // For bus 2, device 9, function 1 and register 0x4A the address is 0x80000000 | 0x20000 | 0x4800
  // | 0x100 | 0x48 = 0x80024948, using the dword-aligned register. The word goes to port 0xCFC +
  // (0x4A & 3) = 0xCFE, and the address register is read first and set back to its saved 0
  // afterwards.
  ASSERT_TRUE(WritePciConfigByPort(2, 9, 1, 0x4A, 0x2004));
  EXPECT_THAT(ports.Log(), ElementsAre(PortAccess{false, 0xCF8, 4, 0},
                                       PortAccess{true, 0xCF8, 4, 0x80000000 | 2 << 16 | 9 << 11 | 1 << 8 | 0x48},
                                       PortAccess{true, 0xCFE, 2, 0x2004}, PortAccess{true, 0xCF8, 4, 0}));
  EXPECT_EQ(card_.Read(0x4A, 2), 0x2004u);
  // Every port access runs with interrupts disabled, and the enabled state is given back
  // afterwards.
  EXPECT_EQ(ports.AccessesWithInterruptsEnabled(), 0);
  EXPECT_TRUE(kernel::InterruptsEnabled());
}

TEST_F(ConfigByPorts, Mechanism2IsDetectedAndAddressed) {
  PciConfigPorts ports(ConfigMechanism::Two);
  PciConfigSpace display(0x10DE, 0x0020, 0x030000);
  ports.AddFunction(0, 3, 0, &display);  // no host bridge answers; a display does
  ports.AddFunction(0, 12, 0, &card_);
  USHORT word = 0;
  ASSERT_TRUE(ReadPciConfigByPort(0, 12, 0, 0x0A, &word));
  EXPECT_EQ(word, 0x0480);
  EXPECT_EQ(PciConfigMechanism(), 2u);
  ports.ClearLog();
  ASSERT_TRUE(WritePciConfigByPort(0, 12, 0, 0x4C, 0x4008));
  // Mechanism 2 saves the 0xCF8 and 0xCFA registers, puts the bus in 0xCFA and 0xF0 (function 0)
  // in 0xCF8, then uses data port 0xC000 | 12 << 8 | 0x4C = 0xCC4C. Last, the saved values are
  // written back.
  EXPECT_THAT(ports.Log(),
              ElementsAre(PortAccess{false, 0xCF8, 1, 0}, PortAccess{false, 0xCFA, 1, 0}, PortAccess{true, 0xCFA, 1, 0},
                          PortAccess{true, 0xCF8, 1, 0xF0}, PortAccess{true, 0xCC4C, 2, 0x4008},
                          PortAccess{true, 0xCF8, 1, 0}, PortAccess{true, 0xCFA, 1, 0}, PortAccess{true, 0xCF8, 1, 0}));
  EXPECT_EQ(card_.Read(0x4C, 2), 0x4008u);
  // Mechanism 2 reaches devices 0 to 15 only.
  ports.ClearLog();
  // Device 16 does not fit in the port address's four device bits, so the call fails before
  // touching any port.
  EXPECT_FALSE(ReadPciConfigByPort(0, 16, 0, 0, &word));
  EXPECT_TRUE(ports.Log().empty());
  EXPECT_EQ(ports.AccessesWithInterruptsEnabled(), 0);
}

TEST_F(ConfigByPorts, NoMechanismFailsAndTriesAgainNextTime) {
  USHORT word = 0x5555;
  // With no ports attached nothing is detected, and the output word stays untouched.
  EXPECT_FALSE(ReadPciConfigByPort(0, 0, 0, 0, &word));
  EXPECT_EQ(word, 0x5555);
  EXPECT_EQ(PciConfigMechanism(), 0u);
  // Mechanism 1 hardware where nothing known answers: detection gives up too.
  PciConfigPorts ports(ConfigMechanism::One);
  ports.AddFunction(0, 4, 0, &card_);
  // The failed detection leaves the card unwritten, and mechanism 0 is not kept as a final answer.
  EXPECT_FALSE(WritePciConfigByPort(0, 4, 0, 0x44, 0));
  EXPECT_EQ(PciConfigMechanism(), 0u);
  EXPECT_EQ(card_.Read(0x44, 2), 0u);
  // Once a known device appears, the next access detects again and works.
  ports.AddFunction(0, 0, 0, &hostBridge_);
  EXPECT_TRUE(WritePciConfigByPort(0, 4, 0, 0x44, 0x1111));
  EXPECT_EQ(card_.Read(0x44, 2), 0x1111u);
  EXPECT_EQ(ports.AccessesWithInterruptsEnabled(), 0);
}

TEST_F(ConfigByPorts, AProbeFindsIntelOrCompaqByVendor) {
  // ISA bridges: their class is not one the probe knows, so only the vendor can make it succeed.
  struct Case {
    USHORT vendor;
    bool found;
  } cases[] = {{0x8086, true}, {0x0E11, true}, {0x1106, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    ResetPciConfigMechanism();
    PciConfigPorts ports(ConfigMechanism::One);
    // Class 0x060100 is not one the probe accepts.
    PciConfigSpace bridge(c.vendor, 0x7000, 0x060100);
    ports.AddFunction(0, 7, 3, &bridge);
    USHORT word = 0;
    EXPECT_EQ(ReadPciConfigByPort(0, 7, 3, 0, &word), c.found);
    EXPECT_EQ(PciConfigMechanism(), c.found ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(word, c.vendor);
    }
  }
}

}  // namespace
}  // namespace grabcore

// Every device-control command as the register writes it makes, its status and its result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "driver/chip/pci_config_ports.h"
#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/pci_config.h"
#include "driver/grabcore/tests/capture_world.h"

namespace grabcore {
namespace {

using chip::ChipKind;
using chip::RegisterAccess;
using namespace kernel;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Ge;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Le;
using ::testing::Matcher;
using ::testing::SizeIs;

// Builds the expected log entry for a one-byte register write: write flag, register offset, width
// in bytes, value. The log must match these entries field for field, so W8, W16 and W32 with the
// same offset and value are not equal.
RegisterAccess W8(ULONG offset, ULONG value) { return {true, offset, 1, value}; }
RegisterAccess W16(ULONG offset, ULONG value) { return {true, offset, 2, value}; }
RegisterAccess W32(ULONG offset, ULONG value) { return {true, offset, 4, value}; }

// The status expected when the output buffer is shorter than the four-byte result, as in the
// "result into 2 bytes" row.
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);

// A fixture with the card opened by each test. kMainControl is the value both stop writes put in
// register 0x2A8. Start writes it with 0x01 and then with 0x41 added.
class Commands : public testing::CaptureWorld {
 protected:
  // Bits 8-15 of main control after start-up.
  static constexpr ULONG kMainControl = 0xEF00;
};

// Runs one command per row. Each row resets the GPIO words, the input pins and the status bits,
// runs its own setup, and clears the register log. It then sends the command and checks the
// writes, the status and the information length, and checks the result value only when four bytes
// came back.
TEST_F(Commands, EachCommandWritesWhatItShouldAndAnswers) {
  Open();
  // The chip context lets rows preset gpioOutputWord directly, without a command that would also
  // write registers.
  ChipContext* chip = Extension()->chipContext;
  // The scratch table's page number. Start writes 0x20C and 0x26C once without it and once with it
  // added, so the expected values must carry it.
  const ULONG scratch = Extension()->scratchTableAddress >> kPageShift;
  // Defaults cover most rows: success, no information, a four-byte output, the buffered control
  // code and a full-size command input. Most rows then give only code, arguments, setup and
  // expected writes.
  struct Case {
    const char* what;
    ULONG code;
    LONG argument1;
    LONG argument2;
    std::function<void()> before;
    Matcher<std::vector<RegisterAccess>> writes;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    ULONG result = 0;
    ULONG outputLength = 4;
    ULONG controlCode = kBufferedCode;
    ULONG inputLength = sizeof(CaptureCommand);
  };
  // Setup for rows that need no state beyond the per-row reset.
  auto nothing = [] {};
  // Rows follow command order. Out-of-range arguments such as hue 10001 or brightness -1 write
  // nothing and still succeed. Bad sizes fail with invalid parameter. 704 x 576 writes 2816, which
  // is 704 times 4, to 0x208. Write 3 gives 0x3C00 after pin 10 was set (0x400), but only 0x3800
  // from 0x1FF, so of the old word only bits 9-10 survive. Read nibble turns pins 0x5000 into
  // result 5. The last four rows test what is refused before any command runs.
  Case cases[] = {
      {"0 stop", 0, 0, 0, nothing,
       ElementsAre(W8(0x041, 0), W8(0x004, 0), W32(0x2C4, 0), W32(0x2A8, kMainControl), W32(0x2A8, kMainControl))},
      {"1 start", 1, 0, 0, nothing,
       ElementsAre(W32(0x200, 64), W32(0x204, 64), W32(0x20C, 0x01F00000), W32(0x20C, 0x01F00000 | scratch),
                   W32(0x26C, 0x00F00000), W32(0x260, 0), W32(0x264, 0), W32(0x26C, 0x00F00000 | scratch),
                   W8(0x004, 0x01), W8(0x004, 0x81), W8(0x004, 0x01), W8(0x040, 0x1D), W8(0x080, 0x0E),
                   W8(0x041, 1), W8(0x081, 1), W8(0x004, 0x01), W32(0x2C4, 0x03000002), W32(0x2C8, 0x10),
                   W32(0x2A8, kMainControl | 0x01), W32(0x2A8, kMainControl | 0x41))},
      {"2 stop video", 2, 0, 0, nothing, ElementsAre(W8(0x041, 0), W8(0x004, 0))},
      {"3 wait without a signal", 3, 0, 0, nothing, IsEmpty()},
      {"4 hue 0", 4, 0, 0, nothing, ElementsAre(W8(0x10D, 0x80))},
      {"4 hue 10001", 4, 10001, 0, nothing, IsEmpty()},
      {"5 brightness 2500", 5, 2500, 0, nothing, ElementsAre(W8(0x10A, 64))},
      {"5 brightness 0", 5, 0, 0, nothing, ElementsAre(W8(0x10A, 0))},
      {"5 brightness 10000", 5, 10000, 0, nothing, ElementsAre(W8(0x10A, 255))},
      {"5 brightness -1", 5, -1, 0, nothing, IsEmpty()},
      {"6 saturation 5000", 6, 5000, 0, nothing, ElementsAre(W8(0x10C, 60))},
      {"7 contrast 10000", 7, 10000, 0, nothing, ElementsAre(W8(0x10B, 127))},
      {"7 contrast 10001", 7, 10001, 0, nothing, IsEmpty()},
      {"8 size 704 x 576", 8, 704, 576, nothing,
       IsSupersetOf({W16(0x05C, 704), W16(0x05E, 576), W16(0x09C, 704), W16(0x09E, 576), W32(0x208, 2816)})},
      {"8 size 0 x 288", 8, 0, 288, nothing, IsEmpty(), STATUS_INVALID_PARAMETER},
      {"8 size 352 x 0", 8, 352, 0, nothing, IsEmpty(), STATUS_INVALID_PARAMETER},
      {"8 size 2000 x 288", 8, 2000, 288, nothing, IsEmpty(), STATUS_INVALID_PARAMETER},
      {"8 size 352 x 590000", 8, 352, 590000, nothing, IsEmpty(), STATUS_INVALID_PARAMETER},
      {"9 standard 1", 9, 1, 0, nothing,
       AllOf(SizeIs(23), Each(::testing::Field(&RegisterAccess::offset, AllOf(Ge(0x101u), Le(0x119u)))),
             Contains(W8(0x108, 0x59)), Contains(W8(0x10C, 0x43)))},
      {"10 output format", 10, 0, 0, nothing,
       ElementsAre(W8(0x300, 0), W8(0x302, 0), W8(0x301, 6), W8(0x303, 6))},
      {"11", 11, 0, 0, nothing, IsEmpty()},
      {"12 read GPIO", 12, 0, 0, [&] { Chip().SetInputPins(0x1234); },
       ElementsAre(W32(0x1B0, 0), W32(0x1B0, 0x80000000)), STATUS_SUCCESS, 4, 0x1234},
      {"13", 13, 0, 0, nothing, IsEmpty()},
      {"14 field mode 5", 14, 5, 0, nothing, IsEmpty()},
      {"15 bridge timing", 15, 0, 9, nothing, IsEmpty()},
      {"15 device 32", 15, 0, 32, nothing, IsEmpty(), STATUS_INVALID_PARAMETER},
      {"15 bus 256", 15, 256, 0, nothing, IsEmpty(), STATUS_INVALID_PARAMETER},
      {"16 write 3 after 24", 16, 3, 0, [&] { Command(24); }, ElementsAre(W32(0x1B4, 0x3C00))},
      {"16 write 3 keeps bits 9-10 only", 16, 3, 0, [&] { chip->gpioOutputWord = 0x1FF; },
       ElementsAre(W32(0x1B4, 0x3800))},
      {"17 read nibble", 17, 0, 0, [&] { Chip().SetInputPins(0x5000); },
       ElementsAre(W32(0x1B0, 0x8E00), W32(0x1B0, 0x80008E00)), STATUS_SUCCESS, 4, 5},
      {"18 direction A", 18, 0, 0, nothing, ElementsAre(W32(0x1B0, 0xFE00))},
      {"19 direction B", 19, 0, 0, nothing, ElementsAre(W32(0x1B0, 0x0E00))},
      {"20 pin 11 set", 20, 0, 0, nothing, ElementsAre(W32(0x1B4, 0x800))},
      {"21 pin 11 clear", 21, 0, 0, [&] { Command(20); }, ElementsAre(W32(0x1B4, 0))},
      {"22 pin 11 set", 22, 0, 0, nothing, ElementsAre(W32(0x1B4, 0x800))},
      {"23 pin 10 clear", 23, 0, 0, [&] { Command(24); }, ElementsAre(W32(0x1B4, 0))},
      {"24 pin 10 set", 24, 0, 0, nothing, ElementsAre(W32(0x1B4, 0x400))},
      {"25 pin 9 clear", 25, 0, 0, [&] { Command(26); }, ElementsAre(W32(0x1B4, 0))},
      {"26 pin 9 set", 26, 0, 0, nothing, ElementsAre(W32(0x1B4, 0x200))},
      {"27 device id", 27, 0, 0, nothing, IsEmpty(), STATUS_SUCCESS, 4, 0x7134},
      {"28 video present", 28, 0, 0, [&] { Chip().SetStatusBits(0x10); }, IsEmpty(), STATUS_SUCCESS, 4, 1},
      {"28 no video", 28, 0, 0, nothing, IsEmpty(), STATUS_SUCCESS, 4, 0},
      {"29", 29, 0, 0, nothing, IsEmpty()},
      {"0xFFFFFFFF", 0xFFFFFFFF, 0, 0, nothing, IsEmpty()},
      // What reaches a command at all.
      {"input of 11 bytes", 10, 0, 0, nothing, IsEmpty(), STATUS_INVALID_PARAMETER, 0, 0, 4, kBufferedCode, 11},
      {"not buffered", 10, 0, 0, nothing, IsEmpty(), STATUS_INVALID_DEVICE_REQUEST, 0, 0, 4,
       ControlCode(FILE_DEVICE_UNKNOWN, 0x800, METHOD_NEITHER, 0)},
      {"result into 2 bytes", 12, 0, 0, nothing, IsEmpty(), STATUS_BUFFER_TOO_SMALL, 0, 0, 2},
      {"no output needed", 10, 0, 0, nothing, SizeIs(4), STATUS_SUCCESS, 0, 0, 0},
  };
  // SCOPED_TRACE tags each failure with the row's name, so a failing row can be found in the
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pin and GPIO commands build on gpioOutputWord and 28 reads status bit 0x10, so earlier rows
    // must not leak into later ones. 0x8E00 is the mode word a start writes to 0x1B0.
    chip->gpioOutputWord = 0;
    chip->gpioModeWord = 0x8E00;
    Chip().SetInputPins(0);
    Chip().ClearStatusBits(0xFFFFFFFF);
    c.before();
    // Cleared after the setup, so writes from setup commands such as Command(24) are not counted
    // against the row.
    Chip().ClearLog();
    testing::CommandResult result =
        Command(c.code, c.argument1, c.argument2, c.outputLength, c.controlCode, c.inputLength);
    EXPECT_THAT(Chip().Writes(), c.writes);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.information, c.information);
    // Only rows that report four bytes of information carry a result worth comparing.
    if (c.information == 4) {
      EXPECT_EQ(result.Result(), c.result);
    }
    // Stops capture so the start row does not leave the chip running for the rows after it. Its
    // writes land before the next ClearLog and are never checked.
    Command(CAPTURE_CMD_STOP);
  }
}

// Field mode and standard are stored by their own commands and reach the registers only through a
// later start or size command.
TEST_F(Commands, FieldModeAndStandardReachTheChipAtTheNextStartAndSize) {
  Open();
  // Mode 3 writes nothing now. Start then writes 17 to both 0x041 and 0x081.
  Command(CAPTURE_CMD_SET_FIELD_MODE, 3);
  Chip().ClearLog();
  Command(CAPTURE_CMD_START);
  EXPECT_THAT(Chip().Writes(), IsSupersetOf({W8(0x041, 17), W8(0x081, 17)}));
  // Mode 5 is ignored, so stored mode 3 still gives 17 at the next start after a stop.
  Command(CAPTURE_CMD_SET_FIELD_MODE, 5);  // kept
  Command(CAPTURE_CMD_STOP);
  Chip().ClearLog();
  Command(CAPTURE_CMD_START);
  EXPECT_THAT(Chip().Writes(), IsSupersetOf({W8(0x041, 17), W8(0x081, 17)}));
  Command(CAPTURE_CMD_STOP);

  // Standard 4: the 625-line window with the 525-line decoder values, the window only with the
  // next size.
  Command(CAPTURE_CMD_SET_STANDARD, 1);
  Chip().ClearLog();
  Command(CAPTURE_CMD_SET_STANDARD, 4);
  EXPECT_THAT(Chip().Writes(), AllOf(Contains(W8(0x108, 0x59)), Each(::testing::Field(&RegisterAccess::offset, Ge(0x101u)))));
  Chip().ClearLog();
  // Only this size command writes the 625-line window values, 22 to 0x058 and 309 to 0x05A.
  Command(CAPTURE_CMD_SET_SIZE, 352, 288);
  EXPECT_THAT(Chip().Writes(), IsSupersetOf({W16(0x058, 22), W16(0x05A, 309)}));
  // Standard 8 keeps the record; the decoder still gets the 525-line values.
  Chip().ClearLog();
  // After standard 8, the size command still writes both the 525-line decoder value and the
  // 625-line window start.
  Command(CAPTURE_CMD_SET_STANDARD, 8);
  Command(CAPTURE_CMD_SET_SIZE, 352, 288);
  EXPECT_THAT(Chip().Writes(), IsSupersetOf({W8(0x108, 0x59), W16(0x058, 22)}));
}

// Places a host bridge at bus 0 device 0 and a second bridge at bus 1 device 9 on configuration
// mechanism one. Arguments 1 and 9 name bus and device, matching the bus-256 and device-32 rows
// that are refused.
TEST_F(Commands, BridgeTimingWritesTheBridgesConfigurationThroughThePorts) {
  chip::PciConfigPorts ports(chip::ConfigMechanism::One);
  chip::PciConfigSpace hostBridge(0x8086, 0x7190, 0x060000);
  chip::PciConfigSpace bridge(0x1106, 0x8598, 0x060400);
  ports.AddFunction(0, 0, 0, &hostBridge);
  ports.AddFunction(1, 9, 0, &bridge);
  Open();
  EXPECT_EQ(Command(CAPTURE_CMD_SET_BRIDGE_TIMING, 1, 9).status, STATUS_SUCCESS);
  // The bridge's registers 0x44 to 0x4C must hold exactly these values after the command.
  EXPECT_EQ(bridge.Read(0x44, 2), 0x0000u);
  EXPECT_EQ(bridge.Read(0x48, 2), 0x2004u);
  EXPECT_EQ(bridge.Read(0x4A, 2), 0x2004u);
  EXPECT_EQ(bridge.Read(0x4C, 2), 0x4008u);
  // Every configuration port access the command made happened with interrupts disabled.
  EXPECT_EQ(ports.AccessesWithInterruptsEnabled(), 0);
}

// The card is rebuilt as an Saa7130 before Open, so the identity read at add time sees that chip
// and command 27 answers 0x7130.
TEST_F(Commands, DeviceIdOfAVideoOnlyCard) {
  card_ = std::make_unique<chip::SimulatedCard>(bus_, ChipKind::Saa7130, chip::CardResources{0xE9000000});
  Open();
  testing::CommandResult result = Command(CAPTURE_CMD_GET_DEVICE_ID);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 4u);
  EXPECT_EQ(result.Result(), 0x7130u);
}

}  // namespace
}  // namespace grabcore

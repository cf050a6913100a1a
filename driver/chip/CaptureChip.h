#pragma once
// The simulated capture chip behind a card's register window: a register file reached with 8,
// 16 and 32-bit accesses, a log of every access, and the side effects the driver relies on:
// write-one-to-clear report bits, status bits a test sets, GPIO pins, an interrupt line and a DMA
// engine that writes through the page tables the driver builds.
#include <array>
#include <cstddef>
#include <vector>

#include "driver/chip/ChipKind.h"
#include "driver/kernel/Hardware.h"

namespace chip {

using kernel::ULONG;

struct RegisterAccess {
  bool write = false;
  ULONG offset = 0;
  int width = 0;  // bytes
  ULONG value = 0;
  friend bool operator==(const RegisterAccess&, const RegisterAccess&) = default;
};

// Register offsets the model gives a meaning of their own.
namespace reg {
constexpr ULONG kGpioMode = 0x1B0;
constexpr ULONG kGpioStatus = 0x1B4;
constexpr ULONG kDmaChannelBase = 0x200;  // channel n at 0x200 + 16 n: base 1, base 2, pitch, control
constexpr ULONG kMainControl = 0x2A8;
constexpr ULONG kStatus = 0x2C0;
constexpr ULONG kInterruptEnable1 = 0x2C4;
constexpr ULONG kInterruptEnable2 = 0x2C8;
constexpr ULONG kInterruptReport = 0x2CC;
}  // namespace reg

struct DmaChannelState {
  ULONG baseAddress1 = 0;
  ULONG baseAddress2 = 0;
  ULONG pitch = 0;
  ULONG control = 0;
  bool mmuEnabled = false;
  kernel::PhysicalAddress pageTable = 0;  // page-table base field << 12
};

class CaptureChip final : public kernel::MmioDevice {
 public:
  static constexpr ULONG kWindowLength = 0x400;

  explicit CaptureChip(ChipKind kind);

  ChipKind Kind() const { return kind_; }

  // The bus side: what the driver's register routines reach.
  ULONG MmioRead(ULONG offset, int width) override;
  void MmioWrite(ULONG offset, int width, ULONG value) override;

  // The test side: look and set without logging and without side effects.
  ULONG Peek(ULONG offset, int width) const;
  void Poke(ULONG offset, int width, ULONG value);
  const std::vector<RegisterAccess>& Log() const { return log_; }
  std::vector<RegisterAccess> Writes() const;
  void ClearLog() { log_.clear(); }

  // Status register bits (bit 4: a video signal is present; bit 5 tested by the interrupt path).
  void SetStatusBits(ULONG bits);
  void ClearStatusBits(ULONG bits);
  // GPIO: pins the outside world drives, and what the chip drives on its output pins.
  void SetInputPins(ULONG pins) { inputPins_ = pins; }
  ULONG OutputPins() const;

  // The chip raises report bits and asserts its interrupt line; true when a connected service
  // routine claimed it.
  void SetInterruptVector(ULONG vector) { vector_ = vector; }
  bool Report(ULONG bits);

  // DMA: the state of a channel as its registers hold it, and a transfer into the channel's
  // target at a byte offset, walked through its page table when the MMU is on.
  DmaChannelState Channel(int channel) const;
  bool DmaTransfer(int channel, ULONG byteOffset, const void* data, std::size_t bytes);

  // What the engine does for one transfer-done event, as a test drives it. A video field is
  // lines of lineBytes bytes; line i lands at the field's base address (base 1 for field 0,
  // base 2 for field 1) plus i times the pitch, and holds the byte (fill + i) throughout. False
  // when main control bit 0 (video transfer enable) is off or a line reaches memory nobody owns.
  bool CaptureVideoField(int field, ULONG lines, ULONG lineBytes, kernel::UCHAR fill);
  // One block of sound at channel 6's base address 1; false when main control bit 6 is off.
  bool CaptureAudioBlock(const void* samples, std::size_t bytes);

 private:
  bool ReadOnly(ULONG offset) const;

  ChipKind kind_;
  std::array<kernel::UCHAR, kWindowLength> registers_{};
  std::vector<RegisterAccess> log_;
  ULONG inputPins_ = 0;
  ULONG vector_ = 0;
};

}  // namespace chip

#pragma once
// The simulated capture chip behind a card's register window: a register file reached with 8,
// 16 and 32-bit accesses, a log of every access, and the side effects the driver relies on:
// write-one-to-clear report bits, status bits a test sets, GPIO pins, an interrupt line and a DMA
// engine that writes through the page tables the driver builds.
#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include "driver/chip/chip_kind.h"
#include "driver/kernel/hardware.h"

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
constexpr ULONG kOutputPixels = 0x05C;  // scaler task A: the capture width
constexpr ULONG kOutputLines = 0x05E;   // scaler task A: the capture height
}  // namespace reg

// Report bits (0x2CC) and the enable bits that let each reach the interrupt line.
namespace report {
constexpr ULONG kVideoDone = 0x001;    // a field (or, interlaced, a frame) is in memory
constexpr ULONG kAudioDone = 0x008;    // a block of sound is in memory
constexpr ULONG kVideoStatus = 0x100;  // the video signal changed
// Enable 1 (0x2C4): bit 0 reports video once per frame (after the second field), bit 1 after
// every field, bits 24-25 report audio. Enable 2 (0x2C8): bit 4 reports video status changes.
constexpr ULONG kEnableVideoPerFrame = 0x00000001;
constexpr ULONG kEnableVideoPerField = 0x00000002;
constexpr ULONG kEnableAudio = 0x03000000;
constexpr ULONG kEnableVideoStatus = 0x00000010;
}  // namespace report

// What the chip writes into each line of a field: byte 0 the field's parity (0xA0 top, 0xA1
// bottom), bytes 1-2 the line number in the field, byte 3 the low byte of the field's sequence
// number, then a pattern of all three, so a test can tell every line of every field apart.
kernel::UCHAR LineByte(ULONG fieldNumber, ULONG line, ULONG index);

struct DmaChannelState {
  ULONG baseAddress1 = 0;
  ULONG baseAddress2 = 0;
  ULONG pitch = 0;
  ULONG control = 0;
  bool mmuEnabled = false;
  kernel::PhysicalAddress pageTable = 0;  // page-table base field << 12
};

class CaptureChip final : public kernel::MmioDevice, public kernel::BusMaster {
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
  std::vector<RegisterAccess> Log() const;
  std::vector<RegisterAccess> Writes() const;
  void ClearLog();

  // Status register bits (bit 4: a video signal is present; bit 5 tested by the interrupt path).
  void SetStatusBits(ULONG bits);
  void ClearStatusBits(ULONG bits);
  // GPIO: pins the outside world drives, and what the chip drives on its output pins.
  void SetInputPins(ULONG pins) { inputPins_ = pins; }
  ULONG OutputPins() const;

  // The chip raises report bits; it asserts its interrupt line only when one of them is enabled
  // (see report::). True when a connected service routine claimed the interrupt.
  void SetInterruptVector(ULONG vector) { vector_ = vector; }
  bool Report(ULONG bits);

  // DMA: the state of a channel as its registers hold it, and a transfer into the channel's
  // target at a byte offset, walked through its page table when the MMU is on.
  DmaChannelState Channel(int channel) const;
  bool DmaTransfer(int channel, ULONG byteOffset, const void* data, std::size_t bytes);

  // The next field of the video signal, as the scaler sized it: 0x05C pixels by 0x05E lines
  // (half of them per field above 288 lines), 2 bytes a pixel. Fields alternate top and bottom;
  // line i of a top field lands at channel 0's base address 1 plus i times the pitch, of a bottom
  // field at base address 2. Then the video report bit is raised. False when the video transfer
  // (main control bit 0) is off, nothing is sized, or a line could not be written (a fault is
  // recorded then). Registers stay latched for the whole field.
  bool CaptureField();
  // One block of sound at channel 6's base address 1, then the audio report bit; false when the
  // audio transfer (main control bit 6) is off or the block could not be written.
  bool CaptureAudioBlock(const void* samples, std::size_t bytes);
  ULONG FieldsCaptured() const;

  // True when channel 0 or 6 has its MMU on and its page table maps one of the frames.
  bool AimedAt(const std::vector<kernel::ULONG64>& frames) override;

 private:
  bool ReadOnly(ULONG offset) const;
  ULONG PeekLocked(ULONG offset, int width) const;
  void PokeLocked(ULONG offset, int width, ULONG value);
  DmaChannelState ChannelLocked(int channel) const;
  bool DmaTransferLocked(int channel, ULONG byteOffset, const void* data, std::size_t bytes);

  // Guards the registers and the log: the driver's threads, the interrupt path and the engine
  // reach the chip at once.
  mutable std::mutex mutex_;
  ChipKind kind_;
  ULONG fieldNumber_ = 0;
  std::array<kernel::UCHAR, kWindowLength> registers_{};
  std::vector<RegisterAccess> log_;
  ULONG inputPins_ = 0;
  ULONG vector_ = 0;
};

}  // namespace chip

/*
 * Models a capture chip as a byte array of registers behind logged MMIO accessors. Writes skip the
 * chip-set status bytes and clear interrupt-report bits on a one. GPIO status reads mix the
 * latched outputs with inputPins_. Peek and Poke reach the registers without the log or these
 * rules and back the status and interrupt helpers. The capture methods read a DMA channel's
 * registers and write lines or samples through the kernel's DMA calls, mapping each page through
 * the channel's page table when its MMU bit is set.
 */
#include "driver/chip/CaptureChip.h"

#include "driver/kernel/Kernel.h"
#include "driver/kernel/Physical.h"

namespace chip {
namespace {
// Bits of the GPIO mode register that choose the direction of pins 0-27 (1 = output).
constexpr ULONG kGpioDirectionMask = 0x0FFFFFFF;
constexpr ULONG kMmuEnable = 1u << 20;
// The low 20 bits of a channel's control word hold the page table's page number, shifted by
// kPageShift into a physical address.
constexpr ULONG kPageTableBaseMask = 0x000FFFFF;
}  // namespace

CaptureChip::CaptureChip(ChipKind kind) : kind_(kind) {}

bool CaptureChip::ReadOnly(ULONG offset) const {
  // Status bytes of the decoder and the scaler and the chip status word: the chip sets them.
  return offset == 0x006 || offset == 0x007 || offset == 0x11E || offset == 0x11F ||
         (offset >= reg::kStatus && offset < reg::kStatus + 4);
}

ULONG CaptureChip::Peek(ULONG offset, int width) const {
  ULONG value = 0;
  // Bytes go in little-endian order; bytes past the window read as zero.
  for (int i = 0; i < width && offset + i < kWindowLength; ++i) value |= ULONG{registers_[offset + i]} << (8 * i);
  return value;
}

// Poke ignores ReadOnly and logs nothing, so the chip-side helpers can set bits a driver write
// cannot.
void CaptureChip::Poke(ULONG offset, int width, ULONG value) {
  for (int i = 0; i < width && offset + i < kWindowLength; ++i)
    registers_[offset + i] = static_cast<kernel::UCHAR>(value >> (8 * i));
}

ULONG CaptureChip::MmioRead(ULONG offset, int width) {
  ULONG value;
  // Output pins (mode bit 1) read back their latch and input pins read inputPins_: mode 0x1, latch
  // 0x3 and inputs 0x4 read as 0x1 | 0x4 = 0x5.
  if (offset >= reg::kGpioStatus && offset < reg::kGpioStatus + 4) {
    ULONG direction = Peek(reg::kGpioMode, 4) & kGpioDirectionMask;
    ULONG pins = (Peek(reg::kGpioStatus, 4) & direction) | (inputPins_ & ~direction);
    // A width of 4 takes the full mask because 1u << 32 is undefined.
    value = (pins >> (8 * (offset - reg::kGpioStatus))) & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
  } else {
    value = Peek(offset, width);
  }
  // Reads are logged too; Writes() filters them out.
  log_.push_back({false, offset, width, value});
  return value;
}

void CaptureChip::MmioWrite(ULONG offset, int width, ULONG value) {
  // The value is logged as the driver wrote it, even where some of its bytes are refused or only
  // clear bits.
  log_.push_back({true, offset, width, value});
  for (int i = 0; i < width && offset + i < kWindowLength; ++i) {
    ULONG at = offset + i;
    auto byte = static_cast<kernel::UCHAR>(value >> (8 * i));
    if (at >= reg::kInterruptReport && at < reg::kInterruptReport + 4) {
      // A report byte of 0x03 written with 0x01 leaves 0x02.
      registers_[at] &= static_cast<kernel::UCHAR>(~byte);  // writing a one acknowledges the bit
    } else if (!ReadOnly(at)) {
      registers_[at] = byte;
    }
  }
}

std::vector<RegisterAccess> CaptureChip::Writes() const {
  std::vector<RegisterAccess> writes;
  for (const RegisterAccess& access : log_)
    if (access.write) writes.push_back(access);
  return writes;
}

void CaptureChip::SetStatusBits(ULONG bits) { Poke(reg::kStatus, 4, Peek(reg::kStatus, 4) | bits); }

void CaptureChip::ClearStatusBits(ULONG bits) { Poke(reg::kStatus, 4, Peek(reg::kStatus, 4) & ~bits); }

ULONG CaptureChip::OutputPins() const {
  return Peek(reg::kGpioStatus, 4) & Peek(reg::kGpioMode, 4) & kGpioDirectionMask;
}

// The bits stay set until the driver acknowledges them with an MmioWrite; the result is
// RaiseInterrupt's.
bool CaptureChip::Report(ULONG bits) {
  Poke(reg::kInterruptReport, 4, Peek(reg::kInterruptReport, 4) | bits);
  return kernel::Kernel::Current().RaiseInterrupt(vector_);
}

DmaChannelState CaptureChip::Channel(int channel) const {
  // Each channel takes 16 bytes: base address 1, base address 2, pitch and control, in that order.
  ULONG base = reg::kDmaChannelBase + 16 * static_cast<ULONG>(channel);
  DmaChannelState state;
  state.baseAddress1 = Peek(base, 4);
  state.baseAddress2 = Peek(base + 4, 4);
  state.pitch = Peek(base + 8, 4);
  state.control = Peek(base + 12, 4);
  state.mmuEnabled = (state.control & kMmuEnable) != 0;
  state.pageTable = kernel::PhysicalAddress{state.control & kPageTableBaseMask} << kernel::kPageShift;
  return state;
}

bool CaptureChip::DmaTransfer(int channel, ULONG byteOffset, const void* data, std::size_t bytes) {
  DmaChannelState state = Channel(channel);
  auto source = static_cast<const kernel::UCHAR*>(data);
  // Without the MMU, byteOffset is used as the physical address itself.
  if (!state.mmuEnabled) return kernel::DmaWrite(byteOffset, source, bytes);
  std::size_t done = 0;
  // The transfer is split at page boundaries; each page's 4-byte little-endian table entry gives
  // its physical page, and pages at 1024 or above fail.
  while (done < bytes) {
    ULONG at = byteOffset + static_cast<ULONG>(done);
    ULONG page = at >> kernel::kPageShift;
    ULONG within = at & (kernel::kPageSize - 1);
    std::size_t chunk = std::min<std::size_t>(bytes - done, kernel::kPageSize - within);
    kernel::UCHAR entryBytes[4];
    if (page >= 1024 || !kernel::DmaRead(state.pageTable + 4 * page, entryBytes, 4)) return false;
    ULONG entry = ULONG{entryBytes[0]} | ULONG{entryBytes[1]} << 8 | ULONG{entryBytes[2]} << 16 |
                  ULONG{entryBytes[3]} << 24;
    // The entry's bits below the page size are dropped and the offset within the page is added.
    kernel::PhysicalAddress target = (entry & ~(kernel::kPageSize - 1)) + within;
    // A failure returns at once and leaves earlier chunks written.
    if (!kernel::DmaWrite(target, source + done, chunk)) return false;
    done += chunk;
  }
  return true;
}

bool CaptureChip::CaptureVideoField(int field, ULONG lines, ULONG lineBytes, kernel::UCHAR fill) {
  // Bit 0 of the main control word enables video capture; without it nothing is written.
  if (!(Peek(reg::kMainControl, 4) & 0x01)) return false;
  DmaChannelState state = Channel(0);
  ULONG base = field == 0 ? state.baseAddress1 : state.baseAddress2;
  std::vector<kernel::UCHAR> line(lineBytes);
  for (ULONG i = 0; i < lines; ++i) {
    // Line i is filled with fill + i, wrapping past 255, so each line carries its own byte value.
    std::fill(line.begin(), line.end(), static_cast<kernel::UCHAR>(fill + i));
    // Line i starts at base + i x pitch, so the pitch may be wider than lineBytes.
    if (!DmaTransfer(0, base + i * state.pitch, line.data(), line.size())) return false;
  }
  return true;
}

bool CaptureChip::CaptureAudioBlock(const void* samples, std::size_t bytes) {
  // Bit 6 (0x40) enables audio, which goes to channel 6's first base address.
  if (!(Peek(reg::kMainControl, 4) & 0x40)) return false;
  return DmaTransfer(6, Channel(6).baseAddress1, samples, bytes);
}

}  // namespace chip

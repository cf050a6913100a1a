/*
 * Models the chip's register window as a byte array that 8, 16 and 32-bit accesses assemble and
 * split little-endian. The bus side (MmioRead, MmioWrite) logs each access and applies the side
 * effects, while Peek and Poke reach the bytes directly. One mutex guards everything; the public
 * methods take it and call the Locked helpers, so the capture routines can read registers and run
 * several DMA transfers under a single hold. A captured field or sound block flows through
 * DmaTransferLocked, which walks the channel's page table, and then through Report, which may
 * raise the interrupt once the lock is released.
 */
#include "driver/chip/capture_chip.h"

#include <string>

#include "driver/kernel/kernel.h"
#include "driver/kernel/physical.h"

namespace chip {
namespace {
// Bits of the GPIO mode register that choose the direction of pins 0-27 (1 = output).
constexpr ULONG kGpioDirectionMask = 0x0FFFFFFF;
// Control bit 20 switches the channel's address translation on; bits 0-19 hold the page-table base
// as a page frame number.
constexpr ULONG kMmuEnable = 1u << 20;
constexpr ULONG kPageTableBaseMask = 0x000FFFFF;
// One page of 4-byte entries, so a channel reaches at most 1,024 pages of its target.
constexpr ULONG kPageTableEntries = 1024;
constexpr ULONG kVideoTransfer = 0x01;  // main control bit 0
constexpr ULONG kAudioTransfer = 0x40;  // main control bit 6
// Above this height the scaler's line count covers a whole frame and each field gets half, e.g.
// 576 lines give 288 per field while 288 lines stay 288.
constexpr ULONG kFieldLines = 288;      // taller captures are two interleaved fields
}  // namespace

kernel::UCHAR LineByte(ULONG fieldNumber, ULONG line, ULONG index) {
  switch (index) {
    case 0:
      return static_cast<kernel::UCHAR>(0xA0 | (fieldNumber & 1));
    case 1:
      return static_cast<kernel::UCHAR>(line);
    case 2:
      return static_cast<kernel::UCHAR>(line >> 8);
    case 3:
      return static_cast<kernel::UCHAR>(fieldNumber);
    default:
      return static_cast<kernel::UCHAR>(fieldNumber * 31 + line * 7 + index);
  }
}

CaptureChip::CaptureChip(ChipKind kind) : kind_(kind) {}

bool CaptureChip::ReadOnly(ULONG offset) const {
  // Status bytes of the decoder and the scaler and the chip status word: the chip sets them.
  return offset == 0x006 || offset == 0x007 || offset == 0x11E || offset == 0x11F ||
         (offset >= reg::kStatus && offset < reg::kStatus + 4);
}

// Caller holds the lock. Bytes past the window read as zero, so a 4-byte read at 0x3FE returns
// only the last two bytes.
ULONG CaptureChip::PeekLocked(ULONG offset, int width) const {
  ULONG value = 0;
  for (int i = 0; i < width && offset + i < kWindowLength; ++i) value |= ULONG{registers_[offset + i]} << (8 * i);
  return value;
}

// Bytes that would fall past the window are dropped; read-only bytes and report bits are written
// as given, which is how tests set them.
void CaptureChip::PokeLocked(ULONG offset, int width, ULONG value) {
  for (int i = 0; i < width && offset + i < kWindowLength; ++i)
    registers_[offset + i] = static_cast<kernel::UCHAR>(value >> (8 * i));
}

ULONG CaptureChip::Peek(ULONG offset, int width) const {
  std::lock_guard lock(mutex_);
  return PeekLocked(offset, width);
}

void CaptureChip::Poke(ULONG offset, int width, ULONG value) {
  std::lock_guard lock(mutex_);
  PokeLocked(offset, width, value);
}

ULONG CaptureChip::MmioRead(ULONG offset, int width) {
  std::lock_guard lock(mutex_);
  ULONG value;
  // GPIO status reads mix the latched value for pins set as outputs with inputPins_ for the rest;
  // bits 28-31 are outside the direction mask, so they always come from inputPins_. A narrower
  // read shifts by its byte position, e.g. 2 bytes at 0x1B6 return pins 16-31.
  if (offset >= reg::kGpioStatus && offset < reg::kGpioStatus + 4) {
    ULONG direction = PeekLocked(reg::kGpioMode, 4) & kGpioDirectionMask;
    ULONG pins = (PeekLocked(reg::kGpioStatus, 4) & direction) | (inputPins_ & ~direction);
    value = (pins >> (8 * (offset - reg::kGpioStatus))) & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
  } else {
    value = PeekLocked(offset, width);
  }
  // The log holds the value the driver actually received, including the mixed GPIO value.
  log_.push_back({false, offset, width, value});
  return value;
}

void CaptureChip::MmioWrite(ULONG offset, int width, ULONG value) {
  std::lock_guard lock(mutex_);
  // Logged before the side effects, with the value as the driver wrote it, even where read-only
  // bytes or report bits change nothing.
  log_.push_back({true, offset, width, value});
  // Byte by byte, so one wide write that spans ordinary, report and read-only bytes treats each
  // byte by its own rule.
  for (int i = 0; i < width && offset + i < kWindowLength; ++i) {
    ULONG at = offset + i;
    auto byte = static_cast<kernel::UCHAR>(value >> (8 * i));
    if (at >= reg::kInterruptReport && at < reg::kInterruptReport + 4) {
      registers_[at] &= static_cast<kernel::UCHAR>(~byte);  // writing a one acknowledges the bit
    } else if (!ReadOnly(at)) {
      registers_[at] = byte;
    }
  }
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep
// accessing the chip.
std::vector<RegisterAccess> CaptureChip::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RegisterAccess> CaptureChip::Writes() const {
  std::lock_guard lock(mutex_);
  std::vector<RegisterAccess> writes;
  for (const RegisterAccess& access : log_)
    if (access.write) writes.push_back(access);
  return writes;
}

void CaptureChip::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void CaptureChip::SetStatusBits(ULONG bits) {
  std::lock_guard lock(mutex_);
  // Read and write happen under one hold of the lock, so concurrent setters and clearers cannot
  // lose each other's bits.
  PokeLocked(reg::kStatus, 4, PeekLocked(reg::kStatus, 4) | bits);
}

void CaptureChip::ClearStatusBits(ULONG bits) {
  std::lock_guard lock(mutex_);
  PokeLocked(reg::kStatus, 4, PeekLocked(reg::kStatus, 4) & ~bits);
}

ULONG CaptureChip::OutputPins() const {
  std::lock_guard lock(mutex_);
  // Only pins 0-27 whose mode bit is 1 count as driven; a latched 1 on an input pin reads as 0
  // here.
  return PeekLocked(reg::kGpioStatus, 4) & PeekLocked(reg::kGpioMode, 4) & kGpioDirectionMask;
}

bool CaptureChip::Report(ULONG bits) {
  bool assert = false;
  {
    std::lock_guard lock(mutex_);
    // The report bits are set regardless of the enables; only the interrupt line depends on them.
    PokeLocked(reg::kInterruptReport, 4, PeekLocked(reg::kInterruptReport, 4) | bits);
    ULONG enable1 = PeekLocked(reg::kInterruptEnable1, 4);
    ULONG enable2 = PeekLocked(reg::kInterruptEnable2, 4);
    bool perFrame = (enable1 & report::kEnableVideoPerFrame) != 0;
    bool perField = (enable1 & report::kEnableVideoPerField) != 0;
    // A frame ends with the bottom field: the field just written had an odd sequence number.
    bool frameDone = fieldNumber_ > 0 && ((fieldNumber_ - 1) & 1) == 1;
    if ((bits & report::kVideoDone) && (perField || (perFrame && frameDone))) assert = true;
    if ((bits & report::kAudioDone) && (enable1 & report::kEnableAudio)) assert = true;
    if ((bits & report::kVideoStatus) && (enable2 & report::kEnableVideoStatus)) assert = true;
  }
  // The lock is released first: a service routine reached through RaiseInterrupt that reads
  // registers would otherwise block on the same non-recursive mutex.
  return assert && kernel::Kernel::Current().RaiseInterrupt(vector_);
}

DmaChannelState CaptureChip::ChannelLocked(int channel) const {
  // Each channel takes 16 bytes, so channel 6 starts at 0x260 and its control word is at 0x26C.
  ULONG base = reg::kDmaChannelBase + 16 * static_cast<ULONG>(channel);
  DmaChannelState state;
  state.baseAddress1 = PeekLocked(base, 4);
  state.baseAddress2 = PeekLocked(base + 4, 4);
  state.pitch = PeekLocked(base + 8, 4);
  state.control = PeekLocked(base + 12, 4);
  state.mmuEnabled = (state.control & kMmuEnable) != 0;
  state.pageTable = kernel::PhysicalAddress{state.control & kPageTableBaseMask} << kernel::kPageShift;
  return state;
}

DmaChannelState CaptureChip::Channel(int channel) const {
  std::lock_guard lock(mutex_);
  return ChannelLocked(channel);
}

bool CaptureChip::DmaTransfer(int channel, ULONG byteOffset, const void* data, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  return DmaTransferLocked(channel, byteOffset, data, bytes);
}

// Caller holds the lock. The transfer is split at page boundaries and each piece goes through its
// own entry. With 4 KiB pages, 0x20 bytes at offset 0x1FF0 write 0x10 bytes through entry 1 at
// page offset 0xFF0, then 0x10 bytes through entry 2 at offset 0.
bool CaptureChip::DmaTransferLocked(int channel, ULONG byteOffset, const void* data, std::size_t bytes) {
  DmaChannelState state = ChannelLocked(channel);
  auto source = static_cast<const kernel::UCHAR*>(data);
  kernel::Kernel& kernel = kernel::Kernel::Current();
  // The driver gives the chip buffers only through page tables; untranslated addresses would
  // land anywhere in the machine's memory.
  if (!state.mmuEnabled) {
    kernel.Fault("chip DMA on channel " + std::to_string(channel) + " with its MMU off");
    return false;
  }
  std::size_t done = 0;
  while (done < bytes) {
    // The offset is 32-bit arithmetic, so a byte offset near the top of the range wraps rather
    // than growing past it.
    ULONG at = byteOffset + static_cast<ULONG>(done);
    ULONG page = at >> kernel::kPageShift;
    ULONG within = at & (kernel::kPageSize - 1);
    std::size_t chunk = std::min<std::size_t>(bytes - done, kernel::kPageSize - within);
    if (page >= kPageTableEntries) {
      kernel.Fault("chip DMA on channel " + std::to_string(channel) + " past the 1,024 pages of its page table");
      return false;
    }
    kernel::UCHAR entryBytes[4];
    if (!kernel::DmaRead(state.pageTable + 4 * page, entryBytes, 4)) return false;
    ULONG entry = ULONG{entryBytes[0]} | ULONG{entryBytes[1]} << 8 | ULONG{entryBytes[2]} << 16 |
                  ULONG{entryBytes[3]} << 24;
    if (entry == 0) {
      kernel.Fault("chip DMA on channel " + std::to_string(channel) + " through an empty page-table entry " +
                   std::to_string(page));
      return false;
    }
    // The entry's low bits below the page size are ignored; only its frame address is kept and the
    // offset within the page is added.
    kernel::PhysicalAddress target = (entry & ~(kernel::kPageSize - 1)) + within;
    // Pieces written before a failure stay in memory; the caller only learns that the whole
    // transfer did not finish.
    if (!kernel::DmaWrite(target, source + done, chunk)) return false;
    done += chunk;
  }
  return true;
}

bool CaptureChip::CaptureField() {
  {
    std::lock_guard lock(mutex_);
    if (!(PeekLocked(reg::kMainControl, 4) & kVideoTransfer)) return false;
    ULONG width = PeekLocked(reg::kOutputPixels, 2);
    ULONG height = PeekLocked(reg::kOutputLines, 2);
    // An unset scaler size captures nothing and leaves the field count unchanged.
    if (width == 0 || height == 0) return false;
    ULONG lines = height > kFieldLines ? height / 2 : height;
    ULONG lineBytes = 2 * width;
    DmaChannelState state = ChannelLocked(0);
    // The count advances before any line is written, so a field that fails partway still counts
    // and the next field takes the other parity and base address.
    ULONG field = fieldNumber_++;
    ULONG base = (field & 1) == 0 ? state.baseAddress1 : state.baseAddress2;
    std::vector<kernel::UCHAR> line(lineBytes);
    for (ULONG i = 0; i < lines; ++i) {
      for (ULONG b = 0; b < lineBytes; ++b) line[b] = LineByte(field, i, b);
      if (!DmaTransferLocked(0, base + i * state.pitch, line.data(), line.size())) return false;
    }
  }
  // Reached only when every line landed; the report happens outside the lock for the same reason
  // as in Report.
  Report(report::kVideoDone);
  return true;
}

bool CaptureChip::CaptureAudioBlock(const void* samples, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!(PeekLocked(reg::kMainControl, 4) & kAudioTransfer)) return false;
    // The block goes out as one transfer starting at base address 1, crossing pages through the
    // table like any other.
    if (!DmaTransferLocked(6, ChannelLocked(6).baseAddress1, samples, bytes)) return false;
  }
  Report(report::kAudioDone);
  return true;
}

bool CaptureChip::AimedAt(const std::vector<kernel::ULONG64>& frames) {
  std::lock_guard lock(mutex_);
  // Only the video channel 0 and the audio channel 6 are checked.
  for (int channel : {0, 6}) {
    DmaChannelState state = ChannelLocked(channel);
    if (!state.mmuEnabled) continue;
    std::array<kernel::UCHAR, kernel::kPageSize> table;
    // Page tables in memory that is not owned are skipped rather than faulted.
    if (!kernel::DmaReadIfOwned(state.pageTable, table.data(), table.size())) continue;
    for (ULONG i = 0; i < kPageTableEntries; ++i) {
      ULONG entry = ULONG{table[4 * i]} | ULONG{table[4 * i + 1]} << 8 | ULONG{table[4 * i + 2]} << 16 |
                    ULONG{table[4 * i + 3]} << 24;
      for (kernel::ULONG64 frame : frames)
        if (entry != 0 && (entry >> kernel::kPageShift) == frame) return true;
    }
  }
  return false;
}

// Counts every field started, including ones whose DMA failed partway.
ULONG CaptureChip::FieldsCaptured() const {
  std::lock_guard lock(mutex_);
  return fieldNumber_;
}

}  // namespace chip

#pragma once
// The fixed-width names the driver is written in. The chip's registers, page-table entries and
// command words are 32 bits wide, so a ULONG is 32 bits here on any host.
#include <cstddef>
#include <cstdint>

namespace kernel {

using UCHAR = std::uint8_t;
using CHAR = std::int8_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONG64 = std::uint64_t;
using LONG64 = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using BOOLEAN = std::uint8_t;
using NTSTATUS = std::int32_t;
using KIRQL = std::uint8_t;
using KPRIORITY = LONG;

// A bus address as the chip and the page tables see it.
using PhysicalAddress = ULONG64;

constexpr ULONG kPageSize = 4096;
constexpr ULONG kPageShift = 12;

// Interrupt request levels the layer distinguishes.
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL DISPATCH_LEVEL = 2;

struct Guid {
  ULONG data1;
  USHORT data2;
  USHORT data3;
  UCHAR data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};

// A counted UTF-16 string; Length and MaximumLength are in bytes.
struct UnicodeString {
  USHORT Length = 0;
  USHORT MaximumLength = 0;
  char16_t* Buffer = nullptr;
};

}  // namespace kernel

#pragma once
// The driver never touches a chip register directly: each register, and each bit range inside
// one, is an object with a virtual read and write, and the chip's register blocks are plain
// aggregates of them. Every object remembers the last value written to it.
#include "driver/kernel/types.h"

namespace grabcore {

using kernel::LONG;
using kernel::UCHAR;
using kernel::ULONG;

class RegisterAccessor {
 public:
  RegisterAccessor() = default;
  RegisterAccessor(const RegisterAccessor&) = default;
  RegisterAccessor& operator=(const RegisterAccessor&) = default;
  virtual ~RegisterAccessor() = default;

  virtual ULONG Read() = 0;
  // Stores the value as the cached value, writes it and returns it.
  virtual ULONG Write(ULONG value) = 0;
  ULONG Cached() const { return cached_; }

 protected:
  ULONG cached_ = 0;
};

// A register at an address inside the mapped register window.
class MappedRegister : public RegisterAccessor {
 public:
  explicit MappedRegister(UCHAR* address) : address_(address) {}
  UCHAR* Address() const { return address_; }

 protected:
  UCHAR* address_;
};

class Register8 final : public MappedRegister {
 public:
  using MappedRegister::MappedRegister;
  ULONG Read() override;
  ULONG Write(ULONG value) override;  // writes the low byte
};

class Register16 final : public MappedRegister {
 public:
  using MappedRegister::MappedRegister;
  ULONG Read() override;
  ULONG Write(ULONG value) override;  // writes the low 16 bits
};

class Register32 final : public MappedRegister {
 public:
  using MappedRegister::MappedRegister;
  ULONG Read() override;
  ULONG Write(ULONG value) override;
};

// A bit range of another register: reads extract it, writes read the target's hardware value
// (not its cached value) and write the whole register back with the range replaced. The shift
// is taken modulo 32 and a width of 32 or more means every bit from the shift up.
class BitField final : public RegisterAccessor {
 public:
  BitField(RegisterAccessor* target, UCHAR shift, UCHAR width) : target_(target), shift_(shift), width_(width) {}
  ULONG Read() override;
  ULONG Write(ULONG value) override;
  ULONG Mask() const;

 private:
  RegisterAccessor* target_;
  UCHAR shift_;
  UCHAR width_;
};

}  // namespace grabcore

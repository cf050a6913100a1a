#pragma once
// A locked user buffer of a test: page-aligned host memory whose pages sit on chosen bus frames
// (scattered, out of order, some above 4 GB), described by a memory descriptor list a read
// request carries.
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/kernel/io.h"

namespace kernel {

class UserBuffer {
 public:
  // frames: one per page spanned; empty hands out fresh frames below 4 GB.
  UserBuffer(ULONG byteCount, ULONG byteOffset = 0, std::vector<ULONG64> frames = {});
  ~UserBuffer();
  UserBuffer(const UserBuffer&) = delete;
  UserBuffer& operator=(const UserBuffer&) = delete;

  UCHAR* Data() { return pages_.get() + offset_; }
  ULONG Size() const { return bytes_; }
  Mdl* Descriptor() { return &mdl_; }
  const std::vector<ULONG64>& Frames() const { return mdl_.Frames; }
  static ULONG PagesSpanned(ULONG byteCount, ULONG byteOffset);

  // Frames for a buffer of pages that are neither adjacent nor in order, every second one above
  // 4 GB when asked; the same seed gives the same frames.
  static std::vector<ULONG64> ScatteredFrames(std::size_t pages, std::uint32_t seed, bool someAbove4GB);

 private:
  struct FreeAligned {
    void operator()(UCHAR* p) const;
  };
  std::unique_ptr<UCHAR, FreeAligned> pages_;
  ULONG bytes_;
  ULONG offset_;
  Mdl mdl_;
};

}  // namespace kernel

#pragma once
// A started card with a handle open, as the recording engine holds it: read requests on locked
// buffers, device-control commands in system buffers, and the chip driven field by field.
#include <memory>
#include <vector>

#include "driver/grabcore/capture_command.h"
#include "driver/grabcore/tests/driver_world.h"
#include "driver/kernel/user_buffer.h"

namespace grabcore::testing {

struct CommandResult {
  kernel::NTSTATUS status = 0;
  kernel::ULONG_PTR information = 0;
  std::vector<kernel::UCHAR> output;
  kernel::ULONG Result() const {
    kernel::ULONG value = 0;
    for (std::size_t i = 0; i < output.size() && i < 4; ++i) value |= kernel::ULONG{output[i]} << (8 * i);
    return value;
  }
};

// A read request with its own locked buffer.
struct PendingRead {
  PendingRead(kernel::DeviceObject* target, kernel::FileObject* file, kernel::ULONG bytes, bool video,
              std::vector<kernel::ULONG64> frames = {}, kernel::ULONG offset = 0)
      : buffer(bytes, offset, std::move(frames)), request(target, kernel::MJ_READ) {
    buffer.Data()[0] = video ? 1 : 0;
    request.Stack().File = file;
    request.Stack().Parameters.Read.Length = bytes;
    request.Get()->MdlAddress = buffer.Descriptor();
  }
  kernel::NTSTATUS Send() { return request.Send(); }
  bool Finished() const { return request.Finished(); }
  kernel::IoStatusBlock Status() const { return request.Status(); }
  kernel::ULONG64 TimeStamp() {
    kernel::ULONG64 value = 0;
    for (int b = 0; b < 8; ++b) value |= kernel::ULONG64{buffer.Data()[4 + b]} << (8 * b);
    return value;
  }

  kernel::UserBuffer buffer;
  kernel::IssuedRequest request;
};

class CaptureWorld : public DriverWorld {
 protected:
  explicit CaptureWorld(chip::ChipKind kind = chip::ChipKind::Saa7134) : DriverWorld(kind) {}
  ~CaptureWorld() override {
    handle_.reset();
    reads_.clear();
    if (Pdo()->AttachedDevice != nullptr) {
      EXPECT_EQ(Remove(), kernel::STATUS_SUCCESS);
    }
  }

  // Load, add, start and open.
  void Open() {
    Bring();
    handle_ = std::make_unique<kernel::DeviceHandle>(Pdo());
    ASSERT_EQ(handle_->OpenStatus(), kernel::STATUS_SUCCESS);
  }
  void Close() { handle_.reset(); }

  static constexpr kernel::ULONG kBufferedCode = kernel::ControlCode(kernel::FILE_DEVICE_UNKNOWN, 0x800,
                                                                      kernel::METHOD_BUFFERED, 0);

  CommandResult Command(kernel::ULONG code, kernel::LONG argument1 = 0, kernel::LONG argument2 = 0,
                        kernel::ULONG outputLength = 4, kernel::ULONG controlCode = kBufferedCode,
                        kernel::ULONG inputLength = sizeof(CaptureCommand)) {
    CaptureCommand command{code, argument1, argument2};
    kernel::IssuedRequest request(handle_->Target(), kernel::MJ_DEVICE_CONTROL);
    request.Stack().File = handle_->File();
    request.UseSystemBuffer(controlCode, &command, inputLength, outputLength);
    CommandResult result;
    result.status = request.Send();
    EXPECT_TRUE(request.Finished()) << "command " << code << " left pending";
    result.information = request.Status().Information;
    result.output = request.Output();
    return result;
  }

  // A read sent to the open handle; it stays owned by the world until the end of the test.
  PendingRead& Read(kernel::ULONG bytes, bool video = true, std::vector<kernel::ULONG64> frames = {},
                    kernel::ULONG offset = 0) {
    reads_.push_back(std::make_unique<PendingRead>(handle_->Target(), handle_->File(), bytes, video,
                                                   std::move(frames), offset));
    return *reads_.back();
  }
  PendingRead& SendRead(kernel::ULONG bytes, bool video = true) {
    PendingRead& read = Read(bytes, video);
    EXPECT_EQ(read.Send(), kernel::STATUS_PENDING);
    return read;
  }

  // One field of the signal: the clock moves on, the chip writes it and interrupts, the DPCs run.
  bool Field(kernel::ULONG64 clockStep = 200000) {
    kernel_.AdvanceInterruptTime(clockStep);
    bool written = Chip().CaptureField();
    kernel_.RunDpcs();
    return written;
  }

  std::unique_ptr<kernel::DeviceHandle> handle_;
  std::vector<std::unique_ptr<PendingRead>> reads_;
};

// Bytes a video buffer needs at a capture size.
inline kernel::ULONG VideoBytes(kernel::ULONG width, kernel::ULONG height) {
  return (height > 288 ? 12 : 64) + 2 * width * height;
}

}  // namespace grabcore::testing

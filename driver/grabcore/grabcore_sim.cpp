// Runs the capture driver on the stand-in kernel against a simulated card, as the Plug and Play
// manager and the recording engine would drive it: load, add, start, open, a standby read and
// queued reads, size, standard, START, then field after field from the chip, each completed
// picture checked line by line and given a fresh read in its place; then close, stop, start
// again, remove and unload. Prints the fields captured, the pictures completed and every problem
// the kernel's books hold; the exit status is 0 only when every picture was right and nothing
// leaked or misbehaved. --writes also lists the register writes of the start-up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "driver/chip/fake_pci_bus.h"
#include "driver/chip/simulated_card.h"
#include "driver/grabcore/capture_command.h"
#include "driver/grabcore/grabcore.h"
#include "driver/kernel/io_manager.h"
#include "driver/kernel/kernel.h"
#include "driver/kernel/user_buffer.h"

namespace {

using kernel::ULONG;

// The limits here match the checks in main: fields 1..1000000, sizes up to 1024x1152, standards
// 1..7.
constexpr const char* kUsage =
    "usage: grabcore-sim [saa7134|saa7130] [--fields N] [--size WIDTHxHEIGHT] [--standard N] [--writes]\n"
    "Runs the capture driver against a simulated card and checks every picture it captures.\n"
    "  --fields N          fields to capture, 1 to 1000000 (default 50)\n"
    "  --size WxH          picture size, 1x1 to 1024x1152 (default 704x576)\n"
    "  --standard N        video standard 1 to 7 (1, 2, 6: 525 lines; 3, 4, 5, 7: 625 lines; default 3)\n"
    "  --writes            list the register writes of the start-up\n"
    "Exit codes: 0 every picture right and nothing leaked; 1 a fault; 2 a wrong argument.\n";

// Exit status 2 marks a wrong argument, distinct from the 1 of a fault.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole decimal number from `low` to `high`, all of the text.
bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  // errno is cleared so that an out-of-range number, which strtol reports with ERANGE, is
  // rejected; end must reach the terminator, so "12x" fails.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

// Prints the step's status in hex and returns whether it counts as success, so steps can be
// chained with &&.
bool Step(const char* what, kernel::NTSTATUS status) {
  std::printf("%-8s status 0x%08X\n", what, static_cast<unsigned>(status));
  return kernel::NtSuccess(status);
}

// One video read: a user buffer described to the driver by its MDL and bound to the handle's file;
// byte 0 set to 1 asks for video.
struct Read {
  Read(kernel::DeviceHandle& handle, ULONG bytes) : buffer(bytes), request(handle.Target(), kernel::MJ_READ) {
    buffer.Data()[0] = 1;  // video
    request.Stack().File = handle.File();
    request.Get()->MdlAddress = buffer.Descriptor();
  }
  kernel::UserBuffer buffer;
  kernel::IssuedRequest request;
};

// Sends a 12-byte CaptureCommand as a buffered device-control request with room for a 4-byte
// answer, waits for it to complete and returns the request's status.
kernel::NTSTATUS Command(kernel::DeviceHandle& handle, ULONG code, kernel::LONG argument1 = 0,
                         kernel::LONG argument2 = 0) {
  grabcore::CaptureCommand command{code, argument1, argument2};
  kernel::IssuedRequest request(handle.Target(), kernel::MJ_DEVICE_CONTROL);
  request.Stack().File = handle.File();
  request.UseSystemBuffer(kernel::ControlCode(kernel::FILE_DEVICE_UNKNOWN, 0x800, kernel::METHOD_BUFFERED, 0),
                          &command, sizeof command, 4);
  return request.SendAndWait();
}

// Where the chip puts each line of the picture: both fields interleaved from byte 12 above one
// field's height, else one field from byte 64. Returns the first wrong line, or -1.
long CheckPicture(const kernel::UCHAR* data, ULONG width, ULONG height, ULONG firstField) {
  const bool interlaced = height > 288;
  const ULONG lineBytes = 2 * width;
  const kernel::UCHAR* picture = data + (interlaced ? 12 : 64);
  for (ULONG line = 0; line < height; ++line) {
    ULONG field = interlaced ? firstField + line % 2 : firstField;
    ULONG fieldLine = interlaced ? line / 2 : line;
    for (ULONG b = 0; b < lineBytes; ++b)
      if (picture[line * lineBytes + b] != chip::LineByte(field, fieldLine, b)) return static_cast<long>(line);
  }
  return -1;
}

}  // namespace

// An option that needs a value falls through to the usage error when it is the last argument.
int main(int argc, char** argv) {
  chip::ChipKind kind = chip::ChipKind::Saa7134;
  bool showWrites = false;
  ULONG fields = 50;
  ULONG width = 704;
  ULONG height = 576;
  long standard = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "saa7134") == 0) {
      kind = chip::ChipKind::Saa7134;
    } else if (std::strcmp(argv[i], "saa7130") == 0) {
      kind = chip::ChipKind::Saa7130;
    } else if (std::strcmp(argv[i], "--writes") == 0) {
      showWrites = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--fields") == 0 && i + 1 < argc) {
      long n = 0;
      if (!ParseNumber(argv[++i], 1, 1000000, n)) return Usage();
      fields = static_cast<ULONG>(n);
    } else if (std::strcmp(argv[i], "--standard") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 1, 7, standard)) return Usage();
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      unsigned w = 0, h = 0;
      char rest = 0;
      // sscanf returns 3 when anything follows the height, so "704x576p" is refused; only an exact
      // WxH yields 2.
      if (std::sscanf(argv[++i], "%ux%u%c", &w, &h, &rest) != 2 || w == 0 || h == 0 || w > 1024 || h > 1152)
        return Usage();
      width = w;
      height = h;
    } else {
      return Usage();
    }
  }

  // The kernel outlives the inner block, so once the bus, card and driver are gone its books still
  // show any leak they left.
  kernel::Kernel kernel;
  std::vector<std::string> problems;
  ULONG fieldsCaptured = 0;
  ULONG pictures = 0;
  {
    chip::FakePciBus bus;
    chip::SimulatedCard card(bus, kind);
    kernel::DriverObject* driver = kernel::LoadDriver(&grabcore::DriverEntry);
    // After the first failure, ok stops every later step; remove and unload still run.
    bool ok = driver != nullptr && Step("add", kernel::CallAddDevice(driver, card.PhysicalDevice()));
    kernel::ResourceList resources = card.Resources();
    ok = ok && Step("start", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_START_DEVICE, &resources, &resources));
    // The write log is listed only after a successful start and covers add and start.
    if (ok && showWrites) {
      for (const chip::RegisterAccess& access : card.Chip().Writes())
        std::printf("  write%-2d 0x%03X := 0x%X\n", access.width * 8, access.offset, access.value);
    }
    if (ok) {
      kernel::DeviceHandle handle(card.PhysicalDevice());
      ok = Step("open", handle.OpenStatus());
      // The picture starts 12 bytes in when interlaced and 64 otherwise, at 2 bytes a pixel, so
      // 704x576 needs 12 + 811008 = 811020 bytes.
      const ULONG bytes = (height > 288 ? 12 : 64) + 2 * width * height;
      const ULONG fieldsPerPicture = height > 288 ? 2 : 1;
      std::deque<std::unique_ptr<Read>> reads;
      // Every read must pend; one completed at once counts as a problem.
      auto send = [&] {
        reads.push_back(std::make_unique<Read>(handle, bytes));
        if (reads.back()->request.Send() != kernel::STATUS_PENDING) problems.push_back("a read was not accepted");
      };
      std::unique_ptr<Read> standby;
      if (ok) {
        // The first read after open becomes the standby buffer, so it is sent before the four
        // queued reads, and only cancellation at close ends it.
        standby = std::make_unique<Read>(handle, bytes);
        ok = Step("standby", standby->request.Send());
        for (int i = 0; i < 4; ++i) send();
        // Size and standard are set before START, which begins the capture.
        ok = ok && Step("size", Command(handle, grabcore::CAPTURE_CMD_SET_SIZE, static_cast<long>(width),
                                        static_cast<long>(height)));
        ok = ok && Step("standard", Command(handle, grabcore::CAPTURE_CMD_SET_STANDARD, standard));
        ok = ok && Step("capture", Command(handle, grabcore::CAPTURE_CMD_START));
      }
      ULONG nextField = 0;
      for (ULONG i = 0; ok && i < fields; ++i) {
        // Interrupt time moves first, so a picture completed in this field carries the new time as
        // its stamp.
        kernel.AdvanceInterruptTime(200000);  // 20 ms a field
        if (!card.Chip().CaptureField()) {
          problems.push_back("the chip could not write field " + std::to_string(i));
          break;
        }
        ++fieldsCaptured;
        // Completions happen in the DPCs, so reads are checked only after the DPCs run.
        kernel.RunDpcs();
        // Finished reads are taken in sending order; each must return exactly bytes, carry the
        // current interrupt time and hold the expected fields.
        while (!reads.empty() && reads.front()->request.Finished()) {
          Read& done = *reads.front();
          kernel::IoStatusBlock status = done.request.Status();
          kernel::ULONG64 stamp = 0;
          // Bytes 4 to 11 hold the stamp, least significant byte first.
          for (int b = 0; b < 8; ++b) stamp |= kernel::ULONG64{done.buffer.Data()[4 + b]} << (8 * b);
          long wrong = CheckPicture(done.buffer.Data(), width, height, nextField);
          if (status.Status != kernel::STATUS_SUCCESS || status.Information != bytes)
            problems.push_back("picture " + std::to_string(pictures) + " completed with a wrong status or length");
          else if (stamp != kernel.InterruptTime())
            problems.push_back("picture " + std::to_string(pictures) + " has a wrong time stamp");
          else if (wrong >= 0)
            problems.push_back("picture " + std::to_string(pictures) + " is wrong from line " + std::to_string(wrong));
          ++pictures;
          // Interlaced pictures use two fields, so picture 1 of a 576-line run starts at field 2.
          nextField += fieldsPerPicture;
          reads.pop_front();
          // A fresh read replaces each completed one, keeping four queued.
          send();
        }
      }
      // Closing must leave every read still queued, and the standby read, cancelled.
      if (ok) ok = Step("close", handle.Close());
      for (const auto& read : reads)
        if (read->request.Status().Status != kernel::STATUS_CANCELLED) problems.push_back("a queued read was not cancelled");
      if (standby && standby->request.Status().Status != kernel::STATUS_CANCELLED)
        problems.push_back("the standby read was not cancelled");
    }
    // Stop and a second start check that the device starts again after a stop.
    ok = ok && Step("stop", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_STOP_DEVICE));
    ok = ok && Step("start", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_START_DEVICE, &resources, &resources));
    // Removal is sent only while the driver's device is still attached to the card.
    if (card.PhysicalDevice()->AttachedDevice != nullptr)
      Step("remove", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_REMOVE_DEVICE));
    if (driver != nullptr) kernel::UnloadDriver(driver);
    if (!ok) problems.push_back("a step failed");
    // A chip failure breaks the field loop early and shows up here.
    if (fieldsCaptured != fields) problems.push_back("fewer fields than asked for");
  }
  // The kernel keeps the debug lines, which are printed after the card is gone.
  for (const std::string& line : kernel.DebugLines()) std::printf("debug: %s", line.c_str());
  std::vector<std::string> books = kernel.Problems();
  std::printf("fields captured: %u\npictures completed: %u\nfaults: %zu\n", fieldsCaptured, pictures, books.size());
  problems.insert(problems.end(), books.begin(), books.end());
  for (const std::string& problem : problems) std::printf("problem: %s\n", problem.c_str());
  std::printf("%s\n", problems.empty() ? "clean" : "NOT clean");
  // The exit status is 0 only when neither the run nor the kernel's books found a problem.
  return problems.empty() ? 0 : 1;
}

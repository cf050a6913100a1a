// Runs the capture driver on the stand-in kernel against a simulated card, as the Plug and Play
// manager and the recording engine would drive it: load, add, start, open, close, stop, start,
// remove, unload. Prints the register writes of the start-up (with --writes) and everything the
// kernel's books hold afterwards; the exit status is 0 only when nothing leaked or misbehaved.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/chip/FakePciBus.h"
#include "driver/chip/SimulatedCard.h"
#include "driver/grabcore/Grabcore.h"
#include "driver/kernel/IoManager.h"
#include "driver/kernel/Kernel.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: grabcore-sim [saa7134|saa7130] [--writes]\n");
  return 2;
}

bool Step(const char* what, kernel::NTSTATUS status) {
  std::printf("%-8s status 0x%08X\n", what, static_cast<unsigned>(status));
  return kernel::NtSuccess(status);
}

}  // namespace

int main(int argc, char** argv) {
  chip::ChipKind kind = chip::ChipKind::Saa7134;
  bool showWrites = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "saa7134") == 0)
      kind = chip::ChipKind::Saa7134;
    else if (std::strcmp(argv[i], "saa7130") == 0)
      kind = chip::ChipKind::Saa7130;
    else if (std::strcmp(argv[i], "--writes") == 0)
      showWrites = true;
    else
      return Usage();
  }

  kernel::Kernel kernel;
  std::vector<std::string> problems;
  {
    chip::FakePciBus bus;
    chip::SimulatedCard card(bus, kind);
    kernel::DriverObject* driver = kernel::LoadDriver(&grabcore::DriverEntry);
    bool ok = driver != nullptr && Step("add", kernel::CallAddDevice(driver, card.PhysicalDevice()));
    kernel::ResourceList resources = card.Resources();
    ok = ok && Step("start", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_START_DEVICE, &resources, &resources));
    if (ok && showWrites) {
      for (const chip::RegisterAccess& access : card.Chip().Writes())
        std::printf("  write%-2d 0x%03X := 0x%X\n", access.width * 8, access.offset, access.value);
    }
    if (ok) {
      kernel::DeviceHandle handle(card.PhysicalDevice());
      ok = Step("open", handle.OpenStatus()) && Step("close", handle.Close());
    }
    ok = ok && Step("stop", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_STOP_DEVICE));
    ok = ok && Step("start", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_START_DEVICE, &resources, &resources));
    if (card.PhysicalDevice()->AttachedDevice != nullptr)
      Step("remove", kernel::SendPnp(card.PhysicalDevice(), kernel::MN_REMOVE_DEVICE));
    if (driver != nullptr) kernel::UnloadDriver(driver);
    if (!ok) problems.push_back("a step failed");
  }
  for (const std::string& line : kernel.DebugLines()) std::printf("debug: %s", line.c_str());
  for (const std::string& problem : kernel.Problems()) problems.push_back(problem);
  for (const std::string& problem : problems) std::printf("problem: %s\n", problem.c_str());
  std::printf("%s\n", problems.empty() ? "clean" : "NOT clean");
  return problems.empty() ? 0 : 1;
}

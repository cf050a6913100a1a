// The PCI devices present on the machine, read from sysfs, with the hardware-identifier strings that
// Windows gives them, so a driver package is matched to its card by the identifiers it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::installer {

struct PciDevice {
    std::filesystem::path sysfsPath;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint16_t subsystemVendor = 0;
    std::uint16_t subsystemDevice = 0;
    std::uint8_t revision = 0;
};

// Most specific first: "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssnnnn&REV_rr" (subsystem device, then
// subsystem vendor), the same without REV, with REV but without SUBSYS, and "PCI\VEN_vvvv&DEV_dddd";
// hexadecimal digits upper case.
std::vector<std::string> PciHardwareIds(const PciDevice& device);

struct PciScan {
    bool available = false;       // the device list could be read at all
    std::string error;            // why not, or why reading stopped
    std::vector<PciDevice> devices;
};

// Every device under `sysfsRoot`/bus/pci/devices. A device lacking one of the identifier files (or
// holding one that is not a number) has no hardware identifier and is left out; any other read error
// ends the scan with an error.
PciScan ScanPciDevices(const std::filesystem::path& sysfsRoot);

struct HardwarePresence {
    bool present = false;
    std::string error;  // set when the devices could not be read; the card then counts as absent
};

// Whether a present device carries `hardwareId` among its identifiers (exact, case-sensitive).
HardwarePresence IsHardwareIdPresent(const std::filesystem::path& sysfsRoot, std::string_view hardwareId);

}  // namespace dvr::installer

/*
 * Lists PCI devices from a sysfs tree and matches them against Windows-style hardware IDs.
 * ScanPciDevices reads the five hex attributes of each device folder through ReadHexAttribute.
 * PciHardwareIds turns a device into its ID strings, from most to least specific.
 * IsHardwareIdPresent combines the two to tell whether an ID is on the machine.
 */
#include "installer/pci_devices.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace dvr::installer {
namespace fs = std::filesystem;

namespace {

std::string Hex(unsigned value, int digits) {
    char buffer[16];
    // The output is upper case and zero-padded to at least `digits`, and a wider value prints in
    // full; Hex(0xAB, 4) gives "00AB".
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

enum class ReadStatus { Ok, Missing, Failed };

// One sysfs attribute holding "0x" and a hexadecimal number no larger than `max`.
ReadStatus ReadHexAttribute(const fs::path& file, unsigned max, unsigned& value, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        // The errno left by the failed open decides the outcome: a missing file or path counts as
        // an absent attribute, and any other error aborts the scan with a message.
        if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
        error = file.string() + ": " + std::strerror(errno);
        return ReadStatus::Failed;
    }
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    // Text not shaped as "0x" followed by at least one digit counts as absent, not as a failure.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return ReadStatus::Missing;
    unsigned parsed = 0;
    const char* first = text.data() + 2;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, parsed, 16);
    // Trailing characters, an out-of-range number or a value above `max` also count as absent;
    // "0x1FF" for revision, whose max is 0xFF, is rejected.
    if (ec != std::errc() || end != last || parsed > max) return ReadStatus::Missing;
    value = parsed;
    return ReadStatus::Ok;
}

}  // namespace

std::vector<std::string> PciHardwareIds(const PciDevice& d) {
    const std::string base = "PCI\\VEN_" + Hex(d.vendor, 4) + "&DEV_" + Hex(d.device, 4);
    const std::string subsys = "&SUBSYS_" + Hex(d.subsystemDevice, 4) + Hex(d.subsystemVendor, 4);
    const std::string rev = "&REV_" + Hex(d.revision, 2);
    // Example: vendor 0x1234, device 0x00AB, subsystem vendor 0x5678, subsystem device 0x0001 and
    // revision 0x02 give "PCI\VEN_1234&DEV_00AB&SUBSYS_00015678&REV_02" first and
    // "PCI\VEN_1234&DEV_00AB" last. In SUBSYS the subsystem device comes before the subsystem
    // vendor.
    return {base + subsys + rev, base + subsys, base + rev, base};
}

PciScan ScanPciDevices(const fs::path& sysfsRoot) {
    PciScan scan;
    const fs::path list = sysfsRoot / "bus" / "pci" / "devices";
    std::error_code ec;
    fs::directory_iterator it(list, ec);
    // A tree that cannot be listed leaves `available` false, which tells callers the scan itself
    // did not happen.
    if (ec) {
        scan.error = list.string() + ": " + ec.message();
        return scan;
    }
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    if (ec) {
        scan.error = list.string() + ": " + ec.message();
        return scan;
    }
    scan.available = true;
    // Sorting gives an order that does not depend on the directory's listing order.
    std::sort(entries.begin(), entries.end());

    for (const auto& path : entries) {
        struct Field {
            const char* name;
            unsigned max;
            unsigned value = 0;
        } fields[] = {{"vendor", 0xFFFF}, {"device", 0xFFFF}, {"subsystem_vendor", 0xFFFF},
                      {"subsystem_device", 0xFFFF}, {"revision", 0xFF}};
        bool complete = true;
        for (auto& field : fields) {
            ReadStatus status = ReadHexAttribute(path / field.name, field.max, field.value, scan.error);
            // A read failure stops the whole scan: the devices found so far stay in the list,
            // `available` stays true and `error` names the failing file.
            if (status == ReadStatus::Failed) return scan;
            if (status == ReadStatus::Missing) {
                // A device lacking any attribute, or holding a malformed one, is skipped without a
                // report.
                complete = false;
                break;
            }
        }
        if (!complete) continue;
        PciDevice device;
        device.sysfsPath = path;
        device.vendor = static_cast<std::uint16_t>(fields[0].value);
        device.device = static_cast<std::uint16_t>(fields[1].value);
        device.subsystemVendor = static_cast<std::uint16_t>(fields[2].value);
        device.subsystemDevice = static_cast<std::uint16_t>(fields[3].value);
        device.revision = static_cast<std::uint8_t>(fields[4].value);
        scan.devices.push_back(device);
    }
    return scan;
}

HardwarePresence IsHardwareIdPresent(const fs::path& sysfsRoot, std::string_view hardwareId) {
    HardwarePresence result;
    PciScan scan = ScanPciDevices(sysfsRoot);
    // Matching is exact and case-sensitive against the upper-case IDs, and it returns at the first
    // hit.
    for (const auto& device : scan.devices) {
        for (const auto& id : PciHardwareIds(device)) {
            if (id == hardwareId) {
                result.present = true;
                return result;
            }
        }
    }
    // A scan error is passed on only when no device matched, so a partial scan that still found
    // the ID reports plain presence.
    result.error = scan.error;
    return result;
}

}  // namespace dvr::installer

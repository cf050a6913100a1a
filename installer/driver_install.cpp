/*
 * Carries the driver page's Next through to a recorded package: the card type picks a package, its
 * INF path is resolved under the medium, and InstallDriverForHardwareId checks that the INF
 * exists, looks for the hardware ID under the sysfs root and then calls the update function. That
 * function defaults to RecordInDriverStore, which checks the INF, copies its folder into a staging
 * folder with a record file and renames the staging folder into place. User messages go to the
 * sink, search errors to the diagnostics stream, and updateSucceeded_ holds the last outcome.
 */
#include "installer/driver_install.h"

#include "installer/pci_devices.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <system_error>

namespace dvr::installer {
namespace fs = std::filesystem;

namespace {

constexpr DriverPackage kRecorderCardPackage{"driver\\Brindle.inf",
                                             "PCI\\VEN_14F1&DEV_8210&SUBSYS_00000000&REV_00"};

// The medium's backslashes become slashes, so "driver\Brindle.inf" is joined as
// medium/driver/Brindle.inf.
fs::path MediumPath(const fs::path& medium, std::string_view relative) {
    std::string path(relative);
    std::replace(path.begin(), path.end(), '\\', '/');
    return medium / path;
}

// A folder name made of the identifier's letters and digits, every other character as '_'.
std::string StoreFolderName(std::string_view hardwareId) {
    // An id such as "PCI\A&B" becomes "PCI_A_B".
    std::string name(hardwareId);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::optional<std::string> CheckPackage(const fs::path& inf) {
    std::error_code ec;
    if (!fs::is_regular_file(inf, ec)) return inf.string() + ": not a file";
    std::ifstream in(inf, std::ios::binary);
    if (!in) return inf.string() + ": cannot be read";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Lower-casing lets the section header match in any letter case; only the presence of
    // "[version]" is checked.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.find("[version]") == std::string::npos) return inf.string() + ": no [Version] section";
    return std::nullopt;
}

}  // namespace

std::optional<DriverPackage> DriverPackageForCardType(int cardType) {
    if (cardType == kRecorderCardType) return kRecorderCardPackage;
    return std::nullopt;
}

std::optional<std::string> RecordInDriverStore(const fs::path& store, const fs::path& inf,
                                               std::string_view hardwareId) {
    if (auto error = CheckPackage(inf)) return error;
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return store.string() + ": " + ec.message();

    const fs::path target = store / StoreFolderName(hardwareId);
    // The dot-prefixed staging folder sits in the same store folder as the target, so the final
    // step is a rename within one folder.
    const fs::path staging = store / ("." + StoreFolderName(hardwareId) + ".new");
    // Leftovers of an earlier interrupted run are cleared before copying.
    fs::remove_all(staging, ec);
    fs::copy(inf.parent_path(), staging, fs::copy_options::recursive, ec);
    if (ec) {
        fs::remove_all(staging, ec);
        return staging.string() + ": " + ec.message();
    }
    // For id X and INF d.inf the record reads "hardware_id=X", then "inf=d.inf", one per line.
    const std::string record = "hardware_id=" + std::string(hardwareId) + "\ninf=" + inf.filename().string() + "\n";
    if (!platform::WriteFileAtomically(staging / "installed-for.txt", record)) {
        fs::remove_all(staging, ec);
        return staging.string() + ": the record cannot be written";
    }
    // The earlier copy is removed first, as rename does not replace a non-empty directory.
    fs::remove_all(target, ec);
    if (ec) return target.string() + ": " + ec.message();
    fs::rename(staging, target, ec);
    if (ec) return target.string() + ": " + ec.message();
    return std::nullopt;
}

DriverInstaller::DriverInstaller(InstallerSettings settings, MessageSink messages, DriverUpdate update,
                                 std::ostream* diagnostics)
    : settings_(std::move(settings)),
      messages_(std::move(messages)),
      update_(std::move(update)),
      diagnostics_(diagnostics ? diagnostics : &std::cout) {
    if (!update_) {
        // The store path is captured by value, so the default update keeps working after settings_
        // changes.
        update_ = [store = settings_.driverStore](const fs::path& inf, std::string_view id) {
            return RecordInDriverStore(store, inf, id);
        };
    }
}

int DriverInstaller::DriverPageNext(DriverChoice choice, int cardType) {
    if (choice == DriverChoice::Install) {
        if (auto package = DriverPackageForCardType(cardType))
            InstallDriverForHardwareId(MediumPath(settings_.medium, package->inf), package->hardwareId);
    }
    // The page result does not depend on the choice, the card type or the outcome.
    return 1;
}

int DriverInstaller::InstallDriverForHardwareId(const fs::path& inf, std::string_view hardwareId) {
    std::error_code ec;
    // A missing INF returns before the search and leaves updateSucceeded_ as it was.
    if (!fs::exists(inf, ec)) {
        messages_({std::string(kMissingDriverFilesText), std::string(kMissingDriverFilesCaption)});
        return kNotUpdated;
    }
    HardwarePresence presence = IsHardwareIdPresent(settings_.sysfsRoot, hardwareId);
    // A search error is only logged; presence.present still decides what follows.
    if (!presence.error.empty())
        *diagnostics_ << "GetClassDevs(All Present Devices) FAILURE: " << presence.error << "\n";
    if (presence.present) {
        if (auto error = update_(inf, hardwareId)) {
            *diagnostics_ << "UpdateDriver FAILURE: " << *error << "\n";
            messages_({std::string(kUpdateFailedText), ""});
            return kNotUpdated;
        }
        // Only a present card decides the flag: a successful update sets it, a failed search
        // clears it.
        updateSucceeded_ = true;
        return kUpdated;
    }
    // Every failed search tells the user, the first one of a run too.
    messages_({std::string(kNoCardText), ""});
    updateSucceeded_ = false;
    return kNotUpdated;
}

}  // namespace dvr::installer

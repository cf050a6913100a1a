// The capture card's driver package: the driver page's Next looks for the card among the PCI devices
// and, when it is there, installs the package of the medium for it. Linux has no driver packages of
// this kind, so installing one means checking it and recording it in the driver store folder; the
// update itself is a function the caller may replace (tests make it fail).
#pragma once

#include "installer/install_settings.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::installer {

struct DriverPackage {
    std::string_view inf;         // relative to the medium
    std::string_view hardwareId;  // the card it is for
};

// The card type the welcome page sets before the driver page; it is the only one with a package.
inline constexpr int kRecorderCardType = 3;

// The package of a card type, nothing for a type without one.
std::optional<DriverPackage> DriverPackageForCardType(int cardType);

// The message boxes of the driver installation, in the system's own words.
struct UserMessage {
    std::string text;
    std::string caption;
};
using MessageSink = std::function<void(const UserMessage&)>;

inline constexpr std::string_view kMissingDriverFilesText = "Can not find Driver files ";
inline constexpr std::string_view kMissingDriverFilesCaption = "warning";
inline constexpr std::string_view kUpdateFailedText = "Update DVR card Driver failed";
inline constexpr std::string_view kNoCardText =
    " No DVR card is found, please check if the hardware is plugged properly";

// Installs the package whose INF is `inf` for `hardwareId`; returns the reason on failure.
using DriverUpdate =
    std::function<std::optional<std::string>(const std::filesystem::path& inf, std::string_view hardwareId)>;

// Checks the package (the INF is a readable regular file with a [Version] section) and copies the
// INF's folder into `store`/<hardware id as a folder name>, replacing an earlier copy, with a record
// of what it was installed for.
std::optional<std::string> RecordInDriverStore(const std::filesystem::path& store,
                                               const std::filesystem::path& inf, std::string_view hardwareId);

enum class DriverChoice { Skip = 0, Install = 1 };

class DriverInstaller {
public:
    // `diagnostics` gets the one line written when the device list cannot be read.
    DriverInstaller(InstallerSettings settings, MessageSink messages, DriverUpdate update = {},
                    std::ostream* diagnostics = nullptr);

    // The driver page's Next: with Install, the package of `cardType` is installed for its card.
    // Returns the page result, always 1 (the flow goes on whatever the installation did).
    int DriverPageNext(DriverChoice choice, int cardType);

    enum Result { kUpdated = 1, kNotUpdated = 2 };
    // Missing INF: "Can not find Driver files ". Card present: the update, "Update DVR card Driver
    // failed" when it fails. Card absent: the no-card message, on every failed search.
    int InstallDriverForHardwareId(const std::filesystem::path& inf, std::string_view hardwareId);

    // Whether the last installation succeeded (starts true, as nothing has failed yet).
    bool driverUpdateSucceeded() const { return updateSucceeded_; }

private:
    InstallerSettings settings_;
    MessageSink messages_;
    DriverUpdate update_;
    std::ostream* diagnostics_;
    bool updateSucceeded_ = true;
};

}  // namespace dvr::installer

// The account the service runs under. A system install creates it when it is missing (a system
// account without a login shell, through the configured useradd, run from an argument vector), and
// the unit is written only when that account can run the service program and the recording engine.
#pragma once

#include "installer/install_settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::service {

// Creates `settings.serviceUser` when no such account exists, and looks it up again afterwards: a
// useradd that reports success without making the account is a failure. Returns the reason.
std::optional<std::string> EnsureServiceAccount(const installer::InstallerSettings& settings);

// Whether `user` may execute `program`: every folder above it searchable and the file a regular file
// with an execute bit that applies to the account (owner, its groups, or everyone). An account the
// system does not know cannot execute anything. Returns the reason it cannot.
std::optional<std::string> CheckUserCanExecute(const std::filesystem::path& program, std::string_view user);

}  // namespace dvr::service

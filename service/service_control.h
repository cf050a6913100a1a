// Installing and removing the start-up service: the unit file and the systemctl calls that make
// systemd load, enable, stop and disable it. systemctl is run by its configured path from an
// argument vector, never through a shell.
#pragma once

#include "installer/install_settings.h"

#include <iosfwd>

namespace dvr::service {

// "-i": makes sure the service account exists and can run the service program and the recording
// engine, writes the unit (never over an existing one), then "daemon-reload" and "enable".
// Each failure is one line on `errors`; the result is the program's exit code (0 on success).
int InstallService(const installer::InstallerSettings& settings, std::ostream& errors);

// "-d": "stop" and "disable", removes the unit and runs "daemon-reload". The engine is not stopped.
int RemoveService(const installer::InstallerSettings& settings, std::ostream& errors);

}  // namespace dvr::service

// The start-up service at work: started by systemd it starts the recording engine once, tells
// systemd it is ready and then waits, doing nothing, until it is stopped. The engine is started from
// its own folder and is never watched or restarted; stopping the service leaves it running.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::service {

// Sends `state` ("READY=1") as one datagram to the notify socket `socketName` (a path, or '@' and an
// abstract name). Returns the reason on failure.
std::optional<std::string> NotifyServiceManager(std::string_view socketName, std::string_view state);

// The service mode of the program. Without a notify socket in the environment the program was not
// started by systemd and returns 0 at once. Otherwise it blocks SIGTERM and SIGINT, starts
// `engineProgram` in its folder, reports ready and returns 0 when one of those signals arrives.
// A failed engine start or readiness report is one line on `errors` and the result 1.
int RunService(const std::filesystem::path& engineProgram, std::ostream& errors);

}  // namespace dvr::service

// Starting other programs. Every program is run from an argument vector with execv: no shell ever
// sees a path or an argument, so a folder name cannot change what is run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dvr::installer {

struct StartResult {
    bool started = false;
    std::string error;  // why the program could not be started
};

// Starts argv[0] (a path, not looked up in PATH) with `argv`, in `workFolder` when it is not empty,
// and does not wait for it. The program is detached from the caller (no zombie is left behind and
// it outlives the caller); a program that cannot be executed is reported as not started.
StartResult StartDetached(const std::vector<std::string>& argv,
                          const std::filesystem::path& workFolder = {});

struct RunResult {
    bool ran = false;    // the program was started and ended
    int exitCode = -1;   // its exit code, or -1 when it ended on a signal
    std::string error;   // why it could not be started
    bool ok() const { return ran && exitCode == 0; }
};

// Runs argv[0] with `argv` and waits for it to end.
RunResult RunAndWait(const std::vector<std::string>& argv);

}  // namespace dvr::installer

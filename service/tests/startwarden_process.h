// Runs the real Startwarden program of this build (STARTWARDEN_PROGRAM) with chosen arguments and
// environment, as systemd or an administrator would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace dvr::service::test {

// Starts the program with `args` and extra environment entries (the test's own environment is
// passed on, but for NOTIFY_SOCKET); its standard error goes to `errorFile` when one is given.
// Returns its process id, or -1.
inline pid_t StartProgram(std::vector<std::string> args, std::vector<std::string> env,
                          const std::filesystem::path& errorFile = {}) {
    args.insert(args.begin(), STARTWARDEN_PROGRAM);
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("NOTIFY_SOCKET=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the program; its exit code, or minus the signal that ended it.
inline int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -100;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace dvr::service::test

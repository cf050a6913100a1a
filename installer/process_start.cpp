#include "installer/process_start.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dvr::installer {
namespace {

// The argument vector in the form execv takes; built before fork, since the child may only make
// async-signal-safe calls.
class ArgVector {
public:
    explicit ArgVector(const std::vector<std::string>& args) {
        pointers_.reserve(args.size() + 1);
        for (const auto& a : args) pointers_.push_back(const_cast<char*>(a.c_str()));
        pointers_.push_back(nullptr);
    }
    char* const* get() const { return pointers_.data(); }

private:
    std::vector<char*> pointers_;
};

// A pipe whose ends close on exec, so only the exec's failure ever travels through it.
struct Pipe {
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read_end.reset(fds[0]);
            write_end.reset(fds[1]);
        }
    }
    bool valid() const { return static_cast<bool>(read_end); }
    platform::UniqueFd read_end;
    platform::UniqueFd write_end;
};

// In the child: change folder, exec; on failure the errno goes up the pipe and the child ends.
[[noreturn]] void ExecOrReport(const char* program, char* const* argv, const char* folder, int reportFd) {
    // A caller that waits for signals keeps them blocked; the started program must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    if (folder != nullptr && chdir(folder) != 0) {
        err = errno;
    } else {
        execv(program, argv);
        err = errno;
    }
    ssize_t ignored = write(reportFd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Reads the errno a failed exec sent; 0 when the pipe closed without one (the exec succeeded).
int ReadExecError(int fd) {
    int err = 0;
    ssize_t n;
    do {
        n = read(fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

pid_t WaitFor(pid_t pid, int* status) {
    pid_t r;
    do {
        r = waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string Describe(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// Forks with the exec-report pipe ready: the child's id (0 in the child), or -1 with `error` set.
pid_t ForkReporting(const std::vector<std::string>& argv, const Pipe& report, std::string& error) {
    if (argv.empty()) {
        error = "no program given";
        return -1;
    }
    if (!report.valid()) {
        error = Describe("pipe", errno);
        return -1;
    }
    pid_t child = fork();
    if (child < 0) error = Describe("fork", errno);
    return child;
}

}  // namespace

StartResult StartDetached(const std::vector<std::string>& argv, const std::filesystem::path& workFolder) {
    StartResult result;
    ArgVector args(argv);
    const std::string folder = workFolder.string();
    const char* folderArg = folder.empty() ? nullptr : folder.c_str();
    Pipe report;
    pid_t child = ForkReporting(argv, report, result.error);
    if (child < 0) return result;
    if (child == 0) {
        // The intermediate child only starts the program and ends, so the program is adopted by
        // init (or the service manager) and the caller never has to reap it.
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) {
            int err = errno;
            ssize_t ignored = write(report.write_end.get(), &err, sizeof err);
            (void)ignored;
            _exit(127);
        }
        if (grandchild == 0) ExecOrReport(argv[0].c_str(), args.get(), folderArg, report.write_end.get());
        _exit(0);
    }
    report.write_end.reset();
    int status = 0;
    WaitFor(child, &status);
    int err = ReadExecError(report.read_end.get());
    if (err != 0) {
        result.error = Describe(argv[0], err);
        return result;
    }
    result.started = true;
    return result;
}

RunResult RunAndWait(const std::vector<std::string>& argv) {
    RunResult result;
    ArgVector args(argv);
    Pipe report;
    pid_t child = ForkReporting(argv, report, result.error);
    if (child < 0) return result;
    if (child == 0) ExecOrReport(argv[0].c_str(), args.get(), nullptr, report.write_end.get());
    report.write_end.reset();
    int err = ReadExecError(report.read_end.get());
    int status = 0;
    if (WaitFor(child, &status) < 0) {
        result.error = Describe("waitpid", errno);
        return result;
    }
    if (err != 0) {
        result.error = Describe(argv[0], err);
        return result;
    }
    result.ran = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace dvr::installer

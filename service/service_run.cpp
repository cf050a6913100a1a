/*
 * RunService reads the notify socket name, drops it from the environment, blocks SIGTERM and
 * SIGINT, starts the engine, reports readiness through NotifyServiceManager and then parks in
 * sigwait. The signals are blocked first, so a stop sent at any later moment stays pending for
 * sigwait rather than ending the process.
 */
#include "service/service_run.h"

#include "installer/process_start.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace dvr::service {

namespace {

constexpr std::string_view kProgram = "Startwarden: ";

}  // namespace

std::optional<std::string> NotifyServiceManager(std::string_view socketName, std::string_view state) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name as long as sun_path is rejected, which leaves room for the terminating zero that the
    // zeroed address supplies.
    if (socketName.empty() || socketName.size() >= sizeof address.sun_path)
        return "unusable notify socket name";
    if (socketName.front() != '/' && socketName.front() != '@') return "unusable notify socket name";
    std::memcpy(address.sun_path, socketName.data(), socketName.size());
    // The length is the header offset plus the name. For "/run/n" that is the offset plus 6, and
    // the path branch then adds 1 for its zero.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size());
    if (socketName.front() == '@') {
        address.sun_path[0] = '\0';  // an abstract name: no terminating zero is part of it
    } else {
        length += 1;
    }
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::string("socket: ") + std::strerror(errno);
    ssize_t sent;
    // The send is retried only when a signal interrupts it; any other error ends the call.
    do {
        sent = sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return std::string("send to notify socket: ") + std::strerror(errno);
    if (static_cast<size_t>(sent) != state.size()) return "short send to notify socket";
    return std::nullopt;
}

int RunService(const std::filesystem::path& engineProgram, std::ostream& errors) {
    const char* notify = std::getenv("NOTIFY_SOCKET");
    if (notify == nullptr || *notify == '\0') return 0;  // started by hand: nothing to serve
    const std::string socketName = notify;
    // The engine is no service of its own and must not talk to systemd in our name.
    unsetenv("NOTIFY_SOCKET");

    // Blocked before anything starts, so a stop that comes early is not lost.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    installer::StartResult engine = installer::StartDetached({engineProgram.string()}, engineProgram.parent_path());
    if (!engine.started) {
        errors << kProgram << "cannot start the engine: " << engine.error << "\n";
        return 1;
    }
    if (auto error = NotifyServiceManager(socketName, "READY=1")) {
        errors << kProgram << *error << "\n";
        return 1;
    }
    int signal = 0;
    // sigwait returns an error number instead of setting errno. The loop retries until a blocked
    // signal is taken, and which signal arrived is not used.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    return 0;
}

}  // namespace dvr::service

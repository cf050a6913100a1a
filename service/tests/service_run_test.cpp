/*
 * Runs the built program as a child process against a datagram socket that the test binds, as the
 * service manager would. The tests check the readiness message, the engine's folder and
 * environment, and that SIGTERM ends the service with 0 while the engine lives on. Further cases
 * cover an abstract socket name, the command-line options and a root install with the default
 * program paths.
 */
#include "installer/tests/test_settings.h"
#include "platform/unique_fd.h"
#include "service/service_run.h"
#include "service/tests/startwarden_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

namespace dvr::service {
namespace {
namespace fs = std::filesystem;
using installer::test::ReadText;
using installer::test::WriteText;
using namespace std::chrono_literals;
using test::ExitCodeOf;
using test::StartProgram;

// The notify socket systemd would own: a datagram socket bound to a path in the test's tree.
class NotifySocket {
public:
    // Binding creates the socket file at the path. bound() reports whether that worked, and the
    // tests assert it before anything is sent.
    explicit NotifySocket(fs::path path) : path_(std::move(path)) {
        fd_.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        bound_ = bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool bound() const { return bound_; }
    const fs::path& path() const { return path_; }
    // One datagram, or "" when none arrives in time.
    std::string Receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_.get(), POLLIN, 0};
        // poll returns 1 only when a datagram is waiting. A timeout (0) and an error (-1) both
        // yield the empty string.
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return "";
        char buffer[256];
        // A datagram longer than the 256-byte buffer is cut to its first 256 bytes.
        ssize_t n = recv(fd_.get(), buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

private:
    fs::path path_;
    platform::UniqueFd fd_;
    bool bound_ = false;
};

// Polls up to 1000 times at 10 ms intervals, which gives about ten seconds before giving up.
bool WaitForFile(const fs::path& file) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class ServiceRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds a space. The script writes its pid to a temporary file and then
        // renames it, so a reader never sees a half-written id.
        engine = tree / "inst dir/Pressor.exe";
        // The stand-in engine notes its process id and folder, then lives on.
        WriteText(engine,
                  "#!/bin/sh\n"
                  "pwd > engine.cwd\n"
                  "echo \"${NOTIFY_SOCKET-unset}\" > engine.notify\n"
                  "echo $$ > engine.pid.tmp && mv engine.pid.tmp engine.pid\n"
                  "exec sleep 30\n",
                  true);
    }
    installer::test::TempTree tree;
    fs::path engine;
};

TEST_F(ServiceRunTest, ReportsReadyStartsTheEngineAndLeavesItRunningOnStop) {
    NotifySocket notify(tree / "notify.sock");
    ASSERT_TRUE(notify.bound());
    // StartProgram drops any inherited NOTIFY_SOCKET, so only this socket's path reaches the
    // service.
    pid_t service = StartProgram({}, {"NOTIFY_SOCKET=" + notify.path().string(), "DVR_ENGINE_PROGRAM=" + engine.string()});
    ASSERT_GT(service, 0);
    EXPECT_EQ(notify.Receive(10s), "READY=1");
    // Readiness is sent once the engine start returns, which can come before the script has
    // written its files; hence the wait.
    ASSERT_TRUE(WaitForFile(engine.parent_path() / "engine.pid"));
    const pid_t enginePid = std::stoi(ReadText(engine.parent_path() / "engine.pid"));
    EXPECT_EQ(ReadText(engine.parent_path() / "engine.cwd"), engine.parent_path().string() + "\n");
    // The engine is no service of its own: systemd's socket is not handed down to it.
    EXPECT_EQ(ReadText(engine.parent_path() / "engine.notify"), "unset\n");

    // Still serving until it is stopped.
    std::this_thread::sleep_for(50ms);
    // waitpid with WNOHANG returns 0 while the child is still running.
    EXPECT_EQ(waitpid(service, nullptr, WNOHANG), 0);
    ASSERT_EQ(kill(service, SIGTERM), 0);
    // An exit code of 0, rather than minus SIGTERM, shows that sigwait took the signal instead of
    // its default action.
    EXPECT_EQ(ExitCodeOf(service), 0);

    // Signal 0 only checks that the process still exists. The SIGKILL after it removes the
    // sleeping engine.
    EXPECT_EQ(kill(enginePid, 0), 0) << "the engine must outlive the service";
    kill(enginePid, SIGKILL);
}

TEST_F(ServiceRunTest, FailedEngineStartExitsNonZeroWithoutReady) {
    NotifySocket notify(tree / "notify.sock");
    ASSERT_TRUE(notify.bound());
    pid_t service = StartProgram(
        {}, {"NOTIFY_SOCKET=" + notify.path().string(), "DVR_ENGINE_PROGRAM=" + (tree / "missing").string()});
    ASSERT_GT(service, 0);
    EXPECT_EQ(ExitCodeOf(service), 1);
    // A zero timeout polls once without waiting. The service has already exited, so any datagram
    // it sent would already be queued.
    EXPECT_EQ(notify.Receive(0ms), "");
}

TEST_F(ServiceRunTest, AbstractNotifySocketName) {
    // systemd may name an abstract socket with a leading '@'.
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The process id in the name keeps parallel runs from binding the same abstract name.
    const std::string name = "dvr-notify-test-" + std::to_string(getpid());
    // sun_path[0] stays zero from the initializer, which makes the name abstract. The length
    // counts no trailing zero, matching what NotifyServiceManager computes for "@" plus the name.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(NotifyServiceManager("@" + name, "READY=1"), std::nullopt);
    char buffer[32];
    // 7 is the length of READY=1, so the whole state arrived as one datagram.
    EXPECT_EQ(recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT), 7);
    // This name is refused because it starts with neither '/' nor '@'. The next call is refused
    // because its name is longer than sun_path.
    EXPECT_TRUE(NotifyServiceManager("relative/name", "READY=1").has_value());
    EXPECT_TRUE(NotifyServiceManager(std::string(200, '/'), "READY=1").has_value());
}

TEST_F(ServiceRunTest, CommandLineByHand) {
    installer::InstallerSettings s = installer::test::SettingsIn(tree);
    WriteText(s.systemctl, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n", true);
    fs::create_directories(s.unitDir);
    const std::vector<std::string> env = {"DVR_UNIT_DIR=" + s.unitDir.string(), "DVR_SYSTEMCTL=" + s.systemctl.string(),
                                          "DVR_ENGINE_PROGRAM=" + engine.string(),
                                          "DVR_SERVICE_PROGRAM=" + std::string(STARTWARDEN_PROGRAM),
                                          "DVR_SERVICE_USER=root"};
    // No argument and no service manager: returns at once, starts nothing.
    EXPECT_EQ(ExitCodeOf(StartProgram({}, env)), 0);
    EXPECT_FALSE(fs::exists(engine.parent_path() / "engine.pid"));
    // Options are case-sensitive; anything unknown does nothing.
    for (const char* option : {"-I", "-D", "--install", "x"}) EXPECT_EQ(ExitCodeOf(StartProgram({option}, env)), 0);
    // The absence of the log file means no option reached systemctl.
    EXPECT_FALSE(fs::exists(s.systemctl.string() + ".log"));
    // The real options through the program.
    EXPECT_EQ(ExitCodeOf(StartProgram({"-i"}, env)), 0);
    EXPECT_TRUE(fs::exists(s.unitDir / "PressorService.service"));
    // A second install exits 1 because the unit file already exists.
    EXPECT_EQ(ExitCodeOf(StartProgram({"-i"}, env)), 1);
    EXPECT_EQ(ExitCodeOf(StartProgram({"-d"}, env)), 0);
    EXPECT_FALSE(fs::exists(s.unitDir / "PressorService.service"));
    EXPECT_EQ(ReadText(s.systemctl.string() + ".log"),
              "daemon-reload\nenable PressorService.service\n"
              "stop PressorService.service\ndisable PressorService.service\ndaemon-reload\n");
}

TEST_F(ServiceRunTest, RootInstallWithDefaultsNeedsTheProgramInTheSystemFolder) {
    // Skipped unless run as root, and skipped where /opt/dvr exists, since the default service
    // program path lies under it.
    if (geteuid() != 0) GTEST_SKIP() << "needs a root run";
    if (fs::exists("/opt/dvr")) GTEST_SKIP() << "this machine has a system program folder";
    installer::InstallerSettings s = installer::test::SettingsIn(tree);
    WriteText(s.systemctl, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n", true);
    const fs::path useradd = tree / "bin/useradd";
    WriteText(useradd, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n", true);
    fs::create_directories(s.unitDir);
    // Only the system's tools and the account are replaced: the programs are the defaults.
    const pid_t pid = StartProgram({"-i"}, {"DVR_UNIT_DIR=" + s.unitDir.string(), "DVR_SYSTEMCTL=" + s.systemctl.string(),
                                            "DVR_USERADD=" + useradd.string(), "DVR_SERVICE_USER=nobody"},
                                   tree / "stderr.txt");
    EXPECT_EQ(ExitCodeOf(pid), 1);
    EXPECT_EQ(ReadText(tree / "stderr.txt"),
              "Startwarden: cannot install PressorService: the service program /opt/dvr/Startwarden cannot be run: "
              "/opt/dvr: No such file or directory\n");
    // The empty unit folder and the absent logs show that the refusal came before the unit,
    // systemctl or useradd were touched.
    EXPECT_TRUE(fs::is_empty(s.unitDir));
    EXPECT_FALSE(fs::exists(s.systemctl.string() + ".log"));
    EXPECT_FALSE(fs::exists(useradd.string() + ".log"));  // nobody exists already
}

}  // namespace
}  // namespace dvr::service

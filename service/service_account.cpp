/*
 * Decides whether the service account exists and whether it may run a program, and creates the
 * account when it is missing. LookUp reads the account's uid and full group list from the system
 * user database. MayExecute checks one stat result against the owner, group and other bits in that
 * order. CheckUserCanExecute applies MayExecute to every folder down the path and then to the file
 * itself. EnsureServiceAccount runs useradd from an argument vector and looks the account up again
 * before it reports success.
 */
#include "service/service_account.h"

#include "installer/process_start.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

namespace dvr::service {
namespace fs = std::filesystem;

namespace {

// What the permission check needs of an account.
struct Account {
    bool known = false;
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

Account LookUp(std::string_view user) {
    Account account;
    const std::string name(user);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings go in a fixed 16384-byte buffer. Any getpwnam_r failure, lack of room
    // included, leaves the account unknown.
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return account;
    account.known = true;
    account.uid = found->pw_uid;
    int count = 64;
    account.groups.resize(static_cast<size_t>(count));
    // When 64 slots are too few, getgrouplist returns -1 and sets count to the number needed, so
    // the list is grown and read again. The final resize trims it to the count filled.
    if (getgrouplist(name.c_str(), found->pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<size_t>(count));
        getgrouplist(name.c_str(), found->pw_gid, account.groups.data(), &count);
    }
    account.groups.resize(static_cast<size_t>(count));
    return account;
}

// Whether the execute (search) bit of `st` applies to `account`.
bool MayExecute(const struct stat& st, const Account& account) {
    // root passes on any execute bit, and always on folders.
    if (account.uid == 0) return (st.st_mode & 0111) != 0 || S_ISDIR(st.st_mode);
    // Only the first matching class decides: an owner without the owner bit is refused even when
    // the group or other bit is set.
    if (st.st_uid == account.uid) return (st.st_mode & S_IXUSR) != 0;
    for (gid_t g : account.groups)
        if (g == st.st_gid) return (st.st_mode & S_IXGRP) != 0;
    return (st.st_mode & S_IXOTH) != 0;
}

}  // namespace

std::optional<std::string> EnsureServiceAccount(const installer::InstallerSettings& settings) {
    if (LookUp(settings.serviceUser).known) return std::nullopt;
    installer::RunResult run = installer::RunAndWait({settings.useradd.string(), "--system", "--no-create-home",
                                                      "--home-dir", settings.serviceHome.string(), "--shell",
                                                      "/usr/sbin/nologin", settings.serviceUser});
    if (run.ok()) {
        // The unit names the account: one that is still missing would make a unit that cannot start.
        if (LookUp(settings.serviceUser).known) return std::nullopt;
        return "useradd reported success, but there is no account " + settings.serviceUser;
    }
    return "cannot create the service account " + settings.serviceUser + ": " +
           (run.ran ? "useradd exit code " + std::to_string(run.exitCode) : run.error);
}

std::optional<std::string> CheckUserCanExecute(const fs::path& program, std::string_view user) {
    const Account account = LookUp(user);
    const std::string who = "the service user " + std::string(user);
    if (!account.known) return "there is no account " + std::string(user);
    struct stat st {};
    fs::path folder;
    for (const auto& part : program.parent_path()) {
        folder /= part;
        // Each folder from the first component down, including / for an absolute path, must exist
        // and be searchable. stat follows symbolic links.
        if (stat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
        if (!MayExecute(st, account)) return who + " cannot enter " + folder.string();
    }
    if (stat(program.c_str(), &st) != 0) return program.string() + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return program.string() + ": not a regular file";
    if (!MayExecute(st, account)) return who + " cannot execute " + program.string();
    return std::nullopt;
}

}  // namespace dvr::service

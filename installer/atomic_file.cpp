/*
 * Creates a uniquely named temporary file beside the target, writes all of the text, sets its mode
 * and syncs it, then hard-links it to the target name. The temporary name is removed on every path
 * after creation, so only the linked target keeps the data.
 */
#include "installer/atomic_file.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dvr::installer {

namespace {
std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }
}  // namespace

std::optional<std::string> WriteFileNew(const std::filesystem::path& file, std::string_view text, unsigned mode) {
    std::string temp = file.string() + ".XXXXXX";
    platform::UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return Reason("create " + temp, errno);
    bool written = platform::PwriteFull(fd.get(), text.data(), text.size(), 0) == static_cast<long long>(text.size());
    written = written && fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && fsync(fd.get()) == 0;
    // errno is kept before the close, which could change it.
    int err = errno;
    // The descriptor is closed even after a failed write, and a failing close also counts as a
    // failure.
    written = fd.reset() && written;
    if (!written) {
        unlink(temp.c_str());
        return Reason("write " + temp, err);
    }
    // link() never replaces an existing name, so of two installers racing only one can win.
    int rc = link(temp.c_str(), file.c_str());
    err = errno;
    // On success the data stays reachable through the target's link.
    unlink(temp.c_str());
    if (rc != 0) return err == EEXIST ? file.string() + ": exists" : Reason("link " + file.string(), err);
    return std::nullopt;
}

}  // namespace dvr::installer

#include "installer/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dvr::installer {
namespace fs = std::filesystem;

namespace {

std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Writes the text into a new temporary file beside `file` and returns its name, or the reason.
std::optional<std::string> WriteTemporary(const fs::path& file, std::string_view text, unsigned mode,
                                          std::string& tempName) {
    tempName = file.string() + ".XXXXXX";
    int fd = mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) return Reason("create " + tempName, errno);
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            close(fd);
            unlink(tempName.c_str());
            return Reason("write " + tempName, err);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || fsync(fd) != 0) {
        int err = errno;
        close(fd);
        unlink(tempName.c_str());
        return Reason("write " + tempName, err);
    }
    if (close(fd) != 0) {
        int err = errno;
        unlink(tempName.c_str());
        return Reason("close " + tempName, err);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteFileReplacing(const fs::path& file, std::string_view text, unsigned mode) {
    std::string temp;
    if (auto error = WriteTemporary(file, text, mode, temp)) return error;
    if (rename(temp.c_str(), file.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return Reason("rename to " + file.string(), err);
    }
    return std::nullopt;
}

std::optional<std::string> WriteFileNew(const fs::path& file, std::string_view text, unsigned mode) {
    std::string temp;
    if (auto error = WriteTemporary(file, text, mode, temp)) return error;
    // link() never replaces an existing name, so two installers racing cannot both win.
    int rc = link(temp.c_str(), file.c_str());
    int err = errno;
    unlink(temp.c_str());
    if (rc != 0) return err == EEXIST ? file.string() + ": exists" : Reason("link " + file.string(), err);
    return std::nullopt;
}

}  // namespace dvr::installer

/*
 * Copies a file through a temporary file beside the target: the source is opened and checked to be
 * a regular file, copied in 64 KiB chunks, given its mode, synced, closed and renamed over the
 * target, and any failure after the temporary exists unlinks it. FixedFileTime keeps only the
 * seconds of the current minute and places them on a fixed day at 01:01 plus 1 ms;
 * SetFixedFileTime writes that moment as both file times.
 */
#include "installer/file_copy.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dvr::installer {
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

std::optional<std::string> CopyFileReplacing(const fs::path& source, const fs::path& target) {
    platform::UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return Reason("open " + source.string(), errno);
    struct stat st {};
    if (fstat(in.get(), &st) != 0) return Reason("stat " + source.string(), errno);
    if (!S_ISREG(st.st_mode)) return source.string() + ": not a regular file";

    std::string temp = target.string() + ".XXXXXX";
    platform::UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return Reason("create " + temp, errno);
    // errno is read before unlink, which could overwrite it.
    auto fail = [&](const std::string& what) {
        int err = errno;
        unlink(temp.c_str());
        return Reason(what, err);
    };

    std::vector<char> buffer(1 << 16);
    long long offset = 0;
    for (;;) {
        // Reading and writing at the same offset keeps the copy byte for byte; a read of 0 bytes
        // is the end of the source.
        long long n = platform::PreadFull(in.get(), buffer.data(), buffer.size(), offset);
        if (n < 0) return fail("read " + source.string());
        if (n == 0) break;
        if (platform::PwriteFull(out.get(), buffer.data(), static_cast<size_t>(n), offset) != n)
            return fail("write " + temp);
        offset += n;
    }
    // A 0755 source gives 0644 | 0111 = 0755; a 0600 source gives 0644.
    mode_t mode = 0644 | (st.st_mode & 0111);
    if (fchmod(out.get(), mode) != 0) return fail("chmod " + temp);
    if (fsync(out.get()) != 0) return fail("sync " + temp);
    if (!out.reset()) return fail("close " + temp);
    // rename replaces an existing target in one step, so readers see either the old file or the
    // complete new one.
    if (rename(temp.c_str(), target.c_str()) != 0) return fail("rename to " + target.string());
    return std::nullopt;
}

chr::system_clock::time_point FixedFileTime(chr::system_clock::time_point now) {
    // Sub-second parts are dropped: 12:34:37.5 of any day gives the fixed day at 01:01:37.001.
    const auto sinceMinute = now.time_since_epoch() % chr::minutes(1);
    const auto seconds = chr::duration_cast<chr::seconds>(sinceMinute);
    const chr::sys_days day = chr::year(2003) / chr::June / chr::day(1);
    return day + chr::hours(1) + chr::minutes(1) + seconds + chr::milliseconds(1);
}

std::optional<std::string> SetFixedFileTime(const fs::path& file, chr::system_clock::time_point now) {
    const auto fixed = FixedFileTime(now).time_since_epoch();
    const auto secs = chr::duration_cast<chr::seconds>(fixed);
    // The leftover below a second, here always the 1 ms, becomes 1,000,000 ns.
    const auto nanos = chr::duration_cast<chr::nanoseconds>(fixed - secs);
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(secs.count());
    times[0].tv_nsec = static_cast<long>(nanos.count());
    // Access and modification time get the same value.
    times[1] = times[0];
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return Reason("set time of " + file.string(), errno);
    return std::nullopt;
}

}  // namespace dvr::installer

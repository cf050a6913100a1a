// The notice that tells the recording engine's backup window which recording was converted. On
// this platform the window "DVR_Backup" is a local stream socket of that name in the user's runtime
// folder; the engine listens on it, reads one notice and answers with one byte once it has handled
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvr::converter {

inline constexpr const char* kBackupWindowName = "DVR_Backup";

// ConversionDoneNotice as bytes, little-endian: u32 tag 0, u32 length (path length + 1), then the
// path as the command line gave it, with its terminating zero.
std::vector<std::uint8_t> EncodeConversionDoneNotice(const std::string& recording_path);

// Where the backup window listens: DVR_BACKUP_SOCKET when set (the socket's full path), else
// "DVR_Backup" in $XDG_RUNTIME_DIR; nothing when neither is set.
std::optional<std::string> BackupWindowSocketPath();

enum class NoticeResult {
  Delivered,        // sent and acknowledged
  NoWindow,         // nothing listens at the socket (the window was not found)
  NotAcknowledged,  // the listener took the connection but did not answer in time, or failed
};

// Connects, sends the notice and waits for the one-byte acknowledgement, all within `timeout`.
// A listener run by another user (other than the superuser) is treated as no window: the notice
// carries a path, and only our own engine may learn it.
NoticeResult SendConversionDoneNotice(const std::string& socket_path, const std::string& recording_path,
                                      std::chrono::milliseconds timeout);

}  // namespace dvr::converter

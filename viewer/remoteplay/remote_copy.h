// A copy of remote playback: the records a remote file player receives, written from the first
// video key record on into a local recording file whose times start at 0.
//
// Threads: Begin and Finish run on the user-interface thread or on the player's own thread when
// it stops; Write runs on the player's receive thread as each record is cut. One lock covers the
// recording flag, every record write with its index update and the finalising rewrite, so a stop
// never interleaves with a write and nothing is written to a closed file.
//
// Each copy has its own time base (the received time of its first written record), a zeroed
// index and its own restart offset: when the recorder's time starts again at 0 in the middle of
// a stream, later records continue from the copy's last rebased time. Times are 64-bit; the head's
// duration and the records' time fields keep the low 32 bits the format has room for. The index
// holds video key records only, so a seek always lands on a picture it can decode.
// A record that cannot be written (a full disk) ends the copy: the file keeps every whole record
// before it and is finalised at once, so it plays; nothing after it is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "recording/dvr_file_writer.h"
#include "recording/dvr_format.h"

namespace dvr {

class RemoteCopy {
 public:
  struct Place {
    char disk = 'C';            // [RECORD] DISK
    std::string host;           // the recorder host (made a safe folder name)
    std::string recorder_path;  // the RecorderFilePath being played
    int minute = 0;             // of the picture shown when the copy starts
    int second = 0;
  };

  RemoteCopy() = default;
  ~RemoteCopy();
  RemoteCopy(const RemoteCopy&) = delete;
  RemoteCopy& operator=(const RemoteCopy&) = delete;

  // Creates the copy's file with the stream's head and an empty index. A name already taken moves
  // to the next free second of that hour (an earlier copy is never overwritten). An empty string
  // on success, else what went wrong (no file is open then).
  std::string Begin(const DvrFileHeader& head, const Place& place);
  // One whole record of the stream, header first. False when the copy ended here because the
  // record could not be written (the copy is finalised then, and Failure() says why).
  bool Write(std::span<const uint8_t> record);
  // Finalises and closes the file. Safe to call when no copy runs.
  void Finish();

  bool Active() const;
  std::filesystem::path Path() const;
  // Records written to the current (or last) copy.
  uint64_t RecordsWritten() const;
  // Why the last copy ended by itself; empty when it did not.
  std::string Failure() const;

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  bool waiting_for_key_ = true;
  DvrFileWriter writer_;
  std::filesystem::path path_;
  uint64_t file_start_ = 0;      // received time of the first record written
  uint64_t restart_offset_ = 0;  // added to received times after the recorder restarted them
  uint64_t last_received_ = 0;
  uint64_t last_rebased_ = 0;
  uint64_t records_ = 0;
  std::string failure_;
};

}  // namespace dvr

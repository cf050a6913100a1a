// The names of recording files and folders. Paths on the recorder stay Windows strings (the
// recorder is asked for them as text); local paths are built as Windows-style strings too and
// turned into Linux paths by platform::LocalPathFromWindows, so there is one mapping for all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dvr {

// A wall-clock moment as the names use it (year may be four-digit; names take it modulo 100).
struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The local date and time now.
CalendarTime LocalCalendarTimeNow();

// A recording on the recorder: "X:\dvr_media\video\yy-mm-dd\camera NN\yy-mm-dd-HH-MM-SS-NN.dvr",
// `start` being the recording's day and start time, `camera` counted from 1.
std::string RecorderFilePath(char drive, const CalendarTime& start, int camera);

// A recorder host (or other outside text) made one safe folder name: no '/' or '\', no control
// characters, no "..", no leading '.', never empty.
std::string SafeFolderName(std::string_view host);

// The folder of live recordings of one channel on one day:
// "D:\DVR\ksv_video\<host>\yy-mm-dd\camera NN" (`disk` from [RECORD] DISK).
std::string LocalRecordingFolder(char disk, std::string_view host, const CalendarTime& now, int channel);
// The live-recording file: LocalRecordingFolder + "\yy-mm-dd-HH-MM-NN.dvr" (21-character name).
std::string LocalRecordingPath(char disk, std::string_view host, const CalendarTime& now, int channel);

// Recording of remote playback: "D:\DVR\ksv_video\<host>\<day folder>\camera NN\<name>", the
// day folder, camera folder and name taken from `recorderPath` (a RecorderFilePath), with the
// name's minute and second replaced by those of the picture shown when recording started.
// Nothing when `recorderPath` does not have that shape.
std::optional<std::string> RemoteRecordingPath(char disk, std::string_view host, std::string_view recorderPath,
                                               int minute, int second);

// Clip of the local player: "vcr-yy-mm-dd-HH-MM-SS.dvr" from the first clip record's
// PackedDateTime, a file name in the current folder.
std::string ClipFileName(uint32_t packedDateTime);

// "yy-mm-dd", the day folder of recordings.
std::string DayFolderName(const CalendarTime& t);

}  // namespace dvr

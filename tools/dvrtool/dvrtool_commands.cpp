/*
 * Holds the table of dvrtool subcommands that Commands() hands out, and the one opening step the
 * subcommands share for a recording.
 */
#include "tools/dvrtool/dvrtool_command.h"

#include <cstdio>

#include "recording/dvr_file_reader.h"

namespace dvr::dvrtool {

namespace {
// Each row's run pointer is called with argv starting at the subcommand's name; the rows keep this
// order wherever the table is walked.
const Command kCommands[] = {
    {"info", "FILE", "list head, index and records of a recording as JSON lines", RunInfo},
    {"encode", "OUT [--size WxH] [--frames N] [--q Q] [--tag T] [--input FILE]",
     "write a single-stream recording from the codec library's MPEG-4 encoder", RunEncode},
    {"make", "KIND OUT [--frames N] [--stream file|live] | --list", "write a generated recording", RunMake},
    {"decode", "FILE OUT [--frames N]", "write the video records' pictures as raw YUY2 frames", RunDecode},
    {"audio", "FILE OUT", "write the audio records as 16-bit little-endian PCM at 8,000 Hz", RunAudio},
};
}  // namespace

std::span<const Command> Commands() { return kCommands; }

// Only DvrError::None counts as opened; any other error is printed with its text, and the exit
// code is left to the caller.
bool OpenRecording(DvrFileReader& reader, const char* path) {
  const DvrError e = reader.Open(path);
  if (e == DvrError::None) return true;
  std::fprintf(stderr, "dvrtool: %s: %s\n", path, DvrErrorText(e));
  return false;
}

}  // namespace dvr::dvrtool

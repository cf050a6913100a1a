// dvrtool's subcommands. Each lives in a source file of its own and is listed once in the
// table of dvrtool_commands.cpp; main() only dispatches. To add one: write `int RunX(int argc,
// char** argv)` in x.cpp (argv[0] is the subcommand's name), declare it below, add a row.
#pragma once

#include <span>

namespace dvr { class DvrFileReader; }

namespace dvr::dvrtool {

struct Command {
  const char* name;
  const char* usage;    // arguments after the name
  const char* summary;  // one line
  int (*run)(int argc, char** argv);
};

std::span<const Command> Commands();

// Opens a recording for a subcommand; on failure prints "dvrtool: PATH: reason" on stderr and
// returns false (the subcommand then exits 1).
bool OpenRecording(DvrFileReader& reader, const char* path);

int RunInfo(int argc, char** argv);
int RunMake(int argc, char** argv);
int RunDecode(int argc, char** argv);
int RunAudio(int argc, char** argv);
int RunEncode(int argc, char** argv);

}  // namespace dvr::dvrtool

#include "tools/dvrtool/dvrtool_command.h"

namespace dvr::dvrtool {

namespace {
const Command kCommands[] = {
    {"info", "FILE", "list head, index and records of a recording as JSON lines", RunInfo},
    {"make", "KIND OUT [--frames N] [--stream file|live] | --list", "write a generated recording", RunMake},
};
}  // namespace

std::span<const Command> Commands() { return kCommands; }

}  // namespace dvr::dvrtool

// dvrtool: looks into recordings and makes them, for tests, the demo and people debugging files.
#include <cstdio>
#include <cstring>

#include "decoding/avlog/av_log_route.h"
#include "tools/dvrtool/dvrtool_command.h"

namespace {

// Lists every entry of the same Commands() table that main dispatches on, so the help text and the
// accepted command names come from one source.
void Usage(FILE* out) {
  std::fprintf(out, "usage: dvrtool COMMAND ...\n");
  for (const auto& c : dvr::dvrtool::Commands()) std::fprintf(out, "  dvrtool %s %s\n      %s\n", c.name, c.usage, c.summary);
  std::fprintf(out, "Exit codes: 0 done; 1 the command failed; 2 a wrong command or argument.\n");
}

}  // namespace

int main(int argc, char** argv) {
  dvr::InstallAvLogRoute();
  // No command at all is a usage error (help to stderr, exit 2); an explicit --help or -h prints
  // to stdout and exits 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // The first entry whose name matches runs, with argv shifted so the command sees its own name as
  // argv[0].
  for (const auto& c : dvr::dvrtool::Commands())
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "dvrtool: unknown command: %s\n", argv[1]);
  Usage(stderr);
  return 2;
}

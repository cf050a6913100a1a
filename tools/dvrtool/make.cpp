// dvrtool make KIND OUT: writes a generated recording of one of the fixture kinds, as a file
// or as the byte stream a recorder sends (--stream file: head and records as on the file port;
// --stream live: live-stream times and six-block audio records). --list shows the kinds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/dvrtool/dvrtool_command.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr::dvrtool {

int RunMake(int argc, char** argv) {
  using namespace dvr::fixtures;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const FixtureKind& k : FixtureKinds()) std::printf("%-28s %s\n", k.name.c_str(), k.description.c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: dvrtool make KIND OUT [--frames N] [--stream file|live] | dvrtool make --list\n");
    return 2;
  }
  const FixtureKind* kind = FindFixtureKind(argv[1]);
  if (!kind) {
    std::fprintf(stderr, "dvrtool: unknown kind: %s (see dvrtool make --list)\n", argv[1]);
    return 2;
  }
  int frames = 0;
  const char* stream = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
      if (frames <= 0 || frames > 100000) {
        std::fprintf(stderr, "dvrtool: --frames wants a count from 1 to 100000\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--stream") == 0 && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "file") == 0 || std::strcmp(argv[i + 1], "live") == 0)) {
      stream = argv[++i];
    } else {
      std::fprintf(stderr, "dvrtool: unexpected argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (stream) {
    FixtureRecording rec = BuildRecording(WithFrames(kind->plan, frames));
    if (!rec.ok()) {
      std::fprintf(stderr, "dvrtool: %s\n", rec.error.c_str());
      return 1;
    }
    std::vector<uint8_t> bytes = StreamBytes(rec, std::strcmp(stream, "live") == 0);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "dvrtool: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::string err = MakeFixture(*kind, argv[2], frames);
  if (!err.empty()) {
    std::fprintf(stderr, "dvrtool: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace dvr::dvrtool

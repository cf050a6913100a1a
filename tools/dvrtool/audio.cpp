// dvrtool audio FILE OUT: the G.721 codes of a recording's audio records as 16-bit little-endian
// PCM at 8,000 Hz, mono. Every byte of every audio payload is two codes, low nibble first; one
// decoder state runs through the whole file from the all-zero state, as the players' block decoders
// do. Exit 1: not a recording or an output error; exit 2: a damaged record ended decoding (the
// samples before it are written).
#include <cstdio>
#include <fstream>
#include <vector>

#include "decoding/g721/g721.h"
#include "recording/dvr_file_reader.h"
#include "tools/dvrtool/dvrtool_command.h"

namespace dvr::dvrtool {

int RunAudio(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dvrtool audio FILE OUT\n");
    return 2;
  }
  const char* path = argv[1];
  DvrFileReader reader;
  if (!OpenRecording(reader, path)) return 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "dvrtool: %s: cannot create\n", argv[2]);
    return 1;
  }
  G721State state{};
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> pcm;
  std::vector<std::int16_t> samplesOfRecord;
  unsigned long long samples = 0;
  int status = 0;
  DvrRecordRead rec;
  for (;;) {
    const std::uint64_t at = reader.position();
    DvrError e = reader.ReadRecordHeader(rec);
    if (e == DvrError::EndOfRecords) break;
    if (e == DvrError::None) e = rec.header.isAudio() ? reader.ReadPayload(rec.header, payload) : reader.SkipPayload(rec.header);
    if (e != DvrError::None) {
      std::fprintf(stderr, "dvrtool: %s: record at offset %llu: %s\n", path, static_cast<unsigned long long>(at),
                   DvrErrorText(e));
      status = 2;
      break;
    }
    if (!rec.header.isAudio()) continue;
    samplesOfRecord.resize(2 * payload.size());
    DecodeG721Block(payload.data(), payload.size(), samplesOfRecord.data(), &state);
    pcm.clear();
    for (std::int16_t value : samplesOfRecord) {
      const auto sample = static_cast<std::uint16_t>(value);
      pcm.push_back(static_cast<std::uint8_t>(sample));
      pcm.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
    samples += pcm.size() / 2;
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "dvrtool: %s: write failed\n", argv[2]);
    return 1;
  }
  std::printf("{\"samples\":%llu,\"rate\":8000}\n", samples);
  return status;
}

}  // namespace dvr::dvrtool

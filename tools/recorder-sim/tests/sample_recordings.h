// Small recordings for the simulator's tests: records with recognisable payloads (not real
// pictures), so what comes out of a port can be checked byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "recording/dvr_format.h"

namespace dvr::sim::testing {

struct SampleRecord {
  DvrRecordHeader header;
  std::vector<uint8_t> payload;
};

// Video every 40 ms from time 0, a key picture every `keyEvery` pictures, and after every
// picture one 512-byte audio block. Payload bytes: the record number, repeated.
std::vector<SampleRecord> SampleRecords(bool v2, int pictures, int keyEvery);

// Writes the records as a recording with the given tag (FORMAT_TAG_V2 or another) and duration
// of the last record's time.
void WriteRecording(const std::filesystem::path& path, uint32_t tag, const std::vector<SampleRecord>& records,
                    uint32_t width = 352, uint32_t height = 288);

}  // namespace dvr::sim::testing

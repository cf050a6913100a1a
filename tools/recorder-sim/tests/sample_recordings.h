// Small recordings for the simulator's tests: records with recognisable payloads (not real
// pictures), so what comes out of a port can be checked byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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

// Puts a short 1234-layout recording into a recorder store folder (SimulatorOptions::store) as the
// file of `camera` on `drive` for the day "yy-mm-dd" from h:m:s, its duration `seconds` (the length
// the recorder's index gives).
void StoreSampleRecording(const std::filesystem::path& store, char drive, const std::string& day, int camera, int h,
                          int m, int s, uint32_t seconds);

}  // namespace dvr::sim::testing

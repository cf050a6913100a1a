/*
 * Builds small recordings for the simulator tests with DvrFileWriter: a list of synthetic video
 * and audio records, a file written from such a list with an index of key pictures, and a short
 * file placed under a store folder in the recorder's layout. The ASSERT_ macros in these void
 * helpers return only from the helper, so the calling test goes on past a failure.
 */
#include "tools/recorder-sim/tests/sample_recordings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "recording/dvr_file_writer.h"

namespace dvr::sim::testing {

// Each picture adds two records, video then audio, so record 2i is picture i and 2i + 1 is its
// audio block. The payload byte is the record number cut to 8 bits, and video payloads grow as 100
// + i bytes. Audio is timed 1 ms after its picture; in the non-v2 layout, 0x10 marks a non-key
// picture and 1 marks audio.
std::vector<SampleRecord> SampleRecords(bool v2, int pictures, int keyEvery) {
  std::vector<SampleRecord> out;
  for (int i = 0; i < pictures; ++i) {
    SampleRecord video;
    video.header.v2 = v2;
    const bool key = i % keyEvery == 0;
    video.header.flags = v2 ? uint8_t(key ? RECORD_VIDEO : (RECORD_VIDEO | RECORD_NOT_KEY)) : uint8_t(key ? 0 : 0x10);
    video.header.time = uint32_t(i * 40);
    video.header.dateTime = 0x12345678;
    video.payload.assign(100 + i, uint8_t(out.size()));
    video.header.length = uint32_t(video.payload.size());
    out.push_back(video);
    SampleRecord audio;
    audio.header.v2 = v2;
    audio.header.flags = v2 ? uint8_t(RECORD_AUDIO) : uint8_t(1);
    audio.header.time = uint32_t(i * 40 + 1);
    audio.payload.assign(kDvrAudioBlockSize, uint8_t(out.size()));
    audio.header.length = uint32_t(kDvrAudioBlockSize);
    out.push_back(audio);
  }
  return out;
}

// Indexes only key video records. The duration is set after each record, so it ends as the last
// record's time; for SampleRecords(true, 10, 5) that is 9 x 40 + 1 = 361 ms.
void WriteRecording(const std::filesystem::path& path, uint32_t tag, const std::vector<SampleRecord>& records,
                    uint32_t width, uint32_t height) {
  std::filesystem::create_directories(path.parent_path());
  DvrFileWriter writer;
  DvrFileHeader head;
  head.width = width;
  head.height = height;
  head.streamId = 7;
  head.tag = tag;
  ASSERT_EQ(writer.Create(path, head, DvrFileWriter::CreateMode::Replace), DvrError::None);
  for (const auto& r : records) {
    uint64_t offset = 0;
    ASSERT_EQ(writer.AppendRecord(r.header, r.payload, &offset), DvrError::None);
    if (r.header.isKey() && !r.header.isAudio()) writer.AddIndexEntry(offset, r.header.time);
    writer.SetDuration(r.header.time);
  }
  ASSERT_EQ(writer.Finalise(), DvrError::None);
}

// For example, day "10-05-07" at 12:30:00 for camera 3 on drive 'C' gives
// C/dvr_media/video/10-05-07/camera 03/10-05-07-12-30-00-03.dvr. The duration set from seconds
// does not come from the two pictures' times, and no index entries are written.
void StoreSampleRecording(const std::filesystem::path& store, char drive, const std::string& day, int camera, int h,
                          int m, int s, uint32_t seconds) {
  char name[48];
  std::snprintf(name, sizeof name, "%s-%02d-%02d-%02d-%02d.dvr", day.c_str(), h, m, s, camera);
  char cameraFolder[16];
  std::snprintf(cameraFolder, sizeof cameraFolder, "camera %02d", camera);
  const auto path = store / std::string(1, drive) / "dvr_media" / "video" / day / cameraFolder / name;
  std::filesystem::create_directories(path.parent_path());
  DvrFileWriter writer;
  DvrFileHeader head;
  head.width = 352;
  head.height = 288;
  head.tag = FORMAT_TAG_V2;
  ASSERT_EQ(writer.Create(path, head, DvrFileWriter::CreateMode::Replace), DvrError::None) << path;
  for (const auto& r : SampleRecords(true, 2, 1)) ASSERT_EQ(writer.AppendRecord(r.header, r.payload, nullptr), DvrError::None);
  writer.SetDuration(seconds * 1000);
  ASSERT_EQ(writer.Finalise(), DvrError::None) << path;
}

}  // namespace dvr::sim::testing

// Every file writer of the programs against names planted where it writes: a symbolic link to
// another file (or a FIFO) at its temporary name or at its final name. The link's target is never
// written, nothing blocks, and each writer either fails with a reason or writes a regular file of
// its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "converter/mkv_output_file.h"
#include "display/snapshot_image.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/temp_dir.h"
#include "player/clip_writer.h"
#include "recording/dvr_file_writer.h"
#include "recording/recording_names.h"
#include "viewer/live/live_recorder.h"
#include "viewer/remoteplay/remote_copy.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// The result of one writer run: an empty failure means success, and written is then the path the
// test inspects and plants names at.
struct Outcome {
  std::string failure;  // empty on success
  fs::path written;     // the file the writer made (on success)
};

// A 352x288 file header with the V2 tag, matching the v2 record headers KeyRecord builds, shared
// by the clip, live and remote-copy writers.
DvrFileHeader Head() {
  DvrFileHeader h;
  h.width = 352;
  h.height = 288;
  h.tag = FORMAT_TAG_V2;
  return h;
}

// A v2 sub-video record header without RECORD_NOT_KEY, so it counts as a key record and lets a
// writer that waits for one start its file.
DvrRecordHeader KeyRecord(std::uint32_t time) {
  DvrRecordHeader r;
  r.v2 = true;
  r.flags = RECORD_SUB_VIDEO;
  r.time = time;
  r.dateTime = 0x5a5a5a5a;
  return r;
}

// An encoded header followed by 100 payload bytes of 7; length is set to 100 so the header
// describes exactly the bytes after it.
std::vector<std::uint8_t> RecordBytes(std::uint32_t time) {
  std::vector<std::uint8_t> bytes(kDvrRecordHeaderV2Size + 100, 7);
  DvrRecordHeader r = KeyRecord(time);
  r.length = 100;
  r.Encode(bytes.data());
  return bytes;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, so a deleted
// target also fails the "keep me" check.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One writer under test: a name for failure messages, how its temporary name follows from its
// final one, and a run that writes once.
struct Writer {
  const char* name;
  // The temporary name the writer tries first, from its final name (nothing: it has none).
  std::function<fs::path(const fs::path& final)> temporary;
  // Gets the scratch root; the live recording and the remote copy ignore it, placing their files
  // by themselves under the directories SetUp points into scratch.
  std::function<Outcome(const fs::path& scratch)> write;
};

class WriterLinksTest : public ::testing::Test {
 protected:
  // Points the data and config directories into scratch so no writer touches real locations.
  void SetUp() override {
    ::setenv("DVR_DATA_DIR", (scratch_.path() / "data").c_str(), 1);
    ::setenv("DVR_CONFIG_DIR", (scratch_.path() / "config").c_str(), 1);
    // A fixed local time, so each live-recorder run sees the same clock.
    clock_.SetLocal({2010, 5, 7, 10, 37, 12});
    // The snapshot, settings, clip and MKV writers all write into scratch/out, which must exist
    // first.
    fs::create_directories(scratch_.path() / "out");
  }

  std::vector<Writer> Writers() {
    // Builds a temporary-name function that appends tail, e.g. out/shot.bmp with ".part" gives
    // out/shot.bmp.part.
    const auto suffix = [](const char* tail) {
      return [tail](const fs::path& final) { return fs::path(final.string() + tail); };
    };
    return {
        {"snapshot (both window programs)", suffix(".part"),
         [](const fs::path& scratch) -> Outcome {
           BgrImage image{2, 2, 8, std::vector<std::uint8_t>(16, 9)};
           const fs::path file = scratch / "out" / "shot.bmp";
           // No error text from SaveSnapshotBmp becomes an empty failure, meaning success.
           return {SaveSnapshotBmp(file, image).value_or(""), file};
         }},
        {"settings file", suffix(".part"),
         [](const fs::path& scratch) -> Outcome {
           const fs::path file = scratch / "out" / "zuvevave.ini";
           return {platform::WriteFileAtomically(file, "[PATH]\nroot=E:\\\n") ? "" : "not written", file};
         }},
        {"clip", nullptr,
         [](const fs::path& scratch) -> Outcome {
           ClipWriter clip(scratch / "out", nullptr);
           const auto record = RecordBytes(0);
           clip.OnRecord(Head(), KeyRecord(0), std::span(record).subspan(kDvrRecordHeaderV2Size), true);
           // An unopened clip means the key record was not taken, and there is no file to check.
           if (!clip.isOpen()) return {"no clip", {}};
           const fs::path file = clip.path();
           clip.Finish();
           return {{}, file};
         }},
        {"live recording", nullptr,
         [this](const fs::path&) -> Outcome {
           LiveRecorder recorder({'C', "10.0.0.5", 3}, clock_, nullptr);
           recorder.Start(Head());
           if (!recorder.Writing()) return {"not recording", {}};
           const fs::path file = recorder.CurrentPath();
           recorder.Write(RecordBytes(100));
           recorder.Close();
           return {{}, file};
         }},
        {"copy of remote playback", nullptr,
         [](const fs::path&) -> Outcome {
           RemoteCopy copy;
           RemoteCopy::Place place{'E', "10.0.0.5", RecorderFilePath('D', CalendarTime{2024, 5, 17, 10, 30, 0}, 3), 1, 2};
           const std::string why = copy.Begin(Head(), place);
           if (!why.empty()) return {why, {}};
           copy.Write(RecordBytes(100));
           copy.Finish();
           return {{}, copy.Path()};
         }},
        {"Remuxor's output", [](const fs::path& final) {
           // A hidden name with the process id, e.g. out/cam.mkv in process 4321 gives
           // out/.cam.mkv.4321-0.part.
           return final.parent_path() / ("." + final.filename().string() + "." + std::to_string(::getpid()) + "-0.part");
         },
         [](const fs::path& scratch) -> Outcome {
           const fs::path file = scratch / "out" / "cam.mkv";
           converter::MkvOutputFile out(file.string());
           if (std::string why = out.Create(); !why.empty()) return {why, {}};
           out.write("matroska", 8);
           // Commit's returned text is the failure; empty means the output was committed.
           return {out.Commit(), file};
         }},
    };
  }

  platform::TempDir scratch_{"dvr-links"};
  SettableClock clock_;
};

// Each writer runs once to learn its final name, then again against each planted name in turn.
TEST_F(WriterLinksTest, NoWriterFollowsALinkOrOpensAFifoPlantedAtItsNames) {
  const fs::path target = scratch_.path() / "target";
  for (const Writer& w : Writers()) {
    // A first run names the files; the planted runs write into emptied folders.
    const Outcome plain = w.write(scratch_.path());
    ASSERT_EQ(plain.failure, "") << w.name;
    // symlink_status does not follow links, so a link at the written path would fail this.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(plain.written))) << w.name;
    std::vector<std::pair<std::string, fs::path>> plants = {{"link at the final name", plain.written}};
    if (w.temporary) {
      plants.push_back({"link at the temporary name", w.temporary(plain.written)});
      // A writer that opened this FIFO for writing would block with no reader, so the test
      // finishing also shows nothing blocked.
      plants.push_back({"FIFO at the temporary name", w.temporary(plain.written)});
    }
    for (const auto& [plant, at] : plants) {
      SCOPED_TRACE(std::string(w.name) + ": " + plant);
      // Empties the folder the name lives in, so the writer's earlier file or plant cannot be
      // reused by this run.
      for (const auto& entry : fs::directory_iterator(at.parent_path())) fs::remove(entry.path());
      // Rewritten before every plant, so each check starts from the same content.
      std::ofstream(target) << "keep me";
      if (plant.starts_with("FIFO")) {
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      } else {
        fs::create_symlink(target, at);
      }
      const Outcome planted = w.write(scratch_.path());
      EXPECT_EQ(Read(target), "keep me");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      // Failing with a reason is allowed; a success must have written a regular, non-empty file of
      // its own rather than through the plant.
      if (planted.failure.empty()) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted.written))) << planted.written;
        EXPECT_GT(fs::file_size(planted.written), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace dvr

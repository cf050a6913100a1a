// Two-stream recordings through the Remuxor program: the Matroska track holds the pictures of one
// stream (the main stream when its pictures can be described), sized and described by them; the
// other stream's records are skipped and counted in what Remuxor prints; FFmpeg decodes every
// picture of the track without a complaint, exactly as it decodes that stream's own pictures.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "converter/tests/test_support.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr::converter {
namespace {

using testing::FrameChecksums;
using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;

constexpr int kPictures = 6;

// A built recording, kept for the cases that change it in their own way.
const fixtures::FixtureRecording& Built(const fixtures::RecordingPlan& plan, const std::string& key) {
  static std::map<std::string, fixtures::FixtureRecording> built;
  auto it = built.find(key);
  if (it == built.end()) it = built.emplace(key, fixtures::BuildRecording(plan)).first;
  return it->second;
}

// A kind of `dvrtool make` with a key picture in every three.
fixtures::RecordingPlan KindPlan(const char* kind) {
  fixtures::RecordingPlan plan = fixtures::WithFrames(fixtures::FindFixtureKind(kind)->plan, kPictures);
  plan.keyInterval = 3;
  return plan;
}

// A 352 x 288 MPEG-4 sub stream with a 704 x 576 MPEG-4 main stream: a main size no recorder's rule
// gives for that sub stream.
fixtures::RecordingPlan Mpeg4Dual704() {
  fixtures::RecordingPlan plan;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = kPictures;
  plan.keyInterval = 3;
  plan.mainStream = true;
  plan.mainCodec = fixtures::VideoCodec::Mpeg4Part2;
  plan.mainWidth = 704;
  plan.mainHeight = 576;
  plan.mainFrames = kPictures;
  return plan;
}

bool IsPicture(const fixtures::FixtureRecord& r, DvrRecordType stream) {
  return !r.header.isAudio() && r.header.type() == stream;
}

struct Case {
  const char* what;
  fixtures::RecordingPlan plan;
  std::string built;                     // the key its recording is built under
  void (*change)(fixtures::FixtureRecording&);  // how the built recording is altered, if it is
  DvrRecordType stream;                  // the track's stream
  bool h264;
  int width, height;
  std::string printed;  // what Remuxor prints before "not find window"
};

// The main stream's first picture is dropped: it starts inside a group of pictures, after
// sub-stream records, and its first key picture is the fourth of each stream.
void MainJoinsLate(fixtures::FixtureRecording& rec) {
  bool first = true;
  std::erase_if(rec.records, [&](const fixtures::FixtureRecord& r) {
    return IsPicture(r, RECORD_VIDEO) && std::exchange(first, false);
  });
}
// The main stream's first key picture carries filler data (a NAL unit decoders pass over) that
// makes it larger than any picture of the sub stream's size can be.
void MainKeyPictureLarge(fixtures::FixtureRecording& rec) {
  for (auto& r : rec.records) {
    if (!IsPicture(r, RECORD_VIDEO)) continue;
    r.payload.insert(r.payload.end(), {0, 0, 0, 1, 0x0C});
    r.payload.insert(r.payload.end(), 352 * 288 * 2, 0xFF);
    r.payload.push_back(0x80);
    r.header.length = std::uint32_t(r.payload.size());
    return;
  }
}
void MainDropped(fixtures::FixtureRecording& rec) {
  std::erase_if(rec.records, [](const fixtures::FixtureRecord& r) { return IsPicture(r, RECORD_VIDEO); });
}
// The main stream's key pictures carry the encoder's layer header (its size) in front.
void MainWithLayerHeader(fixtures::FixtureRecording& rec) {
  const auto encoded = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 704, 576, 1);
  ASSERT_TRUE(encoded.ok()) << encoded.error;
  for (auto& r : rec.records) {
    if (!IsPicture(r, RECORD_VIDEO) || !r.header.isKey()) continue;
    r.payload.insert(r.payload.begin(), encoded.extradata.begin(), encoded.extradata.end());
    r.header.length = std::uint32_t(r.payload.size());
  }
}

// The sub stream starts inside a group of pictures: its first picture is dropped.
void SubJoinsLate(fixtures::FixtureRecording& rec) {
  bool first = true;
  std::erase_if(rec.records, [&](const fixtures::FixtureRecord& r) {
    return IsPicture(r, RECORD_SUB_VIDEO) && std::exchange(first, false);
  });
}
// No picture of the stream is a key picture.
void WithoutKeyPictures(fixtures::FixtureRecording& rec, DvrRecordType stream) {
  for (auto& r : rec.records)
    if (IsPicture(r, stream)) r.header.flags |= RECORD_NOT_KEY;
}
void MainWithoutKeyPictures(fixtures::FixtureRecording& rec) { WithoutKeyPictures(rec, RECORD_VIDEO); }
// Only the sub stream's records, under a head that gives another size than its parameter sets.
void SubOnlyUnderAnotherHeadSize(fixtures::FixtureRecording& rec) {
  MainDropped(rec);
  rec.head.width = 704;
  rec.head.height = 576;
}

// An H.264 main stream whose parameter sets declare a size no player here takes.
fixtures::RecordingPlan H264DualWithMainOfUnusableSize() {
  fixtures::RecordingPlan plan = KindPlan("v2-h264-dual");
  plan.mainWidth = 2048;
  plan.mainHeight = 1088;
  plan.mainFrames = kPictures;
  return plan;
}

const Case kCases[] = {
    {"H.264 sub and 1920 x 1080 main", KindPlan("v2-h264-dual"), "h264", nullptr, RECORD_VIDEO, true, 1920, 1080,
     "Remuxor: two-stream recording: the main stream (1920 x 1080) was converted; 6 pictures of the sub stream were "
     "skipped\n"},
    {"MPEG-4 432 x 240 sub, 1280 x 720 main", KindPlan("v2-mpeg4-432x240-dual"), "mpeg4-432", nullptr, RECORD_VIDEO,
     false, 1280, 720,
     "Remuxor: two-stream recording: the main stream (1280 x 720) was converted; 6 pictures of the sub stream were "
     "skipped\n"},
    {"MPEG-4 320 x 240 sub, 960 x 720 main", KindPlan("v2-mpeg4-320x240-dual"), "mpeg4-320", nullptr, RECORD_VIDEO,
     false, 960, 720,
     "Remuxor: two-stream recording: the main stream (960 x 720) was converted; 6 pictures of the sub stream were "
     "skipped\n"},
    {"main stream joining mid-group after sub records", KindPlan("v2-h264-dual"), "h264", MainJoinsLate, RECORD_VIDEO,
     true, 1920, 1080,
     "Remuxor: two-stream recording: the main stream (1920 x 1080) was converted; 6 pictures of the sub stream were "
     "skipped, and 2 of its own before its first key picture\n"},
    {"main-stream picture larger than a sub-stream picture can be", KindPlan("v2-h264-dual"), "h264",
     MainKeyPictureLarge, RECORD_VIDEO, true, 1920, 1080,
     "Remuxor: two-stream recording: the main stream (1920 x 1080) was converted; 6 pictures of the sub stream were "
     "skipped\n"},
    {"MPEG-4 main stream with its own layer header", Mpeg4Dual704(), "mpeg4-704", MainWithLayerHeader, RECORD_VIDEO,
     false, 704, 576,
     "Remuxor: two-stream recording: the main stream (704 x 576) was converted; 6 pictures of the sub stream were "
     "skipped\n"},
    {"MPEG-4 main stream of no known size: the sub stream", Mpeg4Dual704(), "mpeg4-704", nullptr, RECORD_SUB_VIDEO,
     false, 352, 288,
     "Remuxor: two-stream recording: the sub stream (352 x 288) was converted (the main stream's picture size is not "
     "known); 6 pictures of the main stream were skipped\n"},
    {"sub-stream records only", KindPlan("v2-h264-dual"), "h264", MainDropped, RECORD_SUB_VIDEO, true, 352, 288, ""},
    // Main-stream pictures are skipped, whatever their length: none is held to the sub stream's size.
    {"MPEG-4 main stream of no known size with a key picture larger than a sub-stream picture",
     Mpeg4Dual704(), "mpeg4-704", MainKeyPictureLarge, RECORD_SUB_VIDEO, false, 352, 288,
     "Remuxor: two-stream recording: the sub stream (352 x 288) was converted (the main stream's picture size is not "
     "known); 6 pictures of the main stream were skipped\n"},
    {"H.264 main stream of a size its parameter sets make unusable: the sub stream",
     H264DualWithMainOfUnusableSize(), "h264-2048", nullptr, RECORD_SUB_VIDEO, true, 352, 288,
     "Remuxor: two-stream recording: the sub stream (352 x 288) was converted (the main stream's picture size is not "
     "known); 6 pictures of the main stream were skipped\n"},
    {"sub stream sized by its parameter sets, not the head", KindPlan("v2-h264-dual"), "h264",
     SubOnlyUnderAnotherHeadSize, RECORD_SUB_VIDEO, true, 352, 288, ""},
    {"sub stream joining mid-group beside a main stream of no known size", Mpeg4Dual704(), "mpeg4-704", SubJoinsLate,
     RECORD_SUB_VIDEO, false, 352, 288,
     "Remuxor: two-stream recording: the sub stream (352 x 288) was converted (the main stream's picture size is not "
     "known); 6 pictures of the main stream were skipped, and 2 of its own before its first key picture\n"},
    {"main stream without a key picture: the sub stream", Mpeg4Dual704(), "mpeg4-704", MainWithoutKeyPictures,
     RECORD_SUB_VIDEO, false, 352, 288,
     "Remuxor: two-stream recording: the sub stream (352 x 288) was converted (the main stream has no key picture "
     "among the first 512 pictures); 6 pictures of the main stream were skipped\n"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TwoStreamConversion : public ::testing::TestWithParam<Case> {};

TEST_P(TwoStreamConversion, OneStreamMakesTheTrackAndDecodesClean) {
  const Case& c = GetParam();
  fixtures::FixtureRecording recording = Built(c.plan, c.built);
  ASSERT_TRUE(recording.ok()) << recording.error;
  if (c.change) c.change(recording);
  ScratchFolder folder;
  ASSERT_EQ(fixtures::WriteRecordingFile(folder / "rec.dvr", recording), DvrError::None);

  const auto run = RunCommand("env -u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR=" + Quote(folder.path().string()) + " " +
                              Quote(REMUXOR_PROGRAM) + " " + Quote((folder / "rec.dvr").string()));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, c.printed + "not find window\n");
  const auto mkv = folder / "rec.mkv";

  // The track's pictures: the stream's records from its first key picture on.
  std::vector<const fixtures::FixtureRecord*> pictures;
  for (const auto& r : recording.records)
    if (IsPicture(r, c.stream) && (!pictures.empty() || r.header.isKey())) pictures.push_back(&r);
  ASSERT_FALSE(pictures.empty());

  const auto json = RunCommand(std::string(MKVMERGE_PROGRAM) + " -J " + Quote(mkv.string())).output;
  EXPECT_NE(json.find(std::string("\"codec_id\": \"") + (c.h264 ? "V_MPEG4/ISO/AVC" : "V_MPEG4/ISO/ASP") + "\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"pixel_dimensions\": \"" + std::to_string(c.width) + "x" + std::to_string(c.height) + "\""),
            std::string::npos)
      << json;
  // Every picture decodes without a complaint, to the pictures the stream's own bytes decode to.
  std::vector<testing::TrackPicture> expected;
  for (const auto* r : pictures) expected.push_back({r->header.time, r->header.isKey()});
  const auto checksums = testing::ExpectTrackOf(mkv, expected);
  std::ofstream stream(folder / "reference.es", std::ios::binary);
  if (!c.h264) {
    // The encoder's own layer header for the stream's size, then its pictures.
    const auto header = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, c.width, c.height, 1);
    ASSERT_TRUE(header.ok()) << header.error;
    stream.write(reinterpret_cast<const char*>(header.extradata.data()), std::streamsize(header.extradata.size()));
  }
  for (const auto* r : pictures)
    stream.write(reinterpret_cast<const char*>(r->payload.data()), std::streamsize(r->payload.size()));
  stream.close();
  const auto reference = RunCommand(std::string(FFMPEG_PROGRAM) + " -nostdin -v error -f " + (c.h264 ? "h264" : "m4v") +
                                    " -i " + Quote((folder / "reference.es").string()) + " -f framecrc -");
  EXPECT_EQ(reference.exit_code, 0) << reference.output;
  EXPECT_EQ(checksums, FrameChecksums(reference.output));
}

INSTANTIATE_TEST_SUITE_P(Recordings, TwoStreamConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Of two streams neither of which has a key picture early on, neither can be described: not
// converted, rather than a track that does not play.
TEST(TwoStreamRefusal, NeitherStreamWithAKeyPicture) {
  fixtures::FixtureRecording recording = Built(Mpeg4Dual704(), "mpeg4-704");
  ASSERT_TRUE(recording.ok()) << recording.error;
  WithoutKeyPictures(recording, RECORD_VIDEO);
  WithoutKeyPictures(recording, RECORD_SUB_VIDEO);
  ScratchFolder folder;
  ASSERT_EQ(fixtures::WriteRecordingFile(folder / "rec.dvr", recording), DvrError::None);
  const auto run = RunCommand("env -u DVR_BACKUP_SOCKET " + Quote(REMUXOR_PROGRAM) + " " +
                              Quote((folder / "rec.dvr").string()));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Warining: Convert MKV Fail!\nRemuxor: " + (folder / "rec.dvr").string() +
                            ": neither stream has a key picture among the first 512 pictures"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"rec.dvr"});
}

}  // namespace
}  // namespace dvr::converter

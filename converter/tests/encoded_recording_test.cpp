// Recordings made with the codec library's own MPEG-4 encoder (`dvrtool encode`): Remuxor's
// Matroska file decodes whole with FFmpeg's strict error detection, as close to the source as
// the encoder's own reconstruction. Compact-coded recordings, which Remuxor codes again with that
// encoder, likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "converter/converter_main.h"
#include "converter/tests/test_support.h"
#include "tools/fixtures/synthetic_media.h"

namespace dvr::converter {
namespace {

using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;

// FFmpeg decodes every picture of `mkv` into raw I420 at `yuv`, stopping at the first error.
testing::CommandResult DecodeToI420(const std::filesystem::path& mkv, const std::filesystem::path& yuv) {
  return RunCommand(std::string(FFMPEG_PROGRAM) + " -nostdin -hide_banner -loglevel warning" +
                    " -err_detect explode -threads 1 -i " + Quote(mkv.string()) +
                    " -f rawvideo -pix_fmt yuv420p -y " + Quote(yuv.string()));
}

// Above quantiser 4 the intra DC step grows with the quantiser; the encoder's rate control takes
// it up to 15 by itself.
TEST(EncodedRecordingConversion, DecodesWholeWithinOneDecibelOfTheEncodersReconstruction) {
  const int w = 352, h = 288;
  for (const auto& [q, frames] : {std::pair{2, 40}, std::pair{3, 40}, std::pair{4, 40}, std::pair{8, 12},
                                  std::pair{15, 12}}) {
    SCOPED_TRACE(::testing::Message() << "q " << q);
    ScratchFolder folder;
    const auto dvr = folder / "enc.dvr";
    const auto made = RunCommand(std::string(DVRTOOL_PROGRAM) + " encode " + Quote(dvr.string()) + " --size 352x288" +
                                 " --frames " + std::to_string(frames) + " --q " + std::to_string(q) + " --tag 7 --psnr");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const auto at = made.output.find("psnr=");
    ASSERT_NE(at, std::string::npos) << made.output;
    const double own = std::stod(made.output.substr(at + 5));

    const std::string argument = dvr.string();
    const char* argv[] = {"Remuxor", argument.c_str(), nullptr};
    std::ostringstream out;
    ConverterOptions options;
    options.backup_socket = "/nonexistent/DVR_Backup";
    ASSERT_EQ(ConverterMain(2, argv, out, options), 0) << out.str();
    const auto mkv = folder / "enc.mkv";
    const auto yuv = folder / "out.yuv";
    const auto decoded = DecodeToI420(mkv, yuv);
    EXPECT_EQ(decoded.exit_code, 0);
    EXPECT_EQ(decoded.output, "");

    std::ifstream f(yuv, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    const std::size_t picture = std::size_t(w) * h * 3 / 2;
    ASSERT_EQ(bytes.size(), picture * frames);
    double sse = 0;
    for (int i = 0; i < frames; ++i) {
      const fixtures::I420Picture src = fixtures::SyntheticPicture(w, h, i);
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + picture * i;
      const auto add = [&](const std::vector<std::uint8_t>& plane, const std::uint8_t* got) {
        for (std::size_t k = 0; k < plane.size(); ++k) {
          const double d = double(plane[k]) - double(got[k]);
          sse += d * d;
        }
      };
      add(src.y, p);
      add(src.u, p + std::size_t(w) * h);
      add(src.v, p + std::size_t(w) * h * 5 / 4);
    }
    const double theirs = 10.0 * std::log10(255.0 * 255.0 / (sse / (double(picture) * frames)));
    EXPECT_GT(own, q <= 8 ? 30.0 : 25.0);
    EXPECT_LT(std::abs(own - theirs), 1.0) << own << " dB own, " << theirs << " dB FFmpeg";
  }
}

// Reads a whole file.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// A compact-coded recording (tag 4321) is coded again as standard MPEG-4: every picture decodes in
// FFmpeg, close to what the compact decoder itself shows, with the key pictures where the
// recording's are.
TEST(CompactRecordingConversion, EveryPictureDecodesCloseToTheCompactDecodersOwn) {
  const int w = 352, h = 288, frames = 12;  // dvrtool's compact recording: intra every 6, panning
  ScratchFolder folder;
  const auto dvr = folder / "cam.dvr";
  const std::string dvrtool = Quote(DVRTOOL_PROGRAM);
  ASSERT_EQ(RunCommand(dvrtool + " make compact " + Quote(dvr.string())).exit_code, 0);
  const auto reference = folder / "ref.yuy2";
  const auto own = RunCommand(dvrtool + " decode " + Quote(dvr.string()) + " " + Quote(reference.string()));
  ASSERT_NE(own.output.find("\"decoder\":\"compact\""), std::string::npos) << own.output;

  const auto converted = RunCommand("env -u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR=" + Quote(folder.path().string()) + " " +
                                    Quote(REMUXOR_PROGRAM) + " " + Quote(dvr.string()));
  ASSERT_EQ(converted.exit_code, 0) << converted.output;
  EXPECT_EQ(converted.output, "not find window\n");
  const auto mkv = folder / "cam.mkv";
  const auto merge = RunCommand(std::string(MKVMERGE_PROGRAM) + " -J " + Quote(mkv.string()));
  EXPECT_NE(merge.output.find("\"codec_id\": \"V_MPEG4/ISO/ASP\""), std::string::npos) << merge.output;
  const auto packets = testing::ProbePackets(mkv);
  ASSERT_EQ(packets.size(), std::size_t(frames));
  for (int i = 0; i < frames; ++i) EXPECT_EQ(packets[std::size_t(i)].key, i % 6 == 0) << i;

  const auto yuv = folder / "out.yuv";
  const auto decoded = DecodeToI420(mkv, yuv);
  EXPECT_EQ(decoded.exit_code, 0);
  EXPECT_EQ(decoded.output, "");
  const std::vector<std::uint8_t> theirs = FileBytes(yuv);
  const std::vector<std::uint8_t> ours = FileBytes(reference);
  const std::size_t picture = std::size_t(w) * h * 3 / 2, frame = std::size_t(w) * h * 2;
  ASSERT_EQ(theirs.size(), picture * frames);
  ASSERT_EQ(ours.size(), frame * frames);
  for (int i = 0; i < frames; ++i) {
    // The compact decoder's YUY2 picture repeats each chroma row of its 4:2:0 picture: its even
    // rows are the planes FFmpeg gives.
    const std::uint8_t* yuy2 = ours.data() + frame * std::size_t(i);
    const std::uint8_t* got = theirs.data() + picture * std::size_t(i);
    double sse = 0;
    const auto add = [&](int a, int b) { sse += double(a - b) * double(a - b); };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) add(yuy2[(y * w + x) * 2], got[y * w + x]);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        const std::uint8_t* pair = yuy2 + (2 * y * w + 2 * x) * 2;
        add(pair[1], got[w * h + y * w / 2 + x]);
        add(pair[3], got[w * h * 5 / 4 + y * w / 2 + x]);
      }
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(sse / double(picture), 1e-9));
    EXPECT_GT(psnr, 45.0) << "picture " << i;
  }
}

}  // namespace
}  // namespace dvr::converter

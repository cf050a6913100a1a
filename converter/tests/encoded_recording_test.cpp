// Recordings made with the codec library's own MPEG-4 encoder (`dvrtool encode`): Remuxor's
// Matroska file decodes whole with FFmpeg's strict error detection, as close to the source as
// the encoder's own reconstruction.
#include <gtest/gtest.h>

#include <cmath>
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
    const auto decoded = RunCommand(std::string(FFMPEG_PROGRAM) + " -nostdin -hide_banner -loglevel warning" +
                                    " -err_detect explode -threads 1 -i " + Quote(mkv.string()) +
                                    " -f rawvideo -pix_fmt yuv420p -y " + Quote(yuv.string()));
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

}  // namespace
}  // namespace dvr::converter

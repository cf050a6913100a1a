// dvrtool info reads what dvrtool make writes, for every kind, with the promised exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/temp_dir.h"
#include <sys/wait.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recording/dvr_file_reader.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/fixtures/synthetic_media.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit = -1;
  std::vector<std::string> lines;  // stdout
};

ToolRun Dvrtool(const std::string& args) {
  ToolRun r;
  std::string cmd = std::string(DVRTOOL_PATH) + " " + args + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::string out;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

// The number after "key": in one JSON line of dvrtool info; nothing when the key is missing.
std::optional<long long> Number(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const std::size_t at = line.find(tag);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoll(line.c_str() + at + tag.size(), nullptr, 10);
}

class DvrtoolTest : public ::testing::Test {
 protected:
  platform::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(DvrtoolTest, InfoReadsWhatMakeWritesForEveryKind) {
  for (const auto& kind : fixtures::FixtureKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = (dir_ / (kind.name + ".dvr")).string();
    ASSERT_EQ(Dvrtool("make " + kind.name + " '" + path + "'").exit, 0);
    ToolRun info = Dvrtool("info '" + path + "'");
    using fixtures::Damage;
    if (kind.damage == Damage::ShortHead || kind.damage == Damage::ShortIndex) {
      EXPECT_EQ(info.exit, 1);
      EXPECT_TRUE(info.lines.empty());
      continue;
    }
    ASSERT_FALSE(info.lines.empty());
    // The head as the plan made it; duration is the time of the last picture.
    const std::string& head = info.lines.front();
    const auto& plan = kind.plan;
    EXPECT_EQ(Number(head, "width"), plan.width);
    EXPECT_EQ(Number(head, "height"), plan.height);
    EXPECT_EQ(Number(head, "tag"), plan.tag);
    EXPECT_EQ(Number(head, "duration"), (plan.frames - 1) * plan.frameIntervalMs);
    EXPECT_EQ(Number(head, "stream_id"), plan.streamId);
    EXPECT_EQ(Number(head, "finalised"), 1);
    int index = 0, video = 0, audio = 0, errors = 0;
    long long lastTime = -1;
    for (const auto& l : info.lines) {
      EXPECT_TRUE(l.front() == '{' && l.back() == '}') << l;
      index += l.rfind("{\"index_offset\":", 0) == 0;
      errors += l.rfind("{\"error\":", 0) == 0;
      if (l.rfind("{\"offset\":", 0) != 0) continue;
      const auto type = Number(l, "type");
      audio += type == RECORD_AUDIO;
      video += type == RECORD_VIDEO || type == RECORD_SUB_VIDEO;
      if (auto time = Number(l, "time")) lastTime = *time;
    }
    const bool damagedRecord = kind.damage == Damage::TruncatedRecord || kind.damage == Damage::AbsurdLength;
    EXPECT_EQ(info.exit, damagedRecord ? 2 : 0);
    EXPECT_EQ(errors, damagedRecord ? 1 : 0);
    if (damagedRecord) {
      EXPECT_EQ(info.lines.back().rfind("{\"error\":", 0), 0u);
    }
    EXPECT_EQ(index > 0, kind.damage != Damage::ZeroIndex);
    if (!damagedRecord) {
      EXPECT_EQ(video, plan.frames + (plan.mainStream ? plan.mainFrames : 0));
      EXPECT_EQ(audio, plan.audioEvery ? plan.frames / plan.audioEvery * 6 : 0);
      EXPECT_EQ(lastTime, (plan.frames - 1) * plan.frameIntervalMs);
    }
  }
}

// --frames sets the picture count of every stream of a kind, the main stream of a two-stream
// recording too.
TEST_F(DvrtoolTest, FramesCountsEveryStream) {
  const fs::path path = dir_ / "dual.dvr";
  ASSERT_EQ(Dvrtool("make v2-h264-dual '" + path.string() + "' --frames 5").exit, 0);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(path), DvrError::None);
  int sub = 0;
  int main = 0;
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  while (reader.ReadRecord(rec, payload) == DvrError::None) {
    if (rec.header.type() == RECORD_SUB_VIDEO) ++sub;
    if (rec.header.type() == RECORD_VIDEO) ++main;
  }
  EXPECT_EQ(sub, 5);
  EXPECT_EQ(main, 5);
}

TEST_F(DvrtoolTest, UsageErrors) {
  EXPECT_EQ(Dvrtool("").exit, 2);
  EXPECT_EQ(Dvrtool("frobnicate").exit, 2);
  EXPECT_EQ(Dvrtool("info").exit, 2);
  EXPECT_EQ(Dvrtool("info '" + (dir_ / "missing.dvr").string() + "'").exit, 1);
  EXPECT_EQ(Dvrtool("make no-such-kind x.dvr").exit, 2);
  EXPECT_EQ(Dvrtool("make v2-h264 x.dvr --frames 0").exit, 2);
  ToolRun list = Dvrtool("make --list");
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.lines.size(), fixtures::FixtureKinds().size());
}

// A FIFO named like a recording is refused at once by every command that reads a recording (a
// `timeout` ends a run that would wait for a writer: exit 124).
TEST_F(DvrtoolTest, AFifoIsRefusedWithoutWaiting) {
  const fs::path fifo = dir_ / "x.dvr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path out = dir_ / "out.raw";
  for (const std::string args : {"info", "decode", "audio"}) {
    const std::string line = "timeout 30 " + std::string(DVRTOOL_PATH) + " " + args + " '" + fifo.string() + "'" +
                             (args == "info" ? "" : " '" + out.string() + "'") + " 2>/dev/null >/dev/null";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 1) << args;
    EXPECT_FALSE(fs::exists(out)) << args;
  }
}

TEST_F(DvrtoolTest, StreamOutputHasNoIndex) {
  const std::string path = (dir_ / "live.bin").string();
  ASSERT_EQ(Dvrtool("make v2-h264 '" + path + "' --frames 2 --stream live").exit, 0);
  // Head, then two video records: far smaller than a file's head and index.
  EXPECT_LT(fs::file_size(path), 128028u);
  EXPECT_GT(fs::file_size(path), 28u + 2 * 16u);
}

}  // namespace
}  // namespace dvr

namespace dvr {
namespace {

TEST_F(DvrtoolTest, EncodeWritesASingleStreamRecordingWithKeyIndex) {
  // Arguments outside what a single-stream recording or the encoder takes.
  for (const char* bad : {"--tag 4321", "--size 101x100", "--size 100x99", "--size 0x64", "--size 1920x1088",
                          "--size 2000x1080", "--q 0", "--q 32", "--frames 0", "--input", "--bogus"})
    EXPECT_EQ(Dvrtool("encode '" + (dir_ / "x.dvr").string() + "' " + bad).exit, 2) << bad;
  EXPECT_EQ(Dvrtool("encode '" + (dir_ / "x.dvr").string() + "' --input '" + (dir_ / "none.yuv").string() + "'").exit,
            1);

  // A raw I420 file of two and a half 64x48 pictures gives two pictures.
  const fs::path yuv = dir_ / "in.yuv";
  {
    std::ofstream f(yuv, std::ios::binary);
    const std::vector<char> bytes(64 * 48 * 3 / 2 * 5 / 2, 90);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  const fs::path out = dir_ / "enc.dvr";
  ToolRun run = Dvrtool("encode '" + out.string() + "' --size 64x48 --frames 10 --input '" + yuv.string() + "'");
  ASSERT_EQ(run.exit, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], "pictures=2");  // the PSNR only when asked for
  run = Dvrtool("encode '" + out.string() + "' --size 64x48 --frames 10 --psnr --input '" + yuv.string() + "'");
  ASSERT_EQ(run.exit, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  ASSERT_EQ(run.lines[0].rfind("pictures=2 psnr=", 0), 0u) << run.lines[0];
  EXPECT_GT(std::stod(run.lines[0].substr(16)), 40.0);  // a flat grey picture comes back almost exactly

  // The synthetic pattern: 140 pictures cross the encoder's key interval of 132.
  run = Dvrtool("encode '" + out.string() + "' --size 96x64 --frames 140 --q 5 --tag 7");
  ASSERT_EQ(run.exit, 0);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(out), DvrError::None);
  EXPECT_EQ(reader.header().tag, 7u);
  EXPECT_EQ(reader.header().width, 96u);
  EXPECT_EQ(reader.header().height, 64u);
  EXPECT_FALSE(reader.isV2());
  EXPECT_EQ(reader.index().UsedCount(), 2u);
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  std::vector<int> keys;
  for (int i = 0; reader.ReadRecord(rec, payload) == DvrError::None; ++i) {
    EXPECT_EQ(rec.header.headerSize(), 12u);
    EXPECT_EQ(rec.header.time, uint32_t(i * 40));
    if (rec.header.isKey()) {
      keys.push_back(i);
      // Key pictures start with the stream headers.
      ASSERT_GE(payload.size(), 4u);
      EXPECT_EQ(payload[3], 0xB0);
    }
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 132}));
}

// The luma PSNR of YUY2 frames against I420 pictures of the same size, over `count` pictures.
double LumaPsnr(const std::vector<char>& yuy2, const std::vector<fixtures::I420Picture>& pictures) {
  double sse = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& p = pictures[i];
    const std::size_t frame = 2 * std::size_t(p.width) * p.height;
    if (yuy2.size() < frame * (i + 1)) return 0;
    for (std::size_t k = 0; k < p.y.size(); ++k, ++n) {
      const double d = double(std::uint8_t(yuy2[frame * i + 2 * k])) - double(p.y[k]);
      sse += d * d;
    }
  }
  return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sse);
}

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The PSNR of YUY2 frames against I420 pictures, luma and chroma (from the even rows: both rows of
// a pair carry the same chroma bytes), over all the pictures.
double Psnr(const std::vector<char>& yuy2, const std::vector<fixtures::I420Picture>& pictures) {
  double sse = 0, n = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& p = pictures[i];
    const std::size_t frame = 2 * std::size_t(p.width) * p.height;
    if (yuy2.size() < frame * (i + 1)) return 0;
    const auto at = [&](int row, int byte) { return double(std::uint8_t(yuy2[frame * i + 2 * p.width * row + byte])); };
    for (int r = 0; r < p.height; ++r)
      for (int x = 0; x < p.width; ++x) {
        const double d = at(r, 2 * x) - p.y[std::size_t(r) * p.width + x];
        sse += d * d;
        if (r % 2 || x % 2) continue;
        const std::size_t c = std::size_t(r / 2) * (p.width / 2) + x / 2;
        const double du = at(r, 2 * x + 1) - p.u[c], dv = at(r, 2 * x + 3) - p.v[c];
        sse += du * du + dv * dv;
      }
    n += 1.5 * p.width * p.height;
  }
  return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * n / sse);
}

// --psnr gives the figure of the pictures as the file players show them, and names their decoder:
// the codec library's for tag 1, XviD's for tag 1234, which at the finest quantisers shows the same
// stream a little worse than the encoder reconstructed it. Each figure is that of `dvrtool decode`'s
// pictures of the file.
TEST_F(DvrtoolTest, EncodePsnrIsThatOfThePicturesThePlayersShow) {
  const int w = 176, h = 144, count = 6;
  std::vector<fixtures::I420Picture> sources;
  for (int i = 0; i < count; ++i) sources.push_back(fixtures::SyntheticPicture(w, h, i));
  double figures[2] = {};
  for (const auto& [tag, decoder] : {std::pair{1, "codeclib"}, std::pair{1234, "xvid"}}) {
    SCOPED_TRACE(tag);
    const fs::path out = dir_ / "enc.dvr", yuy2 = dir_ / "enc.yuy2";
    const ToolRun run = Dvrtool("encode '" + out.string() + "' --size 176x144 --q 1 --frames " + std::to_string(count) +
                                " --tag " + std::to_string(tag) + " --psnr");
    ASSERT_EQ(run.exit, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    double printed = 0;
    char shownBy[16] = {};
    ASSERT_EQ(std::sscanf(run.lines[0].c_str(), "pictures=6 psnr=%lf decoder=%15s", &printed, shownBy), 2)
        << run.lines[0];
    EXPECT_STREQ(shownBy, decoder);
    const ToolRun decoded = Dvrtool("decode '" + out.string() + "' '" + yuy2.string() + "'");
    ASSERT_EQ(decoded.exit, 0);
    EXPECT_NE(decoded.lines[0].find(std::string("\"decoder\":\"") + decoder + "\""), std::string::npos);
    EXPECT_NEAR(printed, Psnr(ReadAll(yuy2), sources), 0.001);
    figures[tag == 1234] = printed;
  }
  EXPECT_GT(figures[0] - figures[1], 0.05) << "XviD shows the stream as the encoder reconstructed it";
}

// Every size the encoder writes is one the decoders take and show whole (1920 x 1080 and sizes
// that are not whole macroblocks included), at quantisers whose DC step is above 8.
TEST_F(DvrtoolTest, EncodedSizesDecodeWhole) {
  struct Case {
    int width, height, q, frames;
  };
  for (const Case c : {Case{176, 120, 8, 3}, Case{350, 286, 15, 3}, Case{1920, 1080, 8, 1}}) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    const fs::path out = dir_ / "enc.dvr", yuy2 = dir_ / "enc.yuy2";
    ASSERT_EQ(Dvrtool("encode '" + out.string() + "' --size " + size + " --q " + std::to_string(c.q) + " --frames " +
                      std::to_string(c.frames))
                  .exit,
              0);
    const ToolRun decoded = Dvrtool("decode '" + out.string() + "' '" + yuy2.string() + "'");
    ASSERT_EQ(decoded.exit, 0);
    ASSERT_EQ(decoded.lines.size(), 1u);
    EXPECT_NE(decoded.lines[0].find("\"decoder\":\"codeclib\""), std::string::npos) << decoded.lines[0];
    EXPECT_EQ(Number(decoded.lines[0], "frames"), c.frames);
    std::vector<fixtures::I420Picture> sources;
    for (int i = 0; i < c.frames; ++i) sources.push_back(fixtures::SyntheticPicture(c.width, c.height, i));
    const std::vector<char> frames = ReadAll(yuy2);
    EXPECT_EQ(frames.size(), 2 * std::size_t(c.width) * c.height * c.frames);
    EXPECT_GT(LumaPsnr(frames, sources), 30.0);
  }
}

// A picture larger than the 65,535 bytes a 12-byte record header can give (noise at quantiser 1):
// without --tag the recording takes the 16-byte record headers of tag 1234 and plays whole through
// the XviD decoder; with a tag of the 12-byte layout it is refused and no file is written.
TEST_F(DvrtoolTest, PicturesLargerThanAShortRecordTakeTheLongRecordLayout) {
  const int w = 352, h = 288, count = 3;
  std::vector<fixtures::I420Picture> sources(count);
  const fs::path yuv = dir_ / "noise.yuv";
  {
    std::ofstream f(yuv, std::ios::binary);
    std::uint32_t seed = 17;
    for (auto& p : sources) {
      p.width = w;
      p.height = h;
      for (auto* plane : {&p.y, &p.u, &p.v}) {
        plane->resize(plane == &p.y ? std::size_t(w) * h : std::size_t(w) * h / 4);
        for (auto& b : *plane) b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        f.write(reinterpret_cast<const char*>(plane->data()), std::streamsize(plane->size()));
      }
    }
  }
  const fs::path refused = dir_ / "refused.dvr";
  EXPECT_EQ(Dvrtool("encode '" + refused.string() + "' --size 352x288 --q 1 --tag 7 --input '" + yuv.string() + "'")
                .exit,
            1);
  EXPECT_FALSE(fs::exists(refused));

  const fs::path out = dir_ / "large.dvr", yuy2 = dir_ / "large.yuy2";
  ASSERT_EQ(Dvrtool("encode '" + out.string() + "' --size 352x288 --q 1 --input '" + yuv.string() + "'").exit, 0);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(out), DvrError::None);
  EXPECT_EQ(reader.header().tag, 1234u);
  EXPECT_TRUE(reader.isV2());
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  std::size_t largest = 0;
  int records = 0;
  for (; reader.ReadRecord(rec, payload) == DvrError::None; ++records) {
    EXPECT_EQ(rec.header.headerSize(), 16u);
    EXPECT_EQ(rec.header.type(), RECORD_VIDEO);
    EXPECT_EQ(rec.header.isKey(), records == 0);
    largest = std::max(largest, payload.size());
  }
  EXPECT_EQ(records, count);
  EXPECT_GT(largest, 0xFFFFu);
  const ToolRun decoded = Dvrtool("decode '" + out.string() + "' '" + yuy2.string() + "'");
  ASSERT_EQ(decoded.exit, 0);
  ASSERT_EQ(decoded.lines.size(), 1u);
  EXPECT_NE(decoded.lines[0].find("\"decoder\":\"xvid\""), std::string::npos) << decoded.lines[0];
  EXPECT_EQ(Number(decoded.lines[0], "frames"), count);
  EXPECT_GT(LumaPsnr(ReadAll(yuy2), sources), 40.0);
}

}  // namespace
}  // namespace dvr

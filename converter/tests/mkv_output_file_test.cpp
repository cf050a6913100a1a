// The converter's output file: a stream of many megabytes goes out in background chunks (direct
// writes where the file system takes them), bytes patched behind the stream land where they were
// written, and a write error of a background chunk fails the conversion and leaves no file.
#include "converter/mkv_output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "converter/chunk_writer.h"
#include "converter/tests/test_support.h"
#include "recording/dvr_format.h"

namespace dvr::converter {
namespace {

using testing::MakeRecords;
using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;

// In one read: the tests' own code is unoptimised in the sanitizer builds, and 30 MB through a
// character iterator is seconds there.
std::vector<std::uint8_t> Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(std::size_t(in.gcount()));
  return bytes;
}

TEST(MkvOutputFile, ChunkedStreamAndLatePatchesLandWhereTheyWereWritten) {
  ScratchFolder folder;
  const std::string path = (folder / "out.mkv").string();
  MkvOutputFile file(path);
  ASSERT_EQ(file.Create(), "");

  std::vector<std::uint8_t> expected;
  // Writes of every size, small ones and ones larger than a chunk, until well past a few chunks.
  const std::size_t sizes[] = {1, 7, 4093, 100'000, 5 << 20, 12, 1 << 20};
  std::uint8_t value = 0;
  for (std::size_t i = 0; expected.size() < (std::size_t(30) << 20); ++i) {
    std::vector<std::uint8_t> bytes(sizes[i % std::size(sizes)]);
    // A plain loop over the bytes: 30 MB through iterator calls, unoptimised, takes half a minute
    // under ThreadSanitizer.
    std::uint8_t* out = bytes.data();
    for (std::size_t k = 0, n = bytes.size(); k < n; ++k) out[k] = value++;
    ASSERT_EQ(file.write(bytes.data(), bytes.size()), bytes.size());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  // Patches behind the stream, as the seek head and the Segment size are written at the end: one
  // over bytes long written, one over bytes still waiting in the chunk being filled.
  const auto patch = [&](std::uint64_t at, std::vector<std::uint8_t> bytes) {
    file.setFilePointer(std::int64_t(at));
    ASSERT_EQ(file.write(bytes.data(), bytes.size()), bytes.size());
    std::copy(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(at));
  };
  patch(40, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
  patch(expected.size() - 3, {1, 2});
  // Then on at the end again.
  file.setFilePointer(0, libebml::seek_end);
  const std::uint8_t tail[] = {9, 8, 7};
  file.write(tail, sizeof tail);
  expected.insert(expected.end(), std::begin(tail), std::end(tail));
  EXPECT_EQ(file.getFilePointer(), expected.size());

  ASSERT_EQ(file.Commit(), "");
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"out.mkv"}));
  const std::vector<std::uint8_t> written = Slurp(path);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

TEST(MkvOutputFile, WriteErrorOfALongConversionLeavesNoFile) {
  ScratchFolder folder;
  // About 24 MB of pictures against a file-size limit of 10 MB: the failing write is one of the
  // chunks written in the background.
  std::vector<testing::TestRecord> records = MakeRecords(120, 5, 0);
  for (auto& r : records) r.payload.resize(200'000, 3);
  testing::WriteRecording(folder / "cam.dvr", FORMAT_TAG_V2, 704, 576, 4760, records);
  const auto result = RunCommand("ulimit -f 10240; trap '' XFSZ; " + Quote(REMUXOR_PROGRAM) + " " +
                                 Quote((folder / "cam.dvr").string()));
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_EQ(result.output.rfind("Warining: Convert MKV Fail!\n", 0), 0u) << result.output;
  EXPECT_NE(result.output.find("cannot write"), std::string::npos) << result.output;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"cam.dvr"}));
}

TEST(MkvOutputFile, ReplacedFileIsFreedOnlyWhenItsHolderLetsGo) {
  ScratchFolder folder;
  const std::filesystem::path path = folder / "out.mkv";
  std::ofstream(path) << "older file";
  for (const bool older_exists : {true, false}) {
    if (!older_exists) std::filesystem::remove(path);
    MkvOutputFile file(path.string());
    ASSERT_EQ(file.Create(), "");
    const std::uint8_t bytes[] = {1, 2, 3};
    file.write(bytes, sizeof bytes);
    ASSERT_EQ(file.Commit(), "");
    EXPECT_EQ(Slurp(path), std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
    // The older file is gone from the folder but still held, until the descriptor is closed.
    platform::UniqueFd replaced = file.TakeReplaced();
    EXPECT_EQ(bool(replaced), older_exists);
    EXPECT_EQ(testing::HeldAfterRemoval(path, ::getpid()), older_exists);
    replaced.reset();
    EXPECT_FALSE(testing::HeldAfterRemoval(path, ::getpid()));
  }
}

TEST(MkvOutputFile, ALiveRunsTemporaryFileIsLockedAgainstOtherRunsCleaningUp) {
  // On a folder other machines write to, a live run's process id may name no process here: its
  // file is known to be live by the lock it holds. The file of a live output file, under the name a
  // dead process would give it, survives another run of the same output.
  ScratchFolder folder;
  const std::string path = (folder / "out.mkv").string();
  MkvOutputFile live(path);
  ASSERT_EQ(live.Create(), "");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const auto foreign = folder / (".out.mkv." + std::to_string(child) + "-0.part");
  std::filesystem::rename(live.temporary_path(), foreign);
  MkvOutputFile other(path);
  ASSERT_EQ(other.Create(), "");
  EXPECT_TRUE(std::filesystem::exists(foreign));
}

TEST(ChunkWriter, FailedWriteReachesTheCaller) {
  // A descriptor that cannot be written: the background write fails, and the caller hears of it at
  // its next hand-over or when it waits for the chunks.
  ScratchFolder folder;
  std::ofstream(folder / "f") << "x";
  const platform::UniqueFd read_only(::open((folder / "f").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(read_only);
  ChunkWriter writer(-1, read_only.get(), "f", ChunkWriter::kAlignment, 2);
  EXPECT_THROW(
      {
        for (std::uint64_t i = 0; i < 4; ++i) writer.Submit(i * ChunkWriter::kAlignment);
        writer.Drain();
      },
      std::runtime_error);
}

}  // namespace
}  // namespace dvr::converter

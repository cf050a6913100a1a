// dvrtool decode FILE OUT [--frames N]: the pictures of a recording's video records as raw YUY2
// frames (2 x width x height bytes each), decoded with the decoder the file players choose for the
// file (its first picture's kind, else its tag and size). One frame per picture shown: after each
// video record once a first picture has come out, then every picture the decoder still held back
// at the end of the file, in display order.
// A decoder type this build does not have is reported (exit 3), never imitated. Exit 1: not a recording, a refused picture size or
// an output error; exit 2: a damaged record ended decoding (the frames before it are written);
// exit 4: no picture decoded (the output is removed). What the decoder refused (a stream tool, a
// picture size, a stream without its headers) is named once on stderr: in the exit-4 line, or in a
// line of its own when other pictures were decoded.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "decoding/probe/file_decoder_choice.h"
#include "decoding/video_decoder.h"
#include "decoding/volheader/picture_size.h"
#include "recording/dvr_file_reader.h"
#include "tools/dvrtool/dvrtool_command.h"

namespace dvr::dvrtool {

int RunDecode(int argc, char** argv) {
  long maxFrames = -1;
  if (argc == 5 && std::string(argv[3]) == "--frames") {
    char* end = nullptr;
    maxFrames = std::strtol(argv[4], &end, 10);
    if (!end || *end != '\0' || maxFrames < 0) argc = 0;
  }
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: dvrtool decode FILE OUT [--frames N]\n");
    return 2;
  }
  const char* path = argv[1];
  DvrFileReader reader;
  if (!OpenRecording(reader, path)) return 1;
  const DvrFileHeader& head = reader.header();
  const int width = static_cast<int>(head.width);
  const int height = static_cast<int>(head.height);
  if (!IsAcceptablePictureSize(head.width, head.height)) {
    std::fprintf(stderr, "dvrtool: %s: picture size %ux%u is not one the decoders take\n", path, head.width,
                 head.height);
    return 1;
  }
  const VideoCodec choice = ChooseFileDecoder(reader);
  std::unique_ptr<VideoDecoder> decoder = OpenVideoDecoder(choice, width, height);
  if (!decoder) {
    if (choice == VideoCodec::kH264) {
      std::fprintf(stderr, "dvrtool: %s: the H.264 decoder does not open\n", path);
      return 1;
    }
    std::fprintf(stderr, "dvrtool: %s: the %s decoder the file needs is not part of this build\n", path,
                 VideoCodecName(choice));
    return 3;
  }

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "dvrtool: %s: cannot create\n", argv[2]);
    return 1;
  }
  std::vector<std::uint8_t> frame(2 * static_cast<std::size_t>(width) * height, 0);
  std::vector<std::uint8_t> payload;
  long written = 0;
  bool shown = false;  // a first picture has come out
  Refusal refused = Refusal::kNone;  // the first thing the decoder refused, named once
  long videoRecords = 0;
  auto emit = [&] {
    if (maxFrames >= 0 && written >= maxFrames) return;
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    if (out) ++written;
  };
  int status = 0;
  DvrRecordRead rec;
  while (maxFrames < 0 || written < maxFrames) {
    const std::uint64_t at = reader.position();
    DvrError e = reader.ReadRecordHeader(rec);
    if (e == DvrError::EndOfRecords) break;
    if (e == DvrError::None) e = rec.header.isAudio() ? reader.SkipPayload(rec.header) : reader.ReadPayload(rec.header, payload);
    if (e != DvrError::None) {
      std::fprintf(stderr, "dvrtool: %s: record at offset %llu: %s\n", path, static_cast<unsigned long long>(at),
                   DvrErrorText(e));
      status = 2;
      break;
    }
    const DvrRecordType type = rec.header.type();
    if (type != RECORD_VIDEO && type != RECORD_SUB_VIDEO) continue;
    ++videoRecords;
    // Once a first picture has come out, every video record shows the latest one. A picture the
    // decoder refuses (an H.264 profile no frame holds) is never one: such a file decodes nothing.
    const DecodeResult decoded = decoder->Decode(payload, frame.data());
    shown |= decoded.picture;
    if (refused == Refusal::kNone) refused = decoded.refused;
    if (shown) emit();
  }
  // The pictures the decoder still holds back (the H.264 cutter's last frame, pictures kept to put
  // B-pictures in order) are pictures of records read whole: they are written too, in display
  // order, also when a damaged record ended reading.
  while (decoder->Drain(frame.data()).picture) emit();
  out.close();
  if (!out) {
    std::fprintf(stderr, "dvrtool: %s: write failed\n", argv[2]);
    return 1;
  }
  if (written == 0 && status == 0 && maxFrames != 0) {
    // Nothing the user could play: the empty output goes, and the run fails.
    std::error_code ignored;
    std::filesystem::remove(argv[2], ignored);
    std::fprintf(stderr, "dvrtool: %s: no picture decoded from %ld video records with the %s decoder%s%s\n", path,
                 videoRecords, VideoCodecName(choice), refused == Refusal::kNone ? "" : ": refused for ",
                 RefusalText(refused));
    return 4;
  }
  if (refused != Refusal::kNone) {
    std::fprintf(stderr, "dvrtool: %s: %s: the picture before each is written again in its place\n", path,
                 RefusedPicturesText(refused).c_str());
  }
  std::printf("{\"decoder\":\"%s\",\"width\":%d,\"height\":%d,\"frames\":%ld}\n", VideoCodecName(choice), width, height,
              written);
  return status;
}

}  // namespace dvr::dvrtool

#include "decoding/probe/file_decoder_choice.h"

#include "decoding/probe/h264_parameter_sets.h"

namespace dvr {
namespace {

// An MPEG-4 Part 2 picture carries a VOP start code (00 00 01 B6).
bool HasMpeg4PictureStartCode(std::span<const std::uint8_t> p) {
  for (std::size_t i = 0; i + 3 < p.size(); ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) return true;
  return false;
}

}  // namespace

const char* FileDecoderName(FileDecoder d) {
  switch (d) {
    case FileDecoder::H264: return "h264";
    case FileDecoder::Xvid: return "xvid";
    case FileDecoder::CodecLib: return "codeclib";
    case FileDecoder::Compact: return "compact";
  }
  return "?";
}

FileDecoder ChooseBySize(const DvrFileHeader& h) {
  if (h.tag == FORMAT_TAG_V2) return h.width == 1920 || h.height == 192 ? FileDecoder::H264 : FileDecoder::Xvid;
  if (h.tag == FORMAT_TAG_COMPACT) return FileDecoder::Compact;
  return h.width == 1920 ? FileDecoder::H264 : FileDecoder::CodecLib;
}

FileDecoder ChooseFileDecoder(const DvrFileHeader& head, std::span<const std::uint8_t> firstPicture) {
  if (head.tag == FORMAT_TAG_COMPACT) return FileDecoder::Compact;
  if (LooksLikeH264Picture(firstPicture)) return FileDecoder::H264;
  if (HasMpeg4PictureStartCode(firstPicture))
    return head.tag == FORMAT_TAG_V2 ? FileDecoder::Xvid : FileDecoder::CodecLib;
  return ChooseBySize(head);
}

std::optional<std::vector<std::uint8_t>> ReadFirstVideoPicture(DvrFileReader& reader, int maxRecords) {
  const std::uint64_t was = reader.position();
  reader.SetPosition(reader.firstRecordOffset());
  std::optional<std::vector<std::uint8_t>> found;
  DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  for (int i = 0; i < maxRecords; ++i) {
    if (reader.ReadRecordHeader(rec) != DvrError::None) break;
    const DvrRecordType type = rec.header.type();
    if (type == RECORD_VIDEO || type == RECORD_SUB_VIDEO) {
      if (reader.ReadPayload(rec.header, payload) == DvrError::None) found = std::move(payload);
      break;
    }
    if (reader.SkipPayload(rec.header) != DvrError::None) break;
  }
  reader.SetPosition(was);
  return found;
}

FileDecoder ChooseFileDecoder(DvrFileReader& reader) {
  const auto picture = ReadFirstVideoPicture(reader);
  return ChooseFileDecoder(reader.header(),
                           picture ? std::span<const std::uint8_t>(*picture) : std::span<const std::uint8_t>());
}

}  // namespace dvr

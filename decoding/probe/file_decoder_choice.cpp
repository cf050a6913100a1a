/*
 * Picks the decoder for a recording file: a compact tag decides alone, then the first video
 * payload's own content (H.264 NAL units, then an MPEG-4 VOP start code), and only when neither
 * shows does the head's size rule decide. ReadFirstVideoPicture starts from the first record and
 * puts the reader back where it was, so ChooseFileDecoder(reader) leaves the reader's position
 * unchanged.
 */
#include "decoding/probe/file_decoder_choice.h"

#include "decoding/probe/h264_parameter_sets.h"
#include "decoding/volheader/start_codes.h"

namespace dvr {
namespace {

// An MPEG-4 Part 2 picture carries a VOP start code (00 00 01 B6).
bool HasMpeg4PictureStartCode(std::span<const std::uint8_t> p) {
  // The bound keeps the id byte p[at + 3] inside the payload; searching again from at + 3 keeps
  // the same code from being found twice.
  for (std::size_t at = NextStartCode(p, 0); at + 3 < p.size(); at = NextStartCode(p, at + 3))
    if (p[at + 3] == 0xB6) return true;
  return false;
}

}  // namespace

VideoCodec ChooseBySize(const DvrFileHeader& h) {
  if (h.tag == FORMAT_TAG_V2) return h.width == 1920 || h.height == 192 ? VideoCodec::kH264 : VideoCodec::kXvid;
  if (h.tag == FORMAT_TAG_COMPACT) return VideoCodec::kCompact;
  return h.width == 1920 ? VideoCodec::kH264 : VideoCodec::kCodecLib;
}

VideoCodec ChooseFileDecoder(const DvrFileHeader& head, std::span<const std::uint8_t> firstPicture) {
  if (head.tag == FORMAT_TAG_COMPACT) return VideoCodec::kCompact;
  // H.264 is tested first: LooksLikeH264Picture rejects any payload with a VOP start code, so an
  // MPEG-4 picture falls through to the next test.
  if (LooksLikeH264Picture(firstPicture)) return VideoCodec::kH264;
  if (HasMpeg4PictureStartCode(firstPicture))
    return head.tag == FORMAT_TAG_V2 ? VideoCodec::kXvid : VideoCodec::kCodecLib;
  return ChooseBySize(head);
}

std::optional<std::vector<std::uint8_t>> ReadFirstVideoPicture(DvrFileReader& reader, int maxRecords) {
  const std::uint64_t was = reader.position();
  reader.SetPosition(reader.firstRecordOffset());
  std::optional<std::vector<std::uint8_t>> found;
  DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  // Only the first video record counts; a failed payload read still ends the search, leaving
  // nothing.
  for (int i = 0; i < maxRecords; ++i) {
    if (reader.ReadRecordHeader(rec) != DvrError::None) break;
    const DvrRecordType type = rec.header.type();
    if (type == RECORD_VIDEO || type == RECORD_SUB_VIDEO) {
      if (reader.ReadPayload(rec.header, payload) == DvrError::None) found = std::move(payload);
      break;
    }
    if (reader.SkipPayload(rec.header) != DvrError::None) break;
  }
  // Reached on every path out of the loop, so a failed read also restores the position.
  reader.SetPosition(was);
  return found;
}

VideoCodec ChooseFileDecoder(DvrFileReader& reader) {
  const auto picture = ReadFirstVideoPicture(reader);
  // An empty span (no video record found) sends the choice to ChooseBySize.
  return ChooseFileDecoder(reader.header(),
                           picture ? std::span<const std::uint8_t>(*picture) : std::span<const std::uint8_t>());
}

}  // namespace dvr

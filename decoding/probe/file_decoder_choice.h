// Which decoder plays a recording file. The head's format tag and picture size decide by
// default, but a recording whose pictures show what they are is decoded by what they are: the
// viewer records an H.264 two-stream channel's sub stream at 352 x 288 under tag 1234, and the
// size rule alone would give those pictures to XviD, which shows nothing. Every program that
// plays or decodes files (the viewer's local player, the local player, dvrtool) chooses here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/video_codec.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_format.h"

namespace dvr {

// The size rule of the file players: tag 1234 H.264 for width 1920 or height 192, else XviD; tag
// 4321 the compact decoder; any other tag H.264 for width 1920, else the codec library.
VideoCodec ChooseBySize(const DvrFileHeader& head);

// The choice for a file whose first video picture is `firstPicture` (empty when the file has
// none): compact files always take the compact decoder; an H.264 picture takes H.264; a picture
// with an MPEG-4 picture start code takes the tag's MPEG-4 decoder; anything else the size rule.
VideoCodec ChooseFileDecoder(const DvrFileHeader& head, std::span<const std::uint8_t> firstPicture);

// The payload of the first video record (main or sub stream) among the first `maxRecords`
// records; the reader's position is left where it was. Nothing when there is none or a damaged
// record comes first.
std::optional<std::vector<std::uint8_t>> ReadFirstVideoPicture(DvrFileReader& reader, int maxRecords = 64);

// ReadFirstVideoPicture + ChooseFileDecoder on an open reader.
VideoCodec ChooseFileDecoder(DvrFileReader& reader);

}  // namespace dvr

#include "decoding/probe/h264_sps_size.h"

#include <algorithm>
#include <vector>

#include "decoding/mp4codec/mpeg4_bit_reader.h"
#include "decoding/volheader/start_codes.h"

namespace dvr {
namespace {

constexpr std::uint8_t kNalTypeSps = 7;

// The profiles whose sequence parameter sets carry chroma format, bit depths and scaling lists.
bool HasChromaFormat(std::uint32_t profile) {
  for (const std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
    if (profile == p) return true;
  return false;
}

// ue(v); nothing for more than 31 leading zero bits (no value a parameter set holds).
std::optional<std::uint32_t> ReadUe(Mpeg4BitReader& r) {
  int zeros = 0;
  while (r.GetBit() == 0) {
    if (++zeros > 31 || r.BitsLeft() < 0) return std::nullopt;
  }
  if (zeros == 0) return 0;
  return ((1u << zeros) - 1) + r.GetBits(zeros);
}

std::optional<std::int32_t> ReadSe(Mpeg4BitReader& r) {
  const auto code = ReadUe(r);
  if (!code) return std::nullopt;
  return *code & 1 ? static_cast<std::int32_t>((*code >> 1) + 1) : -static_cast<std::int32_t>(*code >> 1);
}

bool SkipScalingList(Mpeg4BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const auto delta = ReadSe(r);
      if (!delta || *delta < -128 || *delta > 127) return false;  // delta_scale is -128..127
      next = (last + *delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

// The fields of a sequence parameter set up to its cropping. `picture` is false when the unit ends
// before the cropping was read; the coded size is good as soon as frame_mbs_only_flag was read.
struct SpsSizes {
  H264CodedSize coded;
  bool picture = false;
  long cropWidth = 0;  // pixels the frame cropping takes off the coded size
  long cropHeight = 0;
};

std::optional<SpsSizes> ReadSpsSizes(std::span<const std::uint8_t> sps) {
  // The payload without its emulation prevention bytes (00 00 03 -> 00 00).
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(sps.size());
  int zeros = 0;
  for (std::size_t i = 1; i < sps.size(); ++i) {
    if (zeros >= 2 && sps[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(sps[i]);
    zeros = sps[i] == 0 ? zeros + 1 : 0;
  }
  Mpeg4BitReader r;
  r.Init(rbsp.data(), static_cast<int>(rbsp.size()));
  const std::uint32_t profile = r.GetBits(8);
  r.Skip(8 + 8);  // constraint flags, level_idc
  bool ok = ReadUe(r).has_value();  // seq_parameter_set_id
  std::uint32_t chromaFormat = 1;   // 4:2:0 unless the profile says otherwise
  bool separateColourPlanes = false;
  if (ok && HasChromaFormat(profile)) {
    const auto chroma = ReadUe(r);
    if (!chroma) return std::nullopt;
    chromaFormat = *chroma;
    if (*chroma == 3) separateColourPlanes = r.GetBit();
    ok = ReadUe(r) && ReadUe(r);  // bit depths
    r.Skip(1);                    // qpprime_y_zero_transform_bypass_flag
    if (ok && r.GetBit()) {       // seq_scaling_matrix_present_flag
      for (int i = 0; ok && i < (*chroma != 3 ? 8 : 12); ++i) {
        if (r.GetBit()) ok = SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  ok = ok && ReadUe(r);  // log2_max_frame_num_minus4
  const auto pocType = ok ? ReadUe(r) : std::nullopt;
  if (!pocType) return std::nullopt;
  if (*pocType == 0) {
    ok = ReadUe(r).has_value();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (*pocType == 1) {
    r.Skip(1);  // delta_pic_order_always_zero_flag
    ok = ReadSe(r) && ReadSe(r);
    const auto cycle = ok ? ReadUe(r) : std::nullopt;
    if (!cycle || *cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; ok && i < *cycle; ++i) ok = ReadSe(r).has_value();
  }
  ok = ok && ReadUe(r);  // max_num_ref_frames
  r.Skip(1);             // gaps_in_frame_num_value_allowed_flag
  const auto widthMbs = ok ? ReadUe(r) : std::nullopt;
  const auto heightUnits = widthMbs ? ReadUe(r) : std::nullopt;
  if (!heightUnits) return std::nullopt;
  const bool frameMbsOnly = r.GetBit();
  if (r.BitsLeft() < 0) return std::nullopt;
  // Capped so that the product cannot overflow; any capped size is far above every limit.
  const long mbColumns = std::min<std::uint32_t>(*widthMbs, 0xFFFF) + 1L;
  const long mapUnitRows = std::min<std::uint32_t>(*heightUnits, 0xFFFF) + 1L;
  SpsSizes sizes;
  sizes.coded = H264CodedSize{16 * mbColumns, 16 * mapUnitRows * (frameMbsOnly ? 1 : 2)};

  if (!frameMbsOnly) r.Skip(1);  // mb_adaptive_frame_field_flag
  r.Skip(1);                     // direct_8x8_inference_flag
  std::uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (r.GetBit()) {
    for (std::uint32_t& c : crop) {
      const auto value = ReadUe(r);
      if (!value) return sizes;
      c = std::min<std::uint32_t>(*value, 0xFFFF);
    }
  }
  if (r.BitsLeft() < 0) return sizes;
  // Cropping counts in chroma samples (luma samples without chroma), lines in frame pairs when
  // fields are coded.
  const bool monochrome = chromaFormat == 0 || separateColourPlanes;
  const long unitX = monochrome || chromaFormat == 3 ? 1 : 2;
  const long unitY = (monochrome || chromaFormat != 1 ? 1 : 2) * (frameMbsOnly ? 1 : 2);
  sizes.picture = true;
  sizes.cropWidth = unitX * (long(crop[0]) + crop[1]);
  sizes.cropHeight = unitY * (long(crop[2]) + crop[3]);
  return sizes;
}

}  // namespace

std::optional<H264CodedSize> ReadH264SpsCodedSize(std::span<const std::uint8_t> sps) {
  const auto sizes = ReadSpsSizes(sps);
  if (!sizes) return std::nullopt;
  return sizes->coded;
}

std::optional<H264CodedSize> ReadH264SpsPictureSize(std::span<const std::uint8_t> sps) {
  const auto sizes = ReadSpsSizes(sps);
  if (!sizes || !sizes->picture) return std::nullopt;
  const long width = sizes->coded.width - sizes->cropWidth;
  const long height = sizes->coded.height - sizes->cropHeight;
  if (width <= 0 || height <= 0) return std::nullopt;
  return H264CodedSize{width, height};
}

bool H264SpsSizesAcceptable(std::span<const std::uint8_t> frame) {
  bool acceptable = true;
  ForEachNal(frame, [&](std::span<const std::uint8_t> nal) {
    if ((nal[0] & 0x1F) != kNalTypeSps) return true;
    const auto coded = ReadH264SpsCodedSize(nal);
    acceptable = coded && coded->width * coded->height <= kMaxH264CodedPixels;
    return acceptable;
  });
  return acceptable;
}

}  // namespace dvr

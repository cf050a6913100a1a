/*
 * Treats the decoder's byte registers as seven address ranges on one window and resolves an
 * address by searching those ranges in turn. Construction writes the start-up standard and sets
 * brightness, contrast, hue and saturation to the middle of the user range. On an SAA7134 it also
 * writes the audio setup table. Each picture control is checked against the user range and mapped
 * into that control's own range before one byte is written.
 */
#include "driver/grabcore/decoder_block.h"

#include "driver/grabcore/video_standard.h"

namespace grabcore {

DecoderBlock::DecoderBlock(UCHAR* window, bool saa7134)
    : video1_(window), video2_(window), status_(window), audio1_(window), audio2_(window), audio3_(window),
      audio4_(window) {
  SetDecoderStandard(kStartupStandard);
  SetBrightness(userRange.middle);
  SetContrast(userRange.middle);
  SetHue(userRange.middle);
  SetSaturation(userRange.middle);
  if (saa7134) InitAudioRegisters();
}

// Ranges are tried in member order and the first that holds the address wins; an address in no
// range gives null.
Register8* DecoderBlock::Find(ULONG address) {
  if (video1_.Holds(address)) return &video1_.At(address);
  if (video2_.Holds(address)) return &video2_.At(address);
  if (status_.Holds(address)) return &status_.At(address);
  if (audio1_.Holds(address)) return &audio1_.At(address);
  if (audio2_.Holds(address)) return &audio2_.At(address);
  if (audio3_.Holds(address)) return &audio3_.At(address);
  if (audio4_.Holds(address)) return &audio4_.At(address);
  return nullptr;
}

void DecoderBlock::SetDecoderStandard(LONG standard) {
  // Each listed register gets its value625 entry when the standard is 3, and its value525 entry
  // for any other number.
  for (const DecoderValue& entry : kDecoderLineSystemValues)
    At(entry.address).Write(standard == 3 ? entry.value625 : entry.value525);
}

void DecoderBlock::ReadDecoderStatus() {
  At(0x11E).Read();
  At(0x11F).Read();
}

void DecoderBlock::InitAudioRegisters() {
  static constexpr struct {
    ULONG address;
    UCHAR value;
  } kAudioSetup[] = {
      {0x173, 0x00}, {0x158, 0x00}, {0x159, 0x40}, {0x15A, 0x00}, {0x15B, 0xB5}, {0x160, 0x00},
      {0x167, 0x00}, {0x168, 0x01}, {0x169, 0x00}, {0x16A, 0x00}, {0x16B, 0x80}, {0x16C, 0x00},
      {0x16D, 0x01}, {0x16E, 0x01}, {0x170, 0x00}, {0x171, 0x00}, {0x172, 0x20},
  };
  for (const auto& entry : kAudioSetup) At(entry.address).Write(entry.value);
}

bool DecoderBlock::SetPictureControl(LONG value, const PictureRange& range, ULONG address) {
  if (value < userRange.minimum || value > userRange.maximum) return false;
  LONG mapped = 0;
  // A nonzero result from the mapping counts as failure and leaves the register untouched. Only
  // the low byte is written, so a mapped -16 goes out as 0xF0.
  if (MapPictureControl(value, userRange, &mapped, range) != 0) return false;
  At(address).Write(static_cast<ULONG>(mapped) & 0xFF);
  return true;
}

bool DecoderBlock::SetBrightness(LONG value) { return SetPictureControl(value, brightnessRange, 0x10A); }
bool DecoderBlock::SetContrast(LONG value) { return SetPictureControl(value, contrastRange, 0x10B); }
bool DecoderBlock::SetSaturation(LONG value) { return SetPictureControl(value, saturationRange, 0x10C); }
bool DecoderBlock::SetHue(LONG value) { return SetPictureControl(value, hueRange, 0x10D); }

}  // namespace grabcore

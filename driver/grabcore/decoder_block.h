#pragma once
// The chip's video decoder and audio registers: the line-system values, the picture controls and
// the audio set-up of an SAA7134.
#include "driver/grabcore/picture_control.h"
#include "driver/grabcore/register_run.h"

namespace grabcore {

class DecoderBlock {
 public:
  // Writes the 625-line decoder values, the picture controls at their middle and, on an SAA7134,
  // the audio set-up.
  DecoderBlock(UCHAR* window, bool saa7134);
  DecoderBlock(const DecoderBlock&) = delete;
  DecoderBlock& operator=(const DecoderBlock&) = delete;

  // Every byte register of the block, by address; null for an address outside it.
  Register8* Find(ULONG address);
  Register8& At(ULONG address) { return *Find(address); }

  // The 625-line column for standard 3, the 525-line column for any other number.
  void SetDecoderStandard(LONG standard);
  void ReadDecoderStatus();
  void InitAudioRegisters();

  // User values 0..10000; a value outside changes nothing. False when nothing was written.
  bool SetBrightness(LONG value);
  bool SetContrast(LONG value);
  bool SetSaturation(LONG value);
  bool SetHue(LONG value);

  PictureRange userRange = kUserRange;
  PictureRange hueRange = kHueRange;
  PictureRange brightnessRange = kBrightnessRange;
  PictureRange contrastRange = kContrastRange;
  PictureRange saturationRange = kSaturationRange;
  LONG standardNumber = 3;

 private:
  bool SetPictureControl(LONG value, const PictureRange& range, ULONG address);

  RegisterRun<Register8, 0x101, 0x111> video1_;
  RegisterRun<Register8, 0x114, 0x119> video2_;
  RegisterRun<Register8, 0x11E, 0x11F> status_;
  RegisterRun<Register8, 0x158, 0x15B> audio1_;
  RegisterRun<Register8, 0x160, 0x160> audio2_;
  RegisterRun<Register8, 0x167, 0x16E> audio3_;
  RegisterRun<Register8, 0x170, 0x176> audio4_;
};

}  // namespace grabcore

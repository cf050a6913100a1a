#pragma once
// The chip's scaler: source timing, the task enables, and for each of its two tasks (A at 0x040,
// B at 0x080) the VBI and video windows, the prescaler and the scale factors that turn the
// line system's full picture into the capture size.
#include "driver/grabcore/register_run.h"
#include "driver/grabcore/video_standard.h"

namespace grabcore {

// The registers of one scaler task; task B's are task A's plus 0x40.
struct ScalerTask {
  explicit ScalerTask(UCHAR* taskWindow);  // window + 0 for task A, window + 0x40 for task B

  Register8 conditions;        // 0x040
  Register8 fieldHandling;     // 0x041
  Register8 dataPath;          // 0x042
  RegisterRun<Register16, 0x044, 0x04E, 2> vbiWindow;  // h start, h stop, v start, v stop, 0, 0
  RegisterRun<Register16, 0x054, 0x05A, 2> videoWindow;  // h start, h stop, v start, v stop
  Register16 outputPixels;     // 0x05C
  Register16 outputLines;      // 0x05E
  RegisterRun<Register8, 0x060, 0x063> prescaler;  // prescale, accumulation, level control, prefilter
  Register8 lumaBrightness;    // 0x064
  Register8 lumaContrast;      // 0x065
  Register8 chromaSaturation;  // 0x066
  Register16 vbiHorizontalScale;  // 0x068
  Register8 vbiPhaseOffset1;   // 0x06A
  Register8 vbiPhaseOffset2;   // 0x06B
  Register16 horizontalIncrement;  // 0x06C
  Register16 verticalRatio;    // 0x070
  Register8 verticalFilterMode;  // 0x072
  Register32 verticalPhaseOffsets;  // 0x074
};

class ScalerBlock {
 public:
  // 625-line record, standard 3, the VBI windows, the tasks stopped and the geometry for the
  // start-up size 352 x 288.
  explicit ScalerBlock(UCHAR* window);
  ScalerBlock(const ScalerBlock&) = delete;
  ScalerBlock& operator=(const ScalerBlock&) = delete;

  // Selects the record for the standard (a number without one keeps the record) and stores the number.
  void SelectStandard(LONG standard);
  void SetScalerWindows();
  // Nothing is written for a zero width or height, which the geometry cannot divide by.
  void SetScalerGeometry(LONG width, LONG height);
  void ReadScalerStatus();
  void RestartScaler();
  void EnableScalerTasks(ULONG fieldHandlingValue);
  // Video tasks off: 0x041 := 0 and 0x004 := 0.
  void StopVideoTasks();

  Register16 sourceTiming;   // 0x000
  Register8 regionEnable;    // 0x004
  BitField regionEnableBit0;
  BitField regionEnableBit1;
  BitField regionEnableBit4;
  BitField regionEnableBit5;
  BitField regionEnableBit7;
  Register8 scalerStatus0;   // 0x006
  Register8 scalerStatus1;   // 0x007
  ScalerTask taskA;
  ScalerTask taskB;
  const VideoStandardRecord* standardRecord = &kVideoStandard625;
  bool interlaced = false;
  LONG standardNumber = kStartupStandard;

 private:
  void WritePrescaler(ScalerTask& task, ULONG prescale);
  void WriteTaskScaling(ScalerTask& task, ULONG increment, ULONG prescale, LONG ratio);
};

}  // namespace grabcore

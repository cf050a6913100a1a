/*
 * Programs the scaler's two tasks from the selected video-standard record. The constructor writes
 * the VBI windows, stops the tasks and sets the start-up geometry. SelectStandard changes only
 * standardRecord and standardNumber, so SetScalerWindows and SetScalerGeometry must run after it
 * for the registers to follow. WriteTaskScaling and WritePrescaler hold what both tasks share,
 * while SetScalerGeometry adds each task's gain, filter mode and output size.
 */
#include "driver/grabcore/scaler_block.h"

namespace grabcore {

namespace {
constexpr ULONG kTaskB = 0x40;
constexpr LONG kFieldLines = 288;  // a capture taller than one field is interlaced
}  // namespace

ScalerTask::ScalerTask(UCHAR* w)
    : conditions(w + 0x040), fieldHandling(w + 0x041), dataPath(w + 0x042), vbiWindow(w), videoWindow(w),
      outputPixels(w + 0x05C), outputLines(w + 0x05E), prescaler(w), lumaBrightness(w + 0x064),
      lumaContrast(w + 0x065), chromaSaturation(w + 0x066), vbiHorizontalScale(w + 0x068),
      vbiPhaseOffset1(w + 0x06A), vbiPhaseOffset2(w + 0x06B), horizontalIncrement(w + 0x06C),
      verticalRatio(w + 0x070), verticalFilterMode(w + 0x072), verticalPhaseOffsets(w + 0x074) {}

ScalerBlock::ScalerBlock(UCHAR* window)
    : sourceTiming(window + 0x000), regionEnable(window + 0x004), regionEnableBit0(&regionEnable, 0, 1),
      regionEnableBit1(&regionEnable, 1, 1), regionEnableBit4(&regionEnable, 4, 1),
      regionEnableBit5(&regionEnable, 5, 1), regionEnableBit7(&regionEnable, 7, 1), scalerStatus0(window + 0x006),
      scalerStatus1(window + 0x007), taskA(window), taskB(window + kTaskB) {
  // The windows come from the default 625-line record, since no standard has been selected yet.
  SetScalerWindows();
  regionEnable.Write(0x00);
  taskA.fieldHandling.Write(0x00);
  regionEnable.Write(0x00);
  // Through the bit field, this reads 0x004 back from the hardware and sets only bit 7.
  regionEnableBit7.Write(1);
  // Height 288 is not above kFieldLines, so the start-up geometry uses one field.
  SetScalerGeometry(352, 288);
}

void ScalerBlock::SelectStandard(LONG standard) {
  // An unknown standard still replaces standardNumber, which decides the horizontal increment in
  // SetScalerGeometry.
  if (const VideoStandardRecord* record = RecordForStandard(standard)) standardRecord = record;
  standardNumber = standard;
}

void ScalerBlock::SetScalerWindows() {
  const VideoStandardRecord& r = *standardRecord;
  for (ScalerTask* task : {&taskA, &taskB}) {
    task->vbiWindow.At(0x044).Write(r[VideoStandardRecord::kHorizontalStart]);
    task->vbiWindow.At(0x046).Write(r[VideoStandardRecord::kHorizontalStop]);
    task->vbiWindow.At(0x048).Write(r[VideoStandardRecord::kVbiVerticalStart]);
    task->vbiWindow.At(0x04A).Write(r[VideoStandardRecord::kVbiVerticalStop]);
    task->vbiWindow.At(0x04C).Write(0);
    task->vbiWindow.At(0x04E).Write(0);
    task->vbiHorizontalScale.Write(0x200);
    task->vbiPhaseOffset1.Write(0);
    task->vbiPhaseOffset2.Write(0);
  }
}

void ScalerBlock::WritePrescaler(ScalerTask& task, ULONG prescale) {
  std::optional<PrescalerRow> row = FindPrescalerRow(prescale);
  if (!row) return;  // beyond the table the prescaler keeps its previous values
  task.prescaler.At(0x060).Write(prescale);
  task.prescaler.At(0x061).Write(row->accumulationLength);
  // The level-control register packs c21 from bit 3 upward, with the DC gain below it.
  task.prescaler.At(0x062).Write(ULONG{row->c21} << 3 | row->dcGain);
  Register8& prefilter = task.prescaler.At(0x063);
  // The high nibble of 0x063 is kept. The prefilter value lands in bits 2-3 and again in bits 0-1,
  // so a prefilter of 2 gives 0x0A.
  prefilter.Write((prefilter.Read() & 0xF0) | ULONG{row->verticalPrefilter} << 2 | row->verticalPrefilter);
}

// The part both tasks share: data path, video window, horizontal and vertical scaling.
void ScalerBlock::WriteTaskScaling(ScalerTask& task, ULONG increment, ULONG prescale, LONG ratio) {
  const VideoStandardRecord& r = *standardRecord;
  task.dataPath.Write(3);
  task.videoWindow.At(0x054).Write(r[VideoStandardRecord::kHorizontalStart]);
  task.videoWindow.At(0x056).Write(r[VideoStandardRecord::kHorizontalStop]);
  task.videoWindow.At(0x058).Write(r[VideoStandardRecord::kVideoVerticalStart]);
  task.videoWindow.At(0x05A).Write(r[VideoStandardRecord::kVideoVerticalStop]);
  task.horizontalIncrement.Write(increment);
  WritePrescaler(task, prescale);
  task.verticalRatio.Write(static_cast<ULONG>(ratio));
}

void ScalerBlock::SetScalerGeometry(LONG width, LONG height) {
  if (width == 0 || height == 0) return;
  const VideoStandardRecord& r = *standardRecord;
  LONG fields = height > kFieldLines ? 2 : 1;
  auto w = static_cast<ULONG>(width);
  // Prescale is the whole number of output widths that fit in the full width. It is raised to 1
  // when the capture is wider than the full picture.
  ULONG prescale = r[VideoStandardRecord::kFullWidth] / w;
  if (prescale == 0) prescale = 1;
  // Only standard 1 computes an increment, in 1/1024 steps. When the full width is exactly
  // prescale times the width, it comes out at 1024; every other standard uses 1024.
  ULONG increment = standardNumber == 1 ? ((r[VideoStandardRecord::kFullWidth] << 10) / prescale) / w : 1024;
  // Ratio is 1024 times the source lines per output line. With 288 lines per field and height 576
  // (two fields), 288 * 2 * 1024 / 576 = 1024, and gain is 0x10000 / 1024 = 64.
  LONG ratio = static_cast<LONG>(r[VideoStandardRecord::kLinesPerField]) * fields * 1024 / height;
  // A ratio of 0 (an absurd height) would divide by zero; no gain then.
  LONG gain = ratio != 0 ? 0x10000 / ratio : 0;

  sourceTiming.Write(r[VideoStandardRecord::kSourceTiming] | 0x2000);
  WriteTaskScaling(taskA, increment, prescale, ratio);
  taskA.verticalFilterMode.Write(1);
  taskA.lumaContrast.Write(static_cast<ULONG>(gain));
  taskA.chromaSaturation.Write(static_cast<ULONG>(gain));
  taskA.lumaBrightness.Write(0x80);
  taskA.outputLines.Write(static_cast<ULONG>(height));
  taskA.outputPixels.Write(w);
  taskA.verticalPhaseOffsets.Write(0);

  WriteTaskScaling(taskB, increment, prescale, ratio);
  ULONG taskBGain = 64;
  // Task B takes the computed gain and filter mode 1 only when the ratio is above 2047. Otherwise
  // it keeps gain 64, the value a ratio of 1024 would give.
  if (ratio > 2047) {
    taskB.verticalFilterMode.Write(1);
    taskBGain = static_cast<ULONG>(gain);
  } else {
    taskB.verticalFilterMode.Write(0);
  }
  taskB.lumaContrast.Write(taskBGain);
  taskB.chromaSaturation.Write(taskBGain);
  taskB.lumaBrightness.Write(0x80);
  taskB.outputLines.Write(static_cast<ULONG>(height));
  taskB.outputPixels.Write(w);
  taskB.verticalPhaseOffsets.Write(0);
}

void ScalerBlock::ReadScalerStatus() {
  // The values are read and discarded.
  scalerStatus0.Read();
  scalerStatus1.Read();
}

void ScalerBlock::RestartScaler() {
  // Bit 7 is raised and lowered while bit 0 stays set.
  regionEnable.Write(0x01);
  regionEnable.Write(0x81);
  regionEnable.Write(0x01);
}

void ScalerBlock::EnableScalerTasks(ULONG fieldHandlingValue) {
  taskA.conditions.Write(interlaced ? 0x1F : 0x1D);
  taskB.conditions.Write(0x0E);
  taskA.fieldHandling.Write(fieldHandlingValue);
  taskB.fieldHandling.Write(fieldHandlingValue);
  regionEnable.Write(0x01);
}

void ScalerBlock::StopVideoTasks() {
  taskA.fieldHandling.Write(0);
  regionEnable.Write(0);
}

}  // namespace grabcore

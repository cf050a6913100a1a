// The recording side of the converter: opening the recording and checking its head before anything
// is sized from it.
#include <algorithm>
#include <string>

#include "converter/mkv_converter.h"
#include "converter/mkv_output_file.h"
#include "decoding/volheader/picture_size.h"

namespace dvr::converter {

MkvConverter::MkvConverter(std::string input_path, std::string output_path)
    : input_path_(std::move(input_path)), output_path_(std::move(output_path)) {}

MkvConverter::~MkvConverter() = default;

bool MkvConverter::OpenInputRecording() {
  CloseInputRecording();
  failure_.clear();
  const DvrError opened = input_.Open(input_path_, AudioPayloadRule::LengthField);
  if (opened != DvrError::None) {
    failure_ = input_path_ + ": " + input_.OpenFailureText(opened);
    return false;
  }
  const DvrFileHeader& head = input_.header();
  // The frame buffer is sized from these, so a head that is no recording's must not choose its size.
  // Any other file renamed .dvr (a picture, a video file, random bytes) is caught here.
  if (!IsAcceptablePictureSize(head.width, head.height)) {
    failure_ = input_path_ + ": not a recording: its head gives a picture size of " + std::to_string(head.width) +
               " x " + std::to_string(head.height) + ", which no recorder writes";
    input_.Close();
    return false;
  }
  width_ = head.width;
  height_ = head.height;
  duration_ = head.duration;
  frame_buffer_size_ = std::uint32_t(Yuy2FrameBytes(int(width_), int(height_)));
  // The records are read front to back through one buffer, where each payload is framed as it
  // lies. Audio records are skipped but still bounded: no real one is longer than a live one. A
  // two-stream recording's main-stream pictures may be as large as the largest picture; each kind
  // of picture is held to its own stream's size as it comes (PictureLimit).
  std::uint32_t longest = std::max<std::uint32_t>(frame_buffer_size_, kLiveAudioBlocks * kDvrAudioBlockSize);
  if (input_.isV2()) longest = std::max<std::uint32_t>(longest, Yuy2FrameBytes(kMaxPictureWidth, kMaxPictureHeight));
  if (const DvrError e = records_.Open(input_path_, input_.isV2(), input_.position(), longest); e != DvrError::None) {
    failure_ = input_path_ + ": " + DvrErrorText(e);
    input_.Close();
    return false;
  }
  return true;
}

void MkvConverter::CloseInputRecording() {
  records_.Close();
  input_.Close();
}

}  // namespace dvr::converter

// The recording side of the converter: opening the recording and checking its head before anything
// is sized from it.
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
    failure_ = input_path_ + ": " + DvrErrorText(opened);
    return false;
  }
  const DvrFileHeader& head = input_.header();
  // The frame buffer is sized from these, so a damaged head must not choose its size.
  if (head.width > std::uint32_t(kMaxPictureWidth) || head.height > std::uint32_t(kMaxPictureHeight) ||
      !IsAcceptablePictureSize(int(head.width), int(head.height))) {
    failure_ = input_path_ + ": the picture size " + std::to_string(head.width) + " x " +
               std::to_string(head.height) + " in the head is not a recorder's picture size (damaged head)";
    input_.Close();
    return false;
  }
  width_ = head.width;
  height_ = head.height;
  duration_ = head.duration;
  frame_buffer_size_ = std::uint32_t(Yuy2FrameBytes(int(width_), int(height_)));
  frame_buffer_.reserve(frame_buffer_size_);
  return true;
}

void MkvConverter::CloseInputRecording() {
  frame_buffer_ = {};
  input_.Close();
}

}  // namespace dvr::converter

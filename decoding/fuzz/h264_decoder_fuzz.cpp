// The H.264 wrapper over a recorded stream of any picture size and any payloads: records cut and
// joined frames, pictures of another size than the head's; each written into a frame of exactly
// the head's size.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "decoding/fuzz/decoder_fuzz_input.h"
#include "decoding/h264_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);  // damaged streams are the point here, not their log lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dvr::fuzz::DecoderFuzzInput input;
  if (!dvr::fuzz::ReadDecoderFuzzInput(data, size, &input)) return 0;
  dvr::H264Decoder decoder(input.width, input.height);
  if (!decoder.Open()) return 0;
  dvr::fuzz::FenceFrame frame(2 * static_cast<std::size_t>(input.width) * input.height);
  for (const auto& record : input.records) {
    decoder.Decode(record, frame.data());
  }
  while (decoder.Drain(frame.data()).picture) {
  }
  return 0;
}

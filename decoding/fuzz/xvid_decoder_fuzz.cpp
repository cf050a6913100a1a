// The XviD wrapper over a recorded stream of any picture size and any payloads (a payload may carry
// its own VOL header of another size): every picture goes into a frame of exactly the head's size
// followed by an inaccessible page, so any byte written past it ends the run.
#include <cstddef>
#include <cstdint>

#include "decoding/fuzz/decoder_fuzz_input.h"
#include "decoding/xvid_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dvr::fuzz::DecoderFuzzInput input;
  if (!dvr::fuzz::ReadDecoderFuzzInput(data, size, &input)) return 0;
  dvr::XvidDecoder decoder(input.width, input.height);
  if (!decoder.Open()) return 0;
  dvr::fuzz::FenceFrame frame(2 * static_cast<std::size_t>(input.width) * input.height);
  for (const auto& record : input.records) {
    decoder.Decode(record, frame.data());
  }
  // The end of the stream, as the readers end it: the pictures held back, one per call.
  for (int i = 0; i < 4 && decoder.Drain(frame.data()).picture; ++i) {
  }
  return 0;
}

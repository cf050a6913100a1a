// The decoder's arithmetic written the plain way, step by step as the Recommendation lays it out
// (linear table searches, one branch per case). The fast decoder must give the same samples and the
// same state as this model for every code stream; the tests compare the two.
#pragma once

#include <cstdint>

#include "decoding/g721/g721.h"

namespace dvr::g721_reference {

std::int32_t DecodeSample(std::int32_t code, std::int32_t outputForm, G721State* state);

}  // namespace dvr::g721_reference

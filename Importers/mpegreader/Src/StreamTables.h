#pragma once

#include <cstdint>

#include "mc_mfimport/MfImport.h"

// The two tables GetInfo describes a stream by: its frame rate as a
// standard rate of the host's, and its pixel aspect from the picture coding.
namespace mpegreader {

struct RateRow {
  std::int32_t scale = 0, duration = 1000;
  std::int32_t code = 0;  // the host's standard-rate code, 0 for none
};

// The rate row of `rate1000`, the decoder's frame rate × 1000 truncated: a
// standard rate within its band, else `rate1000` / 1000.
RateRow RateRowOf(std::int64_t rate1000);

// The pixel aspect (`*n` : `*d`, as the host set it on entry) the decoder's
// picture coding gives a picture `width` coded pixels wide showing `height`
// rows; left as it was where no rule applies.
void ApplyPixelAspect(const mc_mfimport::DecoderRecord& decoder, std::int32_t width, std::int32_t height,
                      std::int32_t* n, std::int32_t* d);

}  // namespace mpegreader

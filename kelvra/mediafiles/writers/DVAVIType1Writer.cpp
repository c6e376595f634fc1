#include "mediafiles/writers/DVAVIType1Writer.h"

#include <cstring>

#include "base/ByteOrder.h"

namespace qd::mediaio {

DVAVIType1Writer::DVAVIType1Writer(const std::u16string& initialFileName, std::uint32_t queuedFrames)
    : DVAVIWriter(initialFileName, queuedFrames, false, "00__", "dvsd", false) {}

DVAVIType1Writer::~DVAVIType1Writer() {
  // Closed here, while the stream format of this class still answers.
  if (IsOpen()) Close();
}

std::uint32_t DVAVIType1Writer::GetStreamFormatData(std::uint8_t* buffer) {
  // Frames too large for one interleaved stream went to a video stream, which
  // is described by a bitmap header.
  if (std::memcmp(chunkId, "00__", 4) != 0) return 0;
  // Audio source, audio control, second audio source, second audio control,
  // video source, video control, two reserved.
  static constexpr std::uint32_t kNtsc[6] = {0xD1C030CF, 0xFFA0CF3F, 0xD1C03FCF,
                                             0xFFA0CF3F, 0xFFC0FFFF, 0xFFFCC83F};
  static constexpr std::uint32_t kPal[6] = {0xD1E030D0, 0xFFA0CF3F, 0xD1E03FD0,
                                            0xFFA0CF3F, 0xFFE0FFFF, 0xFFFDC83F};
  static constexpr std::uint32_t kPalDvcpro[6] = {0xC0C01056, 0xFFF8FF3C, 0xC0C01156,
                                                  0xFFF8FF3C, 0xFFFCC83F, 0x7FC0FFFF};
  static constexpr std::uint32_t kNone[6] = {};
  const std::uint32_t* values = kNone;
  if (frame.is525 != 0 && (frame.format == qd::dv::kFormatDvcpro25 || frame.format == qd::dv::kFormatDv25)) {
    values = kNtsc;
  } else if (frame.is525 == 0 && frame.format == qd::dv::kFormatDv25) {
    values = kPal;
  } else if (frame.is525 == 0 && frame.format == qd::dv::kFormatDvcpro25) {
    values = kPalDvcpro;
  }
  std::uint8_t* p = buffer;
  for (int i = 0; i < 6; ++i) p = base::bytes::PutLE32(p, values[i]);
  p = base::bytes::PutLE32(p, 0);
  base::bytes::PutLE32(p, 0);
  return 32;
}

}  // namespace qd::mediaio

#pragma once

// libavformat's QuickTime codec types, shared by the server's files.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

namespace Movlink32Client::detail {

// The QuickTime video codec-tag table, as libavformat's tag look-ups take it.
inline const AVCodecTag* const* MovVideoTags() {
  static const AVCodecTag* const tags[] = {avformat_get_mov_video_tags(), nullptr};
  return tags;
}

// Four characters of a libav codec tag (first character in the low byte),
// the first in the top byte.
inline std::uint32_t TagToCode(std::uint32_t tag) {
  return (tag & 0xFFu) << 24 | (tag >> 8 & 0xFFu) << 16 | (tag >> 16 & 0xFFu) << 8 | tag >> 24;
}

}  // namespace Movlink32Client::detail

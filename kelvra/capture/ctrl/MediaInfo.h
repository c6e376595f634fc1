#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::ctrl {

// What the media layer learned about a clip file: the record a file producer
// copies out and the importer messages carry. 328 bytes.
struct MediaInfo {
  std::int64_t duration = 0;       // the video's duration, ticks of 1/254016000000 s
  std::int64_t frameDuration = 0;  // ticks per frame of the video rate
  std::uint32_t pixelAspectNumerator = 0;
  std::uint32_t pixelAspectDenominator = 0;
  std::int64_t creationTime = 0;  // seconds since 1970 (UTC); 0 when the importer does not say
  std::int64_t importerTime = 0;  // ticks, reported with the creation time
  std::int64_t mediaStart = 0;    // ticks
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t reserved[268] = {};
  std::int32_t fieldType = 0;

  friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};
static_assert(sizeof(MediaInfo) == 328);
static_assert(offsetof(MediaInfo, width) == 48);
static_assert(offsetof(MediaInfo, fieldType) == 324);

}  // namespace qd::ctrl

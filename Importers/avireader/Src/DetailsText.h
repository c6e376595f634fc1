#pragma once

#include <string>

#include "ChunkCatalogue.h"
#include "VfWFileReader.h"

namespace avireader {

// The plain-text description of an AVI file for the host's properties
// view: timecode and reel names, stream counts, interleave, a block per
// video and audio track, and the texts of the file's INFO list. Every line
// comes from the localizer by key and ends with a line feed.
class DetailsText {
 public:
  // The most characters of a text; a longer one is cut shorter still and
  // ended with a line feed.
  static constexpr std::size_t kMostCharacters = 32767;
  static constexpr std::size_t kCutTo = 32760;

  // `compressedVideo`: the video is neither DV nor one of the packed YUV
  // formats the plug-in hands out as stored.
  static std::string Make(const VfWFileReader& reader, const ChunkCatalogue& catalogue, bool compressedVideo);
  // The text into the host's buffer of `size` bytes, cut to fit and
  // terminated.
  static void CopyOut(const std::string& text, char* buffer, std::int32_t size);
};

}  // namespace avireader

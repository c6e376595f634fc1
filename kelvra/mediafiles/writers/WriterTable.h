#pragma once

#include <cstdint>
#include <span>

#include "mediafiles/writers/Writer.h"

namespace qd::mediaio {

// The clip file formats, by the codes the recorder's callers have always
// used for them.
enum WriterFormat : std::int32_t {
  kFormatAVIType1 = 0,
  kFormatAVIType2 = 1,
  kFormatQuickTime = 2,
  kFormatQuickTimeAvid = 3,
  kFormatTransportStream = 200,
};

// What a writer takes in.
enum class WriterInput {
  kDVFrames,          // one DV frame a sample
  kTransportPackets,  // runs of MPEG-2 transport packets (HDV)
};

// How a clip is to be written; each writer reads what applies to it.
struct WriterSettings {
  // Frames that were queued before the writer started (the pre-roll).
  std::uint32_t queuedFrames = 0;
  bool removePulldown = false;
  // The source has no sound.
  bool audioOff = false;
  bool flipHorizontal = false;
  bool flipVertical = false;
};

// One clip format: its code, a name for messages and lists, the input it
// records and the factory of its writer.
struct WriterEntry {
  std::int32_t format;
  const char* name;
  WriterInput input;
  Writer* (*create)(const WriterSettings& settings);
};

// Every clip format, one entry each. A new format is one more entry here.
std::span<const WriterEntry> WriterTable();

// The entry of a format code; null when there is none.
const WriterEntry* FindWriter(std::int32_t format);

// A new writer of `format` for a source that delivers `input`; null when no
// writer records that input in that format.
Writer* CreateWriter(std::int32_t format, WriterInput input, const WriterSettings& settings);

}  // namespace qd::mediaio

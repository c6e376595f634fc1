#pragma once

#include <cstdint>

namespace YW {

// The channel layouts of the media layer's audio.
enum AudioChannelType : std::uint32_t {
  kAudioChannelType_Mono = 0,
  kAudioChannelType_Stereo = 1,
  kAudioChannelType_51 = 2,
};

// How the samples of a source are stored before they reach a buffer (the
// buffers themselves are always 32-bit float).
enum AudioSampleType : std::uint32_t {
  // Not known yet: what a stream answers before it is set up.
  kAudioSampleType_Unknown = 3,
  kAudioSampleType_Float32 = 6,
};

}  // namespace YW

#pragma once

#include <cstdint>

namespace YW {

// The channel layouts of the media layer's audio.
enum AudioChannelType : std::uint32_t {
  kAudioChannelType_Mono = 0,
  kAudioChannelType_Stereo = 1,
  kAudioChannelType_51 = 2,
};

// The channels of a layout: 1, 2, 6, or 16 for type 3 (the 16-channel
// layout); 0 for a type not known.
constexpr std::uint32_t ChannelCountOf(std::uint32_t channelType) {
  switch (channelType) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 6;
    case 3:
      return 16;
    default:
      return 0;
  }
}

// How the samples of a source are stored before they reach a buffer (the
// buffers themselves are always 32-bit float).
enum AudioSampleType : std::uint32_t {
  // Not known yet: what a stream answers before it is set up.
  kAudioSampleType_Unknown = 3,
  kAudioSampleType_Float32 = 6,
};

}  // namespace YW

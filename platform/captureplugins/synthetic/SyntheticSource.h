#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "FrameSource.h"

namespace captureplugins {

// An uncompressed source: 75% colour bars as packed 4:2:2 (YUY2) pictures and
// a continuous 1 kHz tone at -20 dBFS on both channels of 16-bit 48 kHz audio.
class SyntheticSource : public FrameSource {
 public:
  static constexpr std::uint32_t kSampleRate = 48000;
  static constexpr std::uint32_t kChannels = 2;
  static constexpr double kToneHz = 1000.0;

  // Rate codes without a whole number of samples per frame play at 25. With
  // `counter` the middle third of each picture shows the frame's number
  // instead of the bars (see Fill), so a judge can tell which frame a
  // display shows.
  SyntheticSource(std::uint32_t width, std::uint32_t height, std::uint32_t rateCode, bool counter = false);

  bool Open(std::string* error) override;
  std::uint32_t RateCode() const override { return rateCode_; }
  trovan::device::PluginVideoFormat VideoFormat() const override;
  // The DVCPRO format of the picture size: 28 at 720 x 576, 27 at 720 x 480,
  // 0 at 1280 x 1080, 2 at 1440 x 1080, 19 at 960 x 720 (21 at 50 frames);
  // -1 for any other size.
  std::int32_t FormatIndex() const override;
  trovan::device::PluginAudioAnswer AudioFormat() const override { return {kSampleRate, kChannels}; }
  void NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) override;
  bool Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t* audio, std::uint32_t audioBytes,
            std::uint64_t index) override;

  std::uint32_t SamplesPerFrame() const { return samplesPerFrame_; }

  // Faults a judge can find in a recording: from frame `first` (counted
  // from the source's start) for `frames` frames the tone is driven to full
  // scale and hard-clipped on both channels, or the picture is 100% white.
  struct FaultRange {
    std::uint64_t first = 0;
    std::uint64_t frames = 0;
    bool Holds(std::uint64_t index) const { return index >= first && index - first < frames; }
  };
  using FaultRanges = std::vector<FaultRange>;
  void SetFaults(FaultRanges clipping, FaultRanges white) {
    clipping_ = std::move(clipping);
    white_ = std::move(white);
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t rateCode_;
  std::uint32_t samplesPerFrame_ = 0;
  bool counter_ = false;
  FaultRanges clipping_;
  FaultRanges white_;
  std::vector<std::uint8_t> picture_;
};

}  // namespace captureplugins

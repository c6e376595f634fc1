#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "FrameSource.h"

namespace captureplugins {

// Plays an MPEG-2 transport stream as an HDV camera sends it: whole 188-byte
// packets, a fixed number per buffer, from the start again at the end when
// looping. With breaks on, one packet that carries payload is left out every
// `breakEvery` buffers, so that its stream's continuity counter jumps.
class HDVReplaySource : public FrameSource {
 public:
  static constexpr std::uint32_t kPacketBytes = 188;

  HDVReplaySource(std::string path, bool loop, std::uint32_t packetsPerBuffer, std::uint32_t breakEvery,
                  std::uint32_t rateCode);
  ~HDVReplaySource() override;

  bool Open(std::string* error) override;
  std::uint32_t RateCode() const override { return rateCode_; }
  trovan::device::PluginVideoFormat VideoFormat() const override;
  trovan::device::PluginAudioAnswer AudioFormat() const override { return {48000, 2}; }
  void NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) override;
  bool Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t* audio, std::uint32_t audioBytes,
            std::uint64_t index) override;

  // Packets left out so far.
  std::uint64_t Breaks() const { return breaks_; }

 private:
  bool ReadPacket(std::uint8_t* packet);

  std::string path_;
  bool loop_;
  std::uint32_t packetsPerBuffer_;
  std::uint32_t breakEvery_;
  std::uint32_t rateCode_;
  std::FILE* file_ = nullptr;
  std::uint64_t packetsInFile_ = 0;
  std::uint64_t packetsRead_ = 0;
  std::uint64_t breaks_ = 0;
};

}  // namespace captureplugins

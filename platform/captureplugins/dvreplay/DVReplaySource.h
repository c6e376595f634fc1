#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "FrameSource.h"

namespace captureplugins {

// Plays a raw DV file (consecutive DV frames) as a camera delivers it: frame
// after frame, from the start again at the end when looping, each frame with
// a running time code in its subcode and VAUX packs and the recording date
// and time in its VAUX packs.
class DVReplaySource : public FrameSource {
 public:
  // `startTimecode` is the time code of the first frame (packed, BCD);
  // `recordStart` the recording date and time of the first frame.
  DVReplaySource(std::string path, bool loop, std::uint32_t startTimecode, std::time_t recordStart);
  ~DVReplaySource() override;

  bool Open(std::string* error) override;
  std::uint32_t RateCode() const override;
  trovan::device::PluginVideoFormat VideoFormat() const override;
  trovan::device::PluginAudioAnswer AudioFormat() const override;
  void NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) override;
  bool Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t* audio, std::uint32_t audioBytes,
            std::uint64_t index) override;

  // Writes the time code and recording date and time packs into a frame of
  // `length` bytes (`sequences` DIF sequences).
  static void StampFrame(std::uint8_t* frame, std::size_t length, std::uint32_t timecode,
                         const std::tm& recorded);

 private:
  std::string path_;
  bool loop_;
  std::uint32_t startTimecode_;
  std::time_t recordStart_;
  std::FILE* file_ = nullptr;
  std::uint32_t frameBytes_ = 0;
  bool is525_ = false;
  bool wide_ = false;
  std::uint32_t audioRate_ = 0;
  std::uint32_t audioChannels_ = 0;
  std::int64_t firstFrameCount_ = 0;
  bool atEnd_ = false;
};

}  // namespace captureplugins

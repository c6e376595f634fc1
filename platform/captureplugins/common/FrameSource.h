#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/device/CapturePluginProtocol.h"

namespace captureplugins {

// What one stand-in camera delivers, frame by frame.
class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Opens the material; false (with a reason) when it cannot be played.
  virtual bool Open(std::string* error) = 0;
  // Frame-rate code, picture format and audio format as the device reports them.
  virtual std::uint32_t RateCode() const = 0;
  virtual trovan::device::PluginVideoFormat VideoFormat() const = 0;
  // The picture format index offered for mask bit 8 (the host's DVCPRO
  // encoder takes it for raw pictures); negative when none fits.
  virtual std::int32_t FormatIndex() const { return 0; }
  virtual trovan::device::PluginAudioAnswer AudioFormat() const = 0;
  // Buffer sizes of the next frame; a video size of 0 means the material has
  // ended.
  virtual void NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) = 0;
  // Fills frame number `index` (0 at capture start) into the buffers of the
  // sizes NextSizes gave; false when the material has ended.
  virtual bool Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t* audio,
                    std::uint32_t audioBytes, std::uint64_t index) = 0;
};

// One device a plug-in lists.
struct ListedDevice {
  std::u16string name;
  std::u16string identity;
  std::uint32_t kind = 0;
  // Pacing: by the frame clock, or as fast as the host takes frames.
  bool paced = true;
  // Frames to deliver before the material counts as ended (0: no limit).
  std::uint64_t frameLimit = 0;
  std::function<std::shared_ptr<FrameSource>()> make;
};

}  // namespace captureplugins

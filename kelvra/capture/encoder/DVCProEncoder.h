#pragma once

#include <cstdint>

#include "capture/encoder/Encoder.h"
#include "capture/encoder/FrameSound.h"

namespace trovan::encoder {

// Encodes packed 4:2:2 frames to DVCPRO HD or DVCPRO50 through the image
// renderer library, and sets the encoded frame's aspect signalling.
class DVCProEncoder : public Encoder {
 public:
  // The format of a capture plug-in's format index.
  struct Format {
    std::uint32_t sourceCode;
    std::uint32_t destinationCode;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t frameBytes;
    std::int32_t aspectMode;
  };

  // Initialises the image renderer library (IR_Terminate when it goes).
  DVCProEncoder();
  ~DVCProEncoder() override;

  // 0, or 0x80004005 when a buffer has no memory, no format is set, the
  // source is not a picture of the format's size or the encode fails. The
  // destination is then not a frame to record.
  std::int32_t Encode(Buffer* source, Buffer* destination) override;
  std::int32_t SetVideoFormat(std::int32_t index) override;

  // The format of an index; false for an index without one.
  static bool FormatOfIndex(std::int32_t index, Format* format);

  // The frames' sound has been time-scaled to fit the format since it was
  // set (the camera's rate does not fit the format's line system); said once
  // a format through the device.
  bool SoundTimeScaled() const { return soundScaled_.load(); }

 private:
  void WriteSound(Buffer* audio, std::uint32_t destinationCode, std::uint8_t* frame,
                  std::uint32_t frameBytes);

  // The encoding thread's own.
  FrameSound sound_;
  std::uint32_t soundCode_ = 0;
  std::atomic<bool> soundScaled_{false};
};

}  // namespace trovan::encoder

#pragma once

#include <cstdint>
#include <memory>

#include "capture/ctrl/AudioStream.h"
#include "mediafiles/mpeg/AudioFrameHeader.h"
#include "mediafiles/mpeg/AudioFrameReader.h"
#include "mediafiles/mpeg/AudioLayer.h"

namespace qd::ctrl {

// Decodes the MPEG audio (Layer I or II) of an HDV transport stream: each
// buffer holds the payload of one audio PES packet, stamped in ticks. Every
// complete frame is decoded, a frame cut by the end of a payload is finished
// from the next one, and after damage decoding picks up at the next sync word.
// Samples go out as interleaved stereo floats in [-1, 1].
class HDVAudioStream : public AudioStream {
 public:
  static constexpr std::size_t kChannelBufferBytes = 8192;

  explicit HDVAudioStream(bool dropWhenLate = false);
  ~HDVAudioStream() override;

  void Process(Buffer* buffer, std::int32_t waiting) override;
  // One payload on the caller's thread; `time` in ticks stamps its first frame.
  void Decode(const std::uint8_t* payload, std::size_t size, std::int64_t time);

  std::uint64_t DecodedFrames() const { return decoded_; }
  std::uint64_t FailedFrames() const { return failed_; }
  std::size_t SkippedBytes() const { return reader_.SkippedBytes(); }

 private:
  void DecodeFrame(const qd::mpeg::AudioFrameHeader& header, const std::uint8_t* frame, std::size_t size,
                   std::int64_t time);

  qd::mpeg::AudioFrameReader reader_;
  std::unique_ptr<qd::mpeg::AudioLayer> decoder_;
  float* left_ = nullptr;
  float* right_ = nullptr;
  float* interleaved_ = nullptr;
  std::uint64_t decoded_ = 0;
  std::uint64_t failed_ = 0;
};

}  // namespace qd::ctrl

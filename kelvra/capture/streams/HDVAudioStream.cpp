/*
 * Turns MPEG audio payloads into interleaved stereo floats. Process passes a buffer to Decode,
 * which pushes it through reader_; for each complete frame the reader finds, DecodeFrame decodes
 * into left_ and right_, interleaves them and delivers the result. The reader and the decoder both
 * live on between payloads, so payloads must arrive in stream order.
 */
#include "capture/streams/HDVAudioStream.h"

#include <algorithm>
#include <cstring>

#include "mediafiles/mpeg/AudioBitReader.h"
#include "mediafiles/mpeg/AudioLayer1.h"
#include "mediafiles/mpeg/AudioLayer2.h"
#include "picture/Bitmap.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {

namespace {

using yulmediatypes::kTicksPerSecond;

float* ZeroedBuffer(std::size_t bytes) {
  auto* memory = static_cast<float*>(qd::AlignedAlloc(bytes));
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return memory;
}

}  // namespace

HDVAudioStream::HDVAudioStream(bool dropWhenLate)
    : AudioStream(dropWhenLate),
      left_(ZeroedBuffer(kChannelBufferBytes)),
      right_(ZeroedBuffer(kChannelBufferBytes)),
      interleaved_(ZeroedBuffer(2 * kChannelBufferBytes)) {}

HDVAudioStream::~HDVAudioStream() {
  // Decoding writes into the three sample buffers, so the stream stops before they are freed.
  SampleStream::Stop();
  qd::AlignedFree(left_);
  qd::AlignedFree(right_);
  qd::AlignedFree(interleaved_);
}

void HDVAudioStream::Process(Buffer* buffer, std::int32_t) {
  if (buffer->Data() == nullptr) return;
  const std::size_t size = buffer->dataSize != 0 ? buffer->dataSize : buffer->Size();
  Decode(buffer->Data(), size, buffer->time);
}

void HDVAudioStream::Decode(const std::uint8_t* payload, std::size_t size, std::int64_t time) {
  if (left_ == nullptr || right_ == nullptr || interleaved_ == nullptr) return;
  // Frames after the first of a payload follow it without a gap.
  std::int64_t next = time;
  reader_.Push(payload, size,
               [&](const qd::mpeg::AudioFrameHeader& header, const std::uint8_t* frame, std::size_t bytes) {
                 DecodeFrame(header, frame, bytes, next);
                 // Advances by the frame's own length: 1152 samples at 48000 Hz are 24 ms. This
                 // happens even if DecodeFrame failed, so a bad frame leaves a gap and later
                 // frames keep their times.
                 next += static_cast<std::int64_t>(header.SamplesPerFrame()) * kTicksPerSecond /
                         header.samplingRate;
               });
}

void HDVAudioStream::DecodeFrame(const qd::mpeg::AudioFrameHeader& header, const std::uint8_t* frame,
                                 std::size_t size, std::int64_t time) {
  // The decoder is kept from frame to frame and replaced only when the layer changes.
  if (decoder_ != nullptr && decoder_->GetLayer() != header.layer) decoder_.reset();
  // The CRC word, when there is one, is passed over unchecked.
  const std::size_t skip = 4 + (header.protection == 0 ? 2 : 0);
  // The header takes 4 bytes and the CRC 2, so a protected frame needs more than 6. A shorter one
  // is dropped without counting as failed.
  if (size <= skip) return;
  qd::mpeg::AudioBitReader bits(frame + skip, size - skip);
  if (decoder_ == nullptr) {
    // The layer field counts from zero: 0 is Layer I, 1 is Layer II.
    if (header.layer == 0) {
      decoder_ = std::make_unique<qd::mpeg::AudioLayer1>(&header, &bits, 0);
    } else if (header.layer == 1) {
      decoder_ = std::make_unique<qd::mpeg::AudioLayer2>(&header, &bits, 0);
    } else {
      return;  // Layer III is not ours to decode
    }
  }
  // The bit reader is local to this call, so a kept decoder must be given the current one before
  // it decodes.
  decoder_->SetSource(&header, &bits);
  const int frames = decoder_->DecodeFrame(left_, right_);
  if (frames <= 0) {
    ++failed_;
    return;
  }
  ++decoded_;
  // Each channel buffer holds 8192 / 4 = 2048 floats and interleaved_ twice that, which bounds the
  // frames a decoder may return.
  for (int i = 0; i < frames; ++i) {
    interleaved_[2 * i] = std::clamp(left_[i], -1.0f, 1.0f);
    interleaved_[2 * i + 1] = std::clamp(right_[i], -1.0f, 1.0f);
  }
  qd::audio::AudioFormat format;
  format.channels = 2;
  format.rate = static_cast<std::uint32_t>(header.samplingRate);
  format.bits = 16;
  format.bytesPerSample = 2;
  format.sampleType = qd::audio::kSampleTypeInt16;
  format.samplesAreFloat = 1;
  // Forced once when the stream was set up for integer samples.
  SetFormat(format, GetFormat().samplesAreFloat == 0);
  DeliverSamples(interleaved_, static_cast<std::uint32_t>(frames), time);
}

}  // namespace qd::ctrl

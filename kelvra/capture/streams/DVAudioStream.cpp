/*
 * Extracts one stereo pair from each DV frame into a reused sample buffer and delivers it as
 * 16-bit audio stamped with the buffer's time. A frame that can't be parsed or yields no samples
 * is passed over without a delivery.
 */
#include "capture/streams/DVAudioStream.h"

#include <cstring>

#include "mediafiles/dv/DVAudio.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

DVAudioStream::DVAudioStream(bool dropWhenLate)
    : AudioStream(dropWhenLate), samples_(static_cast<std::int16_t*>(qd::AlignedAlloc(kSampleBufferBytes))) {
  if (samples_ != nullptr) std::memset(samples_, 0, kSampleBufferBytes);
}

DVAudioStream::~DVAudioStream() {
  // Stopped before the memory goes, since Process writes into samples_.
  SampleStream::Stop();
  qd::AlignedFree(samples_);
}

void DVAudioStream::Process(Buffer* buffer, std::int32_t) {
  if (samples_ == nullptr || buffer->Data() == nullptr) return;
  const std::size_t length = buffer->dataSize != 0 ? buffer->dataSize : buffer->Size();
  if (qd::dv::ParseAudioInfo(buffer->Data(), length, info_) < 0) return;
  const std::size_t bytes = qd::dv::ExtractAudio(buffer->Data(), length, samples_, kSampleBufferBytes, pair_);
  if (bytes == 0) return;
  qd::audio::AudioFormat format;
  format.channels = 2;
  format.rate = static_cast<std::uint32_t>(info_.audioRate);
  format.bits = 16;
  format.bytesPerSample = 2;
  format.sampleType = qd::audio::kSampleTypeInt16;
  format.samplesAreFloat = 0;
  SetFormat(format, false);
  // One stereo sample frame takes 4 bytes, so 7680 extracted bytes are delivered as 1920 frames.
  DeliverSamples(samples_, static_cast<std::uint32_t>(bytes / 4), buffer->time);
}

}  // namespace qd::ctrl

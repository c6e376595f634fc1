/*
 * Converts each buffer's byte count to whole sample frames and delivers them under that buffer's
 * own format.
 */
#include "capture/streams/RawAudioStream.h"

namespace qd::ctrl {

RawAudioStream::RawAudioStream(bool dropWhenLate) : AudioStream(dropWhenLate) {}

// Stops here because, once a base destructor runs, virtual calls no longer reach this Process.
RawAudioStream::~RawAudioStream() { SampleStream::Stop(); }

void RawAudioStream::Process(Buffer* buffer, std::int32_t) {
  const qd::audio::AudioFormat& format = buffer->audioFormat;
  const std::uint8_t* samples = buffer->sampleData != nullptr ? buffer->sampleData : buffer->Data();
  const std::uint32_t frameBytes = format.bytesPerSample * format.channels;
  if (samples == nullptr || frameBytes == 0) return;
  SetFormat(format, false);
  // The division drops a partial trailing frame: 6402 bytes at 4 per frame give 1600.
  DeliverSamples(samples, buffer->Size() / frameBytes, buffer->time);
}

}  // namespace qd::ctrl

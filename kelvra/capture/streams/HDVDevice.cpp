/*
 * Splits the HDV transport stream of a capture device into video and audio. Deliver hands each
 * buffer to Parse, and the packet handlers copy the PES payloads into buffers of their own for the
 * two streams. Audio timestamps set position_, and video is presented up to that position, so the
 * sound paces the picture. Lost pictures are counted and reported to the video stream along with
 * the buffers sent to it.
 */
#include "capture/streams/HDVDevice.h"

#include <cstring>

#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {

namespace {

using yulmediatypes::kTicksPer90k;

}  // namespace

HDVDevice::HDVDevice(trovan::device::Device* device) : DeviceProducer(device) {
  // The stream delivers interleaved float stereo.
  qd::audio::AudioFormat format;
  format.channels = 2;
  format.rate = 48000;
  format.bits = 16;
  format.bytesPerSample = 2;
  format.sampleType = qd::audio::kSampleTypeInt16;
  format.samplesAreFloat = 1;
  // Set to float up front, so that the audio stream finds a float format at its first frame and
  // needn't force the change then.
  audio_.SetFormat(format, true);
}

HDVDevice::~HDVDevice() {
  // The base destructor detaches the sink too, but only after video_ and audio_ are gone, when a
  // late buffer would still reach them.
  if (device_ != nullptr) device_->SetSink(nullptr);
  video_.Stop();
  audio_.Stop();
}

void HDVDevice::WireStreams() {
  SetVideoStream(&video_);
  AddConsumer(&audio_);
}

std::int32_t HDVDevice::Deliver(Buffer* buffer) {
  if (buffer == nullptr || buffer->Data() == nullptr) return -1;
  const std::size_t size = buffer->dataSize != 0 ? buffer->dataSize : buffer->Size();
  Parse(buffer->Data(), size);
  // Stamped after parsing, so it carries the position set by the last audio packet in this buffer.
  buffer->time = position_.load();
  return 0;
}

// Returns null when no copy can be made. Otherwise the caller holds both a use and a reference,
// and must call Unuse and then Release.
DeviceProducer::Buffer* HDVDevice::CopyPayload(const qd::mpeg::PESPacket& packet, std::int64_t* time,
                                               bool* stamped) {
  if (device_ == nullptr || packet.payload == nullptr) return nullptr;
  Buffer* copy = device_->AllocateBuffer(packet.payloadSize);
  if (copy == nullptr) return nullptr;
  if (copy->Use() != 0) {
    copy->Release();
    return nullptr;
  }
  std::memcpy(copy->Data(), packet.payload, packet.payloadSize);
  copy->dataSize = packet.payloadSize;
  copy->lostBefore = 0;
  copy->lossCause = 0;
  // PTS counts in units of 90 kHz, so a value of 90000 comes out as one second in ticks.
  std::uint64_t pts = 0;
  *stamped = qd::mpeg::ReadPesTimestamp(packet, &pts);
  *time = static_cast<std::int64_t>(pts) * kTicksPer90k;
  copy->time = *time;
  return copy;
}

int HDVDevice::OnVideoPacket(StreamEntry&, const qd::mpeg::PESPacket& packet) {
  std::int64_t time = 0;
  bool stamped = false;
  if (Buffer* copy = CopyPayload(packet, &time, &stamped)) {
    copy->lostBefore = lostPictures_;
    copy->lossCause = lossCause_;
    lostPictures_ = 0;
    if (video_.Deliver(copy) == 0) ++videoBuffersSent_;
    copy->Unuse();
    copy->Release();
  } else {
    // A picture that couldn't be copied is reported as one lost picture.
    OnPicturesLost(Stream(0), 1, VideoStreamReport::kOutOfMemory);
  }
  video_.PresentUntil(position_.load(), VideoStream::kPresentDue);
  return 0;
}

void HDVDevice::OnPicturesLost(const StreamEntry&, std::uint32_t pictures, int cause) {
  // Counts add up until they are reported, while the cause is that of the latest loss: 2 pending
  // and 1 new go out as 3 with the new cause.
  lostPictures_ += pictures;
  lossCause_ = cause;
  // Told at once, in order with the pictures, in a buffer without content;
  // when none can be had, with the next picture.
  if (device_ == nullptr) return;
  Buffer* marker = device_->AllocateBuffer(16);
  if (marker == nullptr) return;
  if (marker->Use() == 0) {
    marker->dataSize = 0;
    marker->time = 0;
    marker->lostBefore = lostPictures_;
    marker->lossCause = lossCause_;
    // Cleared only once the stream has accepted the marker; otherwise the count stays for the next
    // picture.
    if (video_.Deliver(marker) == 0) {
      ++videoBuffersSent_;
      lostPictures_ = 0;
    }
    marker->Unuse();
  }
  // The reference is given back even when Use failed, but Unuse belongs only to a successful Use.
  marker->Release();
}

void HDVDevice::OnStreamIgnored(const StreamEntry& entry) { video_.NoteIgnoredStream(entry.pid); }

int HDVDevice::OnAudioPacket(StreamEntry&, const qd::mpeg::PESPacket& packet) {
  std::int64_t time = 0;
  bool stamped = false;
  if (Buffer* copy = CopyPayload(packet, &time, &stamped)) {
    // The audio clock is the running position of the live picture.
    position_ = time;
    audio_.Deliver(copy);
    copy->Unuse();
    copy->Release();
  }
  return 0;
}

}  // namespace qd::ctrl

#include "capture/device/Device.h"

#include <cstdlib>
#include <exception>

#include "capture/device/DeviceManager.h"
#include "capture/encoder/DVCProEncoder.h"
#include "capture/recorder/Recorder.h"

namespace trovan::device {

Device::Device(DeviceManager* manager, std::uint32_t id)
    : qd::RefCounted(1),
      id_(id),
      manager_(manager),
      encoder_(std::make_shared<trovan::encoder::DVCProEncoder>()) {
  encoder_->SetSink(this);
  if (manager_ != nullptr) {
    // The device keeps its manager (and so the plug-in it came from) until
    // it goes: a delayed call may hold the device after the manager's other
    // holders have let go.
    manager_->AddRef();
    manager_->GetDeviceName(id_, &name_);
    std::int32_t kind = manager_->GetDeviceKind(id_);
    kind_ = kind < 0 ? 0 : static_cast<std::uint32_t>(kind);
    std::int32_t streamKind = manager_->GetStreamKind(id_);
    streamKind_ = streamKind < 0 ? 0 : static_cast<std::uint32_t>(streamKind);
    manager_->AttachDeviceUser(id_, this);
    if (qd::ctrl::BufferManager* pool = manager_->GetBufferManager()) pool->AttachClient(this, 0.0f);
  }
}

void Device::LastReferenceReleased() {
  // Frames still queued for the encoder give their buffers back before the
  // pool client they came from goes.
  encoder_->Detach();
  encoder_->Stop(true);
}

Device::~Device() {
  // Done already when the last reference went; both calls do nothing the
  // second time.
  encoder_->Detach();
  encoder_->Stop(true);
  if (manager_ != nullptr) {
    if (qd::ctrl::BufferManager* pool = manager_->GetBufferManager()) {
      if (Manager() == pool) pool->DetachClient(this);
    }
    // Only our own registration is cleared: a newer device object of the same
    // record may have taken its place.
    std::vector<DeviceRecord> records = manager_->GetDevices();
    for (const DeviceRecord& record : records) {
      if (record.id == id_ && record.user == static_cast<DeviceUser*>(this)) manager_->DetachDeviceUser(id_);
    }
  }
  encoder_.reset();
  if (manager_ != nullptr) manager_->Release();
}

std::int32_t Device::GetVideoFormat(qd::bitmap::bitmap_t*) { return kErrFail; }

std::int32_t Device::GetTicksPerFrame(std::int64_t* ticks) {
  yulmediatypes::FrameRate rate(0.0);
  std::int32_t result = GetFrameRate(&rate);
  *ticks = rate.GetTicksPerFrame();
  return result;
}

std::int32_t Device::GetFrameRate(yulmediatypes::FrameRate* rate) {
  *rate = yulmediatypes::FrameRate(0.0);
  return kErrFail;
}

std::int32_t Device::GetAudioFormat(std::uint32_t, qd::audio::AudioFormat*) { return kErrFail; }

std::int32_t Device::Poll() { return 0; }

std::int32_t Device::Deliver(Buffer* buffer) {
  Forward(buffer);
  PassToRecorder(buffer);
  return 0;
}

std::int32_t Device::Encode(Buffer* buffer) {
  if (buffer == nullptr || encoder_ == nullptr) return kErrFail;
  const std::uint32_t frameBytes = encoder_->GetFrameBytes();
  if (frameBytes == 0) return kErrFail;
  // The encoder writes the frame's sound into the DV frame: it needs to know
  // what the samples are before the monitor path would say it.
  {
    qd::os::CriticalSectionLock hold(deviceLock_);
    DescribeAudio(buffer);
  }
  // The DV frame's memory is taken here, before the next frame comes: a
  // buffer the pool hands out stays on its free list until its first use,
  // and the encoder, behind on a busy machine, uses it only when it comes
  // to the frame. Every frame queued in between would get the same buffer
  // and be encoded over the one the recorder already holds.
  Buffer* destination = AllocateBuffer(frameBytes);
  if (destination != nullptr && destination->Use() != 0) {
    destination->Release();
    destination = nullptr;
  }
  if (destination == nullptr) {
    ReportDroppedFrame();
    return kErrFail;
  }
  try {
    encoder_->QueueEncode(buffer, destination);
  } catch (const std::exception&) {
    ReturnBuffer(destination);
    return kErrFail;
  }
  return 0;
}

void Device::DescribeAudio(Buffer* buffer) {
  Buffer* audio = buffer->AttachedAudio();
  if (audio == nullptr) return;
  qd::audio::AudioFormat format;
  GetAudioFormat(0, &format);
  audio->audioFormat = format;
  audio->sampleData = audio->Data();
  audio->sampleCount = format.bytesPerSample != 0 ? audio->Size() / format.bytesPerSample : 0;
}

std::int32_t Device::Forward(Buffer* buffer, bool) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  DescribeAudio(buffer);
  if (sink_ != nullptr) sink_->Deliver(buffer);
  return 0;
}

void Device::Unused() {}

void Device::ReturnBuffer(Buffer*& buffer) {
  if (buffer == nullptr) return;
  Buffer* gone = buffer;
  buffer = nullptr;
  gone->Unuse();
  gone->Release();
}

Device::Buffer* Device::AllocateBuffer(std::uint32_t size) { return GetBuffer(size); }

void Device::PassToRecorder(Buffer* buffer) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  if (recorder_ != nullptr) recorder_->TakeBuffer(buffer);
}

void Device::ReportDroppedFrame() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  droppedFrames_.fetch_add(1);
  if (recorder_ != nullptr) recorder_->FramesDropped(1);
}

void Device::ReportSoundTimeScaled() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  SaySoundTimeScaled();
}

void Device::SaySoundTimeScaled() {
  if (recorder_ != nullptr)
    recorder_->Message(qd::ctrl::kMessageSoundTimeScaled,
                       u"The camera's frame rate does not fit its recording format: its sound is recorded "
                       u"time-scaled to the format's rate, with its pictures.");
}

void Device::SetSink(qd::ctrl::BufferManager::Consumer* sink) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  sink_ = sink;
}

qd::ctrl::BufferManager::Consumer* Device::GetSink() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  return sink_;
}

void Device::SetRecorder(qd::ctrl::Recorder* recorder) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  recorder_ = recorder;
  // A recorder that comes after the encoder began time-scaling hears it too.
  if (recorder_ != nullptr && encoder_ && encoder_->SoundTimeScaled()) SaySoundTimeScaled();
}

qd::ctrl::Recorder* Device::GetRecorder() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  return recorder_;
}

namespace {

struct RateEntry {
  std::int64_t num;
  std::int64_t den;
};

constexpr RateEntry kVideoRates[] = {{10, 1},       {12, 1}, {25, 2},       {15, 1},  {24000, 1001},
                                     {24, 1},       {25, 1}, {30000, 1001}, {30, 1},  {50, 1},
                                     {60000, 1001}, {60, 1}, {100, 1},      {1000, 1}};
constexpr RateEntry kAudioRates[] = {{8000, 1},  {11025, 1}, {22050, 1}, {32000, 1},  {44100, 1},
                                     {48000, 1}, {88200, 1}, {96000, 1}, {192000, 1}, {0, 1}};

std::int64_t TicksOf(const RateEntry& entry) {
  return entry.num == 0 ? 0 : yulmediatypes::FrameRate(entry.num, entry.den).GetTicksPerFrame();
}

}  // namespace

yulmediatypes::FrameRate SnapFrameRate(std::int64_t ticks, bool audio) {
  const RateEntry* table = audio ? kAudioRates : kVideoRates;
  std::size_t count = audio ? std::size(kAudioRates) : std::size(kVideoRates);
  std::size_t best = 0;
  std::uint64_t bestDistance = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t entryTicks = TicksOf(table[i]);
    std::uint64_t distance = ticks >= entryTicks
                                 ? static_cast<std::uint64_t>(ticks) - static_cast<std::uint64_t>(entryTicks)
                                 : static_cast<std::uint64_t>(entryTicks) - static_cast<std::uint64_t>(ticks);
    if (distance == 0) {
      best = i;
      break;
    }
    if (i == 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (table[best].num == 0) return yulmediatypes::FrameRate(0.0);
  return yulmediatypes::FrameRate(table[best].num, table[best].den);
}

std::int64_t SnapTicksPerFrame(std::int64_t ticks, bool audio) {
  return SnapFrameRate(ticks, audio).GetTicksPerFrame();
}

}  // namespace trovan::device

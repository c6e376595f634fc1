#include "capture/device/DeviceHost.h"

#include <algorithm>

#include "capture/ctrl/MediaTime.h"
#include "capture/device/DeviceManager.h"
#include "capture/device/DeviceManagerWin32.h"
#include "capture/encoder/DVCProEncoder.h"
#include "yulmediatypes/TickTime.h"

namespace trovan::device {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

bool Lists(const std::vector<std::uint32_t>& values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

DeviceHost::DeviceHost(DeviceManager* manager, std::uint32_t id, const PluginRecord& plugin)
    : Device(manager, id), plugin_(plugin), stamp_(qd::ctrl::kTime_Invalid) {}

DeviceHost::~DeviceHost() {
  if (plugin_.entry != nullptr && !SupersededOnItsPlugin()) {
    // The plug-in's capture thread has ended when this returns.
    SendStop();
  }
  qd::os::CriticalSectionLock hold(deviceLock_);
  source_ = nullptr;
  ReturnBuffer(videoBuffer_);
  ReturnBuffer(audioBuffer_);
}

// A camera opened again takes the plug-in over with a new host before the
// old one goes: the capture the plug-in runs then belongs to the new host, and
// stopping it from here would leave the camera without frames.
bool DeviceHost::SupersededOnItsPlugin() const {
  auto* manager = dynamic_cast<DeviceManagerWin32*>(manager_);
  if (manager == nullptr) return false;
  const DeviceHost* current = static_cast<const DeviceHost*>(manager->GetHostCallTable().device);
  return current != nullptr && current != this && current->plugin_.entry == plugin_.entry;
}

std::int32_t DeviceHost::Send(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2) {
  if (plugin_.entry == nullptr) return kErrFail;
  return plugin_.entry(code, argument1, argument2);
}

bool DeviceHost::KindEnabled() { return manager_ != nullptr && manager_->IsDeviceKindEnabled(kind_); }

std::int32_t DeviceHost::ApplySettings(const std::uint32_t* maskPointer, DeviceSettings* settings) {
  if (plugin_.entry == nullptr) return kErrFail;
  const std::uint32_t mask = *maskPointer;
  std::int32_t s1 = kErrFail, s2 = kErrFail, s3 = kErrFail, s4 = kErrFail;
  bool apply = false;
  {
    qd::os::CriticalSectionLock hold(deviceLock_);
    for (int group = 0; group < 4; ++group) {
      std::uint32_t bit = 2u << group;
      if ((mask & bit) == 0) continue;
      // The plug-in sees the groups asked before this one as chosen, the later
      // ones as open; the last group is offered independently of the others.
      DeviceSettings copy = *settings;
      if (group < 3) {
        for (int later = group + 1; later < 4; ++later) copy.groups[later].value = kNone;
      } else {
        for (int earlier = 0; earlier < 3; ++earlier) copy.groups[earlier].value = kNone;
      }
      DeviceChoiceList offered;
      if (Send(kCodeChoices2 + group, reinterpret_cast<std::intptr_t>(&copy),
               reinterpret_cast<std::intptr_t>(&offered)) != 0)
        continue;
      std::uint32_t requested = settings->groups[group].value;
      settings->groups[group].value = Lists(offered.values, requested) ? requested : offered.current;
      settings->groups[group].choices = offered.values;
      if (mask & kMaskApply) apply = true;
    }
  }

  if (apply) {
    // Capture restarts without the device lock: the plug-in may wait for its
    // capture thread, which takes the lock in its host calls.
    StopCapture();
    DeviceSetRequest request;
    request.mask = mask & (kMaskGroup2 | kMaskGroup4 | kMaskVideoFormat | kMaskGroup16);
    for (int group = 0; group < 4; ++group) request.values[group] = settings->groups[group].value;
    if (Send(kCodeSet, reinterpret_cast<std::intptr_t>(&request), 0) == 0) s1 = 0;
    // Raw frames are encoded in the picture format chosen (an index without
    // a format leaves the encoder's as it was).
    if (encoder_ != nullptr) encoder_->SetVideoFormat(static_cast<std::int32_t>(settings->groups[2].value));
    StartCapture();
  } else {
    s1 = 1;
  }

  qd::os::CriticalSectionLock hold(deviceLock_);
  if (mask & kMaskValue32) {
    std::uint32_t requested = settings->value32;
    std::uint32_t word = requested == kNone ? 1 : requested;
    if (Send(kCodeValue32, 0, reinterpret_cast<std::intptr_t>(&word)) != 0) {
      settings->value32 = kNone;
    } else if (word == kNone) {
      s2 = 0;
      settings->value32 = kNone;
    } else if (requested != kNone) {
      DeviceSetRequest request;
      request.mask = kMaskValue32;
      request.values[SetRequestSlot(kMaskValue32)] = requested;
      if (Send(kCodeSet, reinterpret_cast<std::intptr_t>(&request), 0) == 0) {
        s2 = 0;
      } else {
        settings->value32 = kNone;
      }
    } else {
      // Nothing was asked for: the device's current value is the answer.
      settings->value32 = word;
      s2 = 0;
    }
  } else {
    s2 = 1;
  }

  if (mask & kMaskTimeSource) {
    DeviceSettings copy = *settings;
    DeviceNamedChoiceList offered;
    if (Send(kCodeTimeSources, reinterpret_cast<std::intptr_t>(&copy),
             reinterpret_cast<std::intptr_t>(&offered)) == 0) {
      // The program's own clock is always the first choice.
      offered.names.insert(offered.names.begin(), u"_Kelvra");
      offered.values.insert(offered.values.begin(), 0);
      std::uint32_t requested = settings->timeSource;
      std::uint32_t chosen = Lists(offered.values, requested) ? requested : offered.current;
      settings->timeSource = chosen;
      settings->timeSourceValues = offered.values;
      settings->timeSourceNames = offered.names;
      DeviceSetRequest request;
      request.mask = kMaskTimeSource;
      request.values[SetRequestSlot(kMaskTimeSource)] = chosen;
      if (Send(kCodeSet, reinterpret_cast<std::intptr_t>(&request), 0) != 0) {
        ownClock_ = true;
      } else {
        s3 = 0;
        ownClock_ = chosen == 0;
      }
    } else {
      ownClock_ = true;
    }
  } else {
    s3 = 1;
  }

  if (mask & kMaskRawEncode) {
    DeviceSetRequest request;
    request.mask = kMaskRawEncode;
    request.values[SetRequestSlot(kMaskRawEncode)] = settings->rawEncode;
    if (Send(kCodeSet, reinterpret_cast<std::intptr_t>(&request), 0) != 0) {
      settings->rawEncode = kNone;
    } else {
      s4 = 0;
      rawPass_ = settings->rawEncode == 0;
      if (!rawPass_) PrimeEncoderFormat();
    }
  } else {
    s4 = 1;
  }

  return (s1 < 0 || s2 < 0 || s3 < 0 || s4 < 0) ? kErrFail : 0;
}

std::int32_t DeviceHost::GetVideoFormat(qd::bitmap::bitmap_t* format) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  PluginVideoFormat answer{};
  if (Send(kCodeVideoFormat, 0, reinterpret_cast<std::intptr_t>(&answer)) != 0) return kErrFail;
  *format = qd::bitmap::bitmap_t();
  format->bytesPerPixel = 0;
  format->width = answer.width;
  format->height = answer.height;
  format->fourcc = answer.colour == 1 ? qd::bitmap::FourCC("U709") : qd::bitmap::FourCC("YUY2");
  std::uint32_t rowBytes = answer.width * qd::bitmap::BytesPerPixel(format->fourcc);
  format->rowBytes[0] = static_cast<std::int32_t>((rowBytes + 15) & ~15u);
  format->flags = answer.flags;
  format->displayAspect = answer.aspect;
  return 0;
}

std::int32_t DeviceHost::GetFrameRate(yulmediatypes::FrameRate* rate) {
  static constexpr yulmediatypes::FrameRate kRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                                        {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  std::uint32_t code = kNone;
  if (Send(kCodeFrameRate, 0, reinterpret_cast<std::intptr_t>(&code)) != 0 || code >= std::size(kRates)) {
    *rate = yulmediatypes::FrameRate(0.0);
    return kErrFail;
  }
  *rate = kRates[code];
  return 0;
}

std::int32_t DeviceHost::GetAudioFormat(std::uint32_t stream, qd::audio::AudioFormat* format) {
  PluginAudioRequest request{stream, format};
  PluginAudioAnswer answer{0, 0};
  if (Send(kCodeAudioFormat, reinterpret_cast<std::intptr_t>(&request),
           reinterpret_cast<std::intptr_t>(&answer)) != 0)
    return kErrFail;
  format->channels = answer.channels;
  format->rate = answer.sampleRate;
  format->bits = 16;
  format->bytesPerSample = 2;
  format->sampleType = qd::audio::kSampleTypeInt16;
  format->samplesAreFloat = 0;
  return 0;
}

std::int32_t DeviceHost::Poll() {
  if (plugin_.entry != nullptr) {
    std::uint32_t word = 0;
    plugin_.entry(kCodePoll, 0, reinterpret_cast<std::intptr_t>(&word));
  }
  return 0;
}

std::int32_t DeviceHost::Reinitialise() {
  if (plugin_.entry == nullptr) return kErrFail;
  Send(kCodeClose, 0, 0);
  return Send(kCodeReset, 0, 0) == 0 ? 0 : kErrFail;
}

// A raw camera's frames are encoded in the picture format the camera
// delivers. Asked to encode, an encoder that was never told one (the camera's
// settings were never applied) learns the camera's current format, or no
// frame could be encoded and nothing recorded.
void DeviceHost::PrimeEncoderFormat() {
  if (kind_ != kKindRaw || encoder_ == nullptr || encoder_->GetFrameBytes() != 0) return;
  DeviceSettings asked;  // every group open
  DeviceChoiceList offered;
  if (Send(kCodeChoices2 + 2, reinterpret_cast<std::intptr_t>(&asked),
           reinterpret_cast<std::intptr_t>(&offered)) != 0)
    return;
  if (offered.current != kNone) encoder_->SetVideoFormat(static_cast<std::int32_t>(offered.current));
}

std::int32_t DeviceHost::StartCapture() {
  if (plugin_.entry == nullptr || !KindEnabled()) return kErrFail;
  bool encode;
  {
    qd::os::CriticalSectionLock hold(deviceLock_);
    source_ = this;
    encode = !rawPass_;
  }
  // Encoding is on unless the settings turned it off, and the recorder's
  // pre-roll gathers encoded frames from the first one on: a camera opened
  // before any settings reached it must encode from its first frame, or a
  // take would lose the seconds before Record.
  if (encode) PrimeEncoderFormat();
  if (Send(kCodePrepareCapture, 0, 0) != 0) return kErrFail;
  return Send(kCodeStartCapture, 0, 0) == 0 ? 0 : kErrFail;
}

std::int32_t DeviceHost::SendStop() {
  // A capture thread may be waiting in the pool for memory that only a
  // stopped graph would give back: closing our pool client ends that wait
  // (the frame is lost), so the plug-in can end its thread.
  Close();
  std::int32_t answer = plugin_.entry(kCodeStopCapture, 0, 0);
  Reopen();
  return answer;
}

std::int32_t DeviceHost::StopCapture() {
  if (plugin_.entry != nullptr) SendStop();
  qd::os::CriticalSectionLock hold(deviceLock_);
  source_ = nullptr;
  return 0;
}

std::int32_t DeviceHost::Shutdown() {
  if (plugin_.entry == nullptr) return 0;
  std::int32_t answer = SendStop();
  if (answer == 0) answer = plugin_.entry(kCodeClose, 0, 0);
  return answer;
}

std::int32_t DeviceHost::SetState(std::uint32_t state) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  ReportState(state);
  return 0;
}

void DeviceHost::ReportState(std::uint32_t state) {
  if (state == state_) return;
  state_ = state;
  if (manager_ != nullptr) manager_->PostDeviceState(state, this);
}

std::int32_t DeviceHost::AcquireBuffers(std::uint32_t videoBytes, std::uint32_t audioBytes) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  if (source_ == nullptr) return -1;
  // Buffers a plug-in asked for and never handed back go back first.
  ReturnBuffer(videoBuffer_);
  ReturnBuffer(audioBuffer_);

  qd::bitmap::bitmap_t format;
  format.flags = 0;
  bool known = GetVideoFormat(&format) == 0;
  if (known && format.width == 0) videoBytes = audioBytes = 0;
  stamped_ = false;
  videoBytes_ = videoBytes;
  audioBytes_ = audioBytes;

  std::int64_t ticks = 0;
  GetTicksPerFrame(&ticks);
  // The plug-in's thread cannot wait for memory longer than a frame: the
  // next one is on its way. Past that the frame is dropped.
  SetWaitLimit(FrameWaitLimit(ticks));

  Buffer* video = videoBytes != 0 ? source_->AllocateBuffer(videoBytes) : nullptr;
  Buffer* audio = audioBytes != 0 ? source_->AllocateBuffer(audioBytes) : nullptr;
  std::int32_t result = 0;
  if (video != nullptr) {
    std::int32_t status = video->Use();
    if (status != 0) {
      video->Release();
      if (audio != nullptr) audio->Release();
      return MemoryFailure();
    }
    videoBuffer_ = video;
    video->duration = ticks;
    video->time = position_;
    position_ += ticks;
    video->dataSize = videoBytes;
    video->deviceTime = qd::ctrl::kTime_Invalid;
    if (known) {
      video->videoFormat = format;
    } else {
      video->videoFormat = qd::bitmap::bitmap_t();
    }
    if (audio != nullptr) {
      status = audio->Use();
      if (status != 0) {
        audio->Release();
        return MemoryFailure();
      }
      audioBuffer_ = audio;
      audio->dataSize = audioBytes;
    } else if (audioBytes != 0) {
      result = kNoBuffer;
    }
  } else {
    if (audio != nullptr) audio->Release();
    return kNoBuffer;
  }
  if (result == 0) videoBuffer_->AttachAudio(audioBuffer_);
  return result;
}

std::uint32_t DeviceHost::FrameWaitLimit(std::int64_t ticksPerFrame) {
  constexpr std::int64_t kTicksPerMillisecond = yulmediatypes::kTicksPerSecond / 1000;
  constexpr std::uint32_t kUnknownRate = 40;
  if (ticksPerFrame <= 0) return kUnknownRate;
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, ticksPerFrame / kTicksPerMillisecond));
}

std::int32_t DeviceHost::MemoryFailure() {
  // A pool client that is closing is a capture being stopped, not a frame
  // lost: the plug-in is told capture does not run.
  if (Closing()) return -1;
  ReportDroppedFrame();
  return kNoBuffer;
}

std::int32_t DeviceHost::DropBuffers() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  // Every kind gives its buffers back: a buffer kept here would never return
  // to the pool.
  ReturnBuffer(videoBuffer_);
  ReturnBuffer(audioBuffer_);
  return 0;
}

void* DeviceHost::GetBufferData(std::uint32_t which) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  Buffer* buffer = which == 0 ? videoBuffer_ : which == 1 ? audioBuffer_ : nullptr;
  return buffer != nullptr ? buffer->Data() : nullptr;
}

void DeviceHost::UpdateTimeStamps() {
  if (ownClock_) {
    videoBuffer_->deviceTime = qd::ctrl::kTime_Invalid;
    stamp_ = qd::ctrl::kTime_Invalid;
    return;
  }
  if (stamped_) {
    if (stampToggle_) {
      stampToggle_ = false;
      ReportState(kStateStampsFromDevice);
    }
    return;
  }
  if (stamp_ != qd::ctrl::kTime_Invalid) {
    stamp_ += videoBuffer_->duration;
    videoBuffer_->deviceTime = stamp_;
  }
  if (!stampToggle_) {
    stampToggle_ = true;
    ReportState(kStateStampsExtrapolated);
  }
}

std::int32_t DeviceHost::DeliverBuffers() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  if (videoBuffer_ == nullptr) {
    ReturnBuffer(audioBuffer_);
    return 0;
  }
  UpdateTimeStamps();
  if (kind_ != kKindRaw) {
    Deliver(videoBuffer_);
  } else {
    if (!rawPass_ && Encode(videoBuffer_) == 0) {
      // The encode request owns both buffers now and gives them back.
      videoBuffer_ = nullptr;
      audioBuffer_ = nullptr;
      return 0;
    }
    // Raw frames that are not encoded go to the sink only.
    Forward(videoBuffer_);
  }
  ReturnBuffer(videoBuffer_);
  ReturnBuffer(audioBuffer_);
  return 0;
}

DeviceHost::Buffer* DeviceHost::SetTimeStamp(std::int64_t stamp) {
  qd::os::CriticalSectionLock hold(deviceLock_);
  if (videoBuffer_ != nullptr && !ownClock_) {
    videoBuffer_->deviceTime = stamp;
    stamp_ = stamp;
    stamped_ = true;
  }
  return videoBuffer_;
}

bool DeviceHost::OwnClock() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  return ownClock_;
}

bool DeviceHost::RawPass() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  return rawPass_;
}

std::int64_t DeviceHost::Position() {
  qd::os::CriticalSectionLock hold(deviceLock_);
  return position_;
}

}  // namespace trovan::device

/*
 * Answers a host's numbered calls as a capture device and feeds it frames from a thread of its
 * own. Dispatch hands each call to Answer; the lister supplies the devices, OpenSource opens the
 * selected one, and StartThread starts Run, which fills the host's buffers from that source until
 * it is stopped or the material ends. A device has to be listed and opened before capture can
 * start. controlLock_ covers the list and the selection, sourceLock_ the open source, wakeLock_
 * the stop flag and logLock_ the log path; where the first two are both held, controlLock_ is
 * taken first.
 */
#include "CaptureDriver.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "yulmediatypes/TickTime.h"

namespace captureplugins {

using namespace trovan::device;

namespace {

using yulmediatypes::kTicksPerSecond;

// Ticks per frame of the frame-rate codes 0 to 7.
std::int64_t TicksOfRate(std::uint32_t code) {
  static constexpr std::int64_t kNum[] = {24000, 24, 25, 30000, 30, 50, 60000, 60};
  static constexpr std::int64_t kDen[] = {1001, 1, 1, 1001, 1, 1, 1001, 1};
  // An unknown code counts as 25 frames a second.
  if (code > 7) code = 2;
  // A frame lasts kDen / kNum seconds, so code 3 gives 1001/30000 of a second. Multiplying first
  // keeps the integer division from cutting the fraction to zero.
  return kTicksPerSecond * kDen[code] / kNum[code];
}

// Device states this plug-in reports: capturing, and the material has ended.
constexpr std::uint32_t kStateCapturing = 2;
constexpr std::uint32_t kStateEnded = 3;

// Call arguments are plain integers that carry addresses. The cast checks nothing: the call's code
// decides the type, and the null test is left to the place of use.
template <class T>
T* As(std::intptr_t argument) {
  return reinterpret_cast<T*>(argument);
}

}  // namespace

CaptureDriver::CaptureDriver(std::uint32_t version, Lister lister)
    : version_(version), lister_(std::move(lister)) {}

// The thread works on this object, so it has to end before the members go.
CaptureDriver::~CaptureDriver() { StopThread(); }

std::int32_t CaptureDriver::Dispatch(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2) {
  // Only codes in this range are delayed and logged. The delay comes before any lock is taken, so
  // a slow settings call does not hold up the others.
  const bool settingsCall = code >= kCodeChoices2 && code <= kCodeSet;
  if (settingsCall && settingsDelay_.load() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(settingsDelay_.load()));
  const std::int32_t result = Answer(code, argument1, argument2);
  if (settingsCall) LogSettingsCall(code, argument1, argument2, result);
  return result;
}

std::int32_t CaptureDriver::Answer(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2) {
  // An exception from the lister, a source or an allocation becomes -1 here and does not reach the
  // host.
  try {
    switch (code) {
      case kCodeInitialise: {
        std::lock_guard<std::mutex> hold(controlLock_);
        const PluginSettings settings = PluginSettings::Load();
        ReadSettingsOptions(settings);
        listed_ = lister_(settings);
        return 0;
      }
      case kCodeTypeCode:
        if (argument2 == 0) return -1;
        As<PluginTypeCode>(argument2)->low = kTypeCodeLow;
        As<PluginTypeCode>(argument2)->high = kTypeCodeHigh;
        return 0;
      case kCodeVersion:
        if (argument2 == 0) return -1;
        *As<std::uint32_t>(argument2) = version_;
        return 0;
      case kCodeCallbacks:
        return argument1 != 0 ? 0 : -1;
      case kCodeListDevices:
        return argument2 != 0 ? ListDevices(As<std::vector<PluginDeviceEntry>>(argument2)) : -1;
      case kCodeOpenDevice: {
        if (argument1 == 0) return -1;
        // Run copies host_ without a lock, so an earlier thread must be gone before the table is
        // replaced.
        StopThread();
        std::lock_guard<std::mutex> hold(controlLock_);
        host_ = *As<HostCallTable>(argument1);
        if (listed_.empty() || host_.device == nullptr) return -1;
        open_ = true;
        selected_ = 0;
        timeSource_ = kTimeSourceDevice;
        return OpenSource();
      }
      case kCodeIdentity:
        return argument1 != 0 ? Select(As<const std::u16string>(argument1)) : -1;
      case kCodeReset: {
        std::lock_guard<std::mutex> hold(controlLock_);
        if (!open_) return -1;
        // With a capture thread present the source is in use and stays as it is; otherwise it is
        // made and opened anew.
        return thread_.joinable() ? 0 : OpenSource();
      }
      case kCodeClose: {
        // The thread holds its own reference to the source, so without this stop it would go on
        // delivering after the reset.
        StopThread();
        std::lock_guard<std::mutex> hold(sourceLock_);
        source_.reset();
        return 0;
      }
      case kCodePrepareCapture: {
        std::lock_guard<std::mutex> hold(controlLock_);
        if (!open_) return -1;
        {
          std::lock_guard<std::mutex> source(sourceLock_);
          // Close drops the source but leaves open_ set, so this call can open it again; a source
          // still open is kept.
          if (source_ != nullptr) return 0;
        }
        return OpenSource();
      }
      case kCodeChoicesFormat: {
        // One picture format: the material's own.
        auto* list = As<DeviceChoiceList>(argument2);
        if (list == nullptr) return -1;
        const std::int32_t index = FormatIndex();
        if (index < 0) return -1;
        list->values = {static_cast<std::uint32_t>(index)};
        list->current = static_cast<std::uint32_t>(index);
        return 0;
      }
      case kCodeTimeSources: {
        auto* list = As<DeviceNamedChoiceList>(argument2);
        if (list == nullptr) return -1;
        list->names = {u"Device clock"};
        list->values = {kTimeSourceDevice};
        list->current = timeSource_.load();
        return 0;
      }
      case kCodeSet:
        return argument1 != 0 ? Set(*As<DeviceSetRequest>(argument1)) : -1;
      case kCodeStartCapture:
        return StartThread();
      case kCodeStopCapture:
        StopThread();
        return 0;
      case kCodeFrameRate: {
        std::lock_guard<std::mutex> hold(sourceLock_);
        if (argument2 == 0 || source_ == nullptr) return -1;
        *As<std::uint32_t>(argument2) = source_->RateCode();
        return 0;
      }
      case kCodeVideoFormat: {
        std::lock_guard<std::mutex> hold(sourceLock_);
        if (argument2 == 0 || source_ == nullptr) return -1;
        *As<PluginVideoFormat>(argument2) = source_->VideoFormat();
        return 0;
      }
      case kCodeAudioFormat: {
        std::lock_guard<std::mutex> hold(sourceLock_);
        if (argument2 == 0 || source_ == nullptr) return -1;
        PluginAudioAnswer answer = source_->AudioFormat();
        // A rate of 0 is answered as no audio format, and the caller's struct stays untouched.
        if (answer.sampleRate == 0) return -1;
        *As<PluginAudioAnswer>(argument2) = answer;
        return 0;
      }
      case kCodePoll:
        return 0;
      default:
        // Codes 12, 13, 15 and 16 offer choices these cameras do not have.
        return -1;
    }
  } catch (...) {
    return -1;
  }
}

std::int32_t CaptureDriver::ListDevices(std::vector<PluginDeviceEntry>* entries) {
  std::lock_guard<std::mutex> hold(controlLock_);
  // The settings are read again: material that was added or removed shows up
  // as a camera plugged in or out.
  std::u16string current = selected_ < listed_.size() ? listed_[selected_].identity : std::u16string();
  const PluginSettings settings = PluginSettings::Load();
  ReadSettingsOptions(settings);
  listed_ = lister_(settings);
  // Stays 0 when the earlier camera is gone. With B selected from A, B, C, a new list of B, C
  // moves the selection from 1 to 0.
  selected_ = 0;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    if (listed_[i].identity == current) selected_ = i;
    entries->push_back(PluginDeviceEntry{listed_[i].name, listed_[i].identity, listed_[i].kind});
  }
  return 0;
}

std::int32_t CaptureDriver::Select(const std::u16string* identity) {
  std::lock_guard<std::mutex> hold(controlLock_);
  if (!open_) return -1;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    if (listed_[i].identity != *identity) continue;
    // The entry already selected succeeds even during capture, as long as a source is open.
    if (i == selected_) {
      std::lock_guard<std::mutex> source(sourceLock_);
      if (source_ != nullptr) return 0;
    }
    // joinable() stays true after Run has ended by itself, so even after the material's end a stop
    // must come before another device can be chosen.
    if (thread_.joinable()) return -1;
    selected_ = i;
    return OpenSource();
  }
  return -1;
}

// Gives 0 when no source is open, so a format query then offers index 0 instead of failing.
std::int32_t CaptureDriver::FormatIndex() {
  std::lock_guard<std::mutex> hold(sourceLock_);
  return source_ != nullptr ? source_->FormatIndex() : 0;
}

// Needs controlLock_ held. The new source is made and opened before sourceLock_ is taken, so a
// failed open leaves the earlier source in place and a slow one does not block format queries.
std::int32_t CaptureDriver::OpenSource() {
  if (selected_ >= listed_.size() || !listed_[selected_].make) return -1;
  std::shared_ptr<FrameSource> source = listed_[selected_].make();
  std::string error;
  if (source == nullptr || !source->Open(&error)) return -1;
  std::lock_guard<std::mutex> hold(sourceLock_);
  source_ = std::move(source);
  // Stored together with the source, so Run gets the pacing and frame limit of the entry it plays
  // even after the list is read again.
  current_ = listed_[selected_];
  return 0;
}

// Whatever can be refused is checked before the first value is stored, so a refused request
// changes nothing. The picture format can only be confirmed, not changed: it must equal the index
// of the material.
std::int32_t CaptureDriver::Set(const DeviceSetRequest& request) {
  const std::uint32_t supported = kMaskVideoFormat | kMaskTimeSource | kMaskRawEncode;
  if ((request.mask & ~supported) != 0) return -1;
  // Compared in 64 bits, so a requested 4294967295 does not pass as an index of -1.
  if ((request.mask & kMaskVideoFormat) &&
      static_cast<std::int64_t>(request.values[SetRequestSlot(kMaskVideoFormat)]) != FormatIndex())
    return -1;
  if (request.mask & kMaskTimeSource) {
    std::uint32_t value = request.values[SetRequestSlot(kMaskTimeSource)];
    if (value != 0 && value != kTimeSourceDevice) return -1;
    // Run reads this for each frame, so a change takes effect during capture; 0 turns the time
    // stamps off.
    timeSource_ = value;
  }
  if (request.mask & kMaskRawEncode) {
    std::lock_guard<std::mutex> hold(controlLock_);
    rawEncode_ = request.values[SetRequestSlot(kMaskRawEncode)];
  }
  return 0;
}

// Called with controlLock_ held, but the log path needs its own lock because LogSettingsCall reads
// it without controlLock_.
void CaptureDriver::ReadSettingsOptions(const PluginSettings& settings) {
  {
    std::lock_guard<std::mutex> hold(logLock_);
    settingsLog_ = settings.Get("settings.log");
  }
  settingsDelay_ = settings.GetNumber("settings.delay", 0);
}

// "ask <code> <v2>,<v4>,<v8>,<v16> <value32> <time source> [offers <list>]
// -> <result>" for the choice queries (the word alone for code 16);
// "set <mask> <v2>,<v4>,<v8>,<v16>,<v32>,<v64>,<v128> -> <result>". Values
// are unsigned decimal (4294967295 is "none").
void CaptureDriver::LogSettingsCall(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2,
                                    std::int32_t result) {
  // Held until the line is written, so lines from calls on several threads do not mix.
  std::lock_guard<std::mutex> hold(logLock_);
  if (settingsLog_.empty()) return;
  std::ostringstream line;
  if (code == kCodeSet) {
    if (argument1 == 0) return;
    const auto& request = *As<const DeviceSetRequest>(argument1);
    line << "set " << request.mask << " ";
    for (std::size_t i = 0; i < std::size(request.values); ++i) line << (i ? "," : "") << request.values[i];
  } else if (code == kCodeValue32) {
    line << "ask " << code << " word " << (argument2 != 0 ? *As<const std::uint32_t>(argument2) : 0u);
  } else {
    if (argument1 == 0) return;
    const auto& asked = *As<const DeviceSettings>(argument1);
    line << "ask " << code << " ";
    for (int group = 0; group < 4; ++group) line << (group ? "," : "") << asked.groups[group].value;
    line << " " << asked.value32 << " " << asked.timeSource;
    // A time source query fills another list type, which must not be read as a DeviceChoiceList.
    if (result == 0 && argument2 != 0 && code != kCodeTimeSources) {
      const auto& offered = *As<const DeviceChoiceList>(argument2);
      line << " offers ";
      for (std::size_t i = 0; i < offered.values.size(); ++i) line << (i ? "," : "") << offered.values[i];
    }
  }
  line << " -> " << result << "\n";
  std::ofstream(settingsLog_, std::ios::app) << line.str();
}

std::int32_t CaptureDriver::StartThread() {
  std::lock_guard<std::mutex> hold(controlLock_);
  if (!open_) return -1;
  if (thread_.joinable()) return 0;
  {
    std::lock_guard<std::mutex> source(sourceLock_);
    if (source_ == nullptr) return -1;
  }
  {
    std::lock_guard<std::mutex> wake(wakeLock_);
    // A flag left over from the last StopThread would end Run at its first wait.
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return 0;
}

void CaptureDriver::StopThread() {
  {
    std::lock_guard<std::mutex> wake(wakeLock_);
    // Set under the lock, so Run cannot miss the wake-up between testing the flag and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  // A host callback may stop capture from the capture thread itself, which cannot join itself;
  // then only the flag is set.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// True when the deadline passed, false when stopped. The flag is tested even if the deadline is
// already past, which lets unpaced capture use this as a plain stop check.
bool CaptureDriver::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> wake(wakeLock_);
  return !wake_.wait_until(wake, deadline, [this] { return stop_; });
}

void CaptureDriver::Run() {
  std::shared_ptr<FrameSource> source;
  ListedDevice entry;
  {
    std::lock_guard<std::mutex> hold(sourceLock_);
    // With these copies the loop runs without sourceLock_, and the source stays alive whatever the
    // driver opens or closes meanwhile.
    source = source_;
    entry = current_;
  }
  const HostCallTable host = host_;
  const std::int64_t ticks = TicksOfRate(source->RateCode());
  // The divisor is ticks per microsecond, so the result is in nanoseconds: 40,000,000 at 25 frames
  // a second.
  const auto frameTime = std::chrono::nanoseconds(ticks * 1000 / (kTicksPerSecond / 1000000));
  if (host.setState != nullptr) host.setState(host.device, kStateCapturing);

  const auto start = std::chrono::steady_clock::now();
  std::uint64_t index = 0;
  bool ended = false;
  for (;;) {
    if (entry.paced) {
      // Deadlines count from the start, not from the last frame, so delays do not add up: at 25
      // frames a second frame 100 is due at 4 seconds, however late frame 99 was.
      if (!WaitUntil(start + frameTime * index)) break;
    } else if (!WaitUntil(std::chrono::steady_clock::time_point::min())) {
      break;
    }
    // A limit of 0 means no limit; a limit of 3 lets indexes 0 to 2 through, and frames lost for
    // want of memory count too.
    if (entry.frameLimit != 0 && index >= entry.frameLimit) {
      ended = true;
      break;
    }
    std::uint32_t videoBytes = 0;
    std::uint32_t audioBytes = 0;
    source->NextSizes(&videoBytes, &audioBytes);
    if (videoBytes == 0) {
      ended = true;
      break;
    }
    std::int32_t status = host.acquireBuffers(host.device, videoBytes, audioBytes);
    if (status != 0) {
      host.dropBuffers(host.device);
      // After -1 the index stands still and the same frame number is tried again; other failures
      // move it on, which leaves a gap in the time stamps.
      if (status == -1) {
        // Capture is not running in the host: try again shortly.
        if (!WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) break;
      } else {
        ++index;  // no memory for this frame: it is lost, as on a real bus
      }
      continue;
    }
    auto* video = static_cast<std::uint8_t*>(host.bufferData(host.device, 0));
    auto* audio = static_cast<std::uint8_t*>(host.bufferData(host.device, 1));
    if (video == nullptr || (audioBytes != 0 && audio == nullptr) ||
        !source->Fill(video, videoBytes, audio, audioBytes, index)) {
      host.dropBuffers(host.device);
      // Without a picture buffer the round is repeated with the same index; a missing sound buffer
      // or a failed Fill ends the capture like the end of the material.
      ended = video != nullptr;
      if (ended) break;
      continue;
    }
    // The stamp has to be set before delivery hands the buffers over. Frame 0 gets 0 and frame 3
    // gets three frames' ticks.
    if (timeSource_.load() == kTimeSourceDevice && host.setTimeStamp != nullptr)
      host.setTimeStamp(host.device, static_cast<std::int64_t>(index) * ticks);
    host.deliverBuffers(host.device);
    ++index;
  }
  // A stop leaves ended false, so the host is not told that the material ended when capture was
  // merely stopped.
  if (ended && host.setState != nullptr) host.setState(host.device, kStateEnded);
}

}  // namespace captureplugins

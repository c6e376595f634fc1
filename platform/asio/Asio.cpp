/*
 * Implements the ASIO calls on top of software drivers. A registry maps names to configurations,
 * and at most one driver is loaded at a time. A host loads a driver, calls ASIOInit, creates
 * buffers and starts; each switch then lets the host fill one of two buffer halves and consumes
 * it. Recorded drivers are paced by timers on the process clock and append samples to the
 * registry, while the others are pulled by SDL's audio thread. Each driver has its own mutex, and
 * a switch takes the registry's inside it, so the two must not be locked the other way round.
 */
#include "asio/Asio.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "asio/AsioDriver.h"
#include "base/Clock.h"
#include "base/RunWithin.h"

AsioDrivers* asioDrivers = nullptr;

// Bytes of one sample, used to size the buffer halves. A type not listed gives 0 and so an empty
// half.
int ASIOSampleBytes(ASIOSampleType type) {
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
      return 3;
    case ASIOSTInt32MSB:
    case ASIOSTInt32LSB:
    case ASIOSTFloat32MSB:
    case ASIOSTFloat32LSB:
      return 4;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
      return 8;
    default:
      return 0;
  }
}

namespace asio {
namespace {

constexpr const char* kSdlDriverName = "SDL Audio Output";

class Driver;

// What SDL's audio thread reaches the driver through. Stop cuts it before
// SDL's device is closed, so a close that the sound system holds up never
// leaves SDL's thread with a driver that has gone.
struct SdlLink {
  // Held by SdlFill for a whole request, the host's callback included, so whoever clears `driver`
  // under it first waits for that request to end.
  std::mutex mutex;
  Driver* driver = nullptr;
};

std::mutex closeHoldLock;
std::function<void()> closeHold;  // tests: runs before SDL's close

// SDL's close waits for its audio thread, which the sound system can hold
// for as long as it likes (D-Bus). The close runs on a thread of its own,
// which keeps the link until SDL has let go of it; the caller waits at most
// kSdlCloseWaitMilliseconds of the process clock and then goes on.
void CloseSdlDevice(SDL_AudioDeviceID device, std::shared_ptr<SdlLink> link) {
  std::function<void()> before;
  {
    // Copied so that the hook runs without this lock, and setting another one meanwhile does not
    // disturb it.
    std::lock_guard<std::mutex> hold(closeHoldLock);
    before = closeHold;
  }
  // Everything is captured by value, because the caller may have returned before the close is
  // done.
  base::RunWithin(
      [device, link = std::move(link), before] {
        if (before) before();
        // The device goes before the subsystem it belongs to; the last call frees what SDL keeps
        // for this thread.
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_TLSCleanup();
      },
      kSdlCloseWaitMilliseconds);
}

struct Registered {
  DriverConfig config;
  // Recorded output, channel by channel; kept after the driver unloads.
  std::vector<std::vector<std::int32_t>> played;
};

// One channel the host asked for. `halves` are its two buffers as raw sample bytes; the host holds
// pointers into them, so they must not be resized while in use.
struct Channel {
  bool input = false;
  std::int32_t number = 0;
  ASIOSampleType type = ASIOSTInt32LSB;
  std::vector<std::uint8_t> halves[2];
};

// The loaded driver. Its switches run on a thread of its own (a pacing
// thread on the process clock, or SDL's audio thread).
class Driver {
 public:
  Driver(std::string name, DriverConfig config) : name_(std::move(name)), config_(std::move(config)) {
    rate_ = config_.rate;
  }
  ~Driver() { Stop(); }

  const std::string& Name() const { return name_; }
  const DriverConfig& Config() const { return config_; }

  ASIOError Init(ASIODriverInfo* info) {
    if (config_.failInit) {
      std::snprintf(info->errorMessage, sizeof info->errorMessage, "%s", "the device is not there");
      return ASE_NotPresent;
    }
    info->driverVersion = 1;
    std::snprintf(info->name, sizeof info->name, "%s", name_.c_str());
    info->errorMessage[0] = 0;
    initialised_ = true;
    return ASE_OK;
  }
  bool Initialised() const { return initialised_; }

  ASIOError CanSampleRate(double rate) const {
    // Compared exactly: a rate has to equal one of the configured values, with no tolerance.
    return std::find(config_.rates.begin(), config_.rates.end(), rate) != config_.rates.end() ? ASE_OK
                                                                                              : ASE_NoClock;
  }
  ASIOError SetSampleRate(double rate) {
    if (CanSampleRate(rate) != ASE_OK) return ASE_NoClock;
    std::lock_guard<std::mutex> hold(mutex_);
    // The pacer takes the rate once when it starts, and SDL's device is opened with it, so a
    // change has to wait for a stop.
    if (running_) return ASE_InvalidMode;
    rate_ = rate;
    return ASE_OK;
  }
  double Rate() {
    std::lock_guard<std::mutex> hold(mutex_);
    return rate_;
  }

  ASIOSampleType TypeOf(bool input, std::int32_t number) const {
    // Inputs are 32-bit little-endian; so are outputs for which the configuration lists no type.
    if (input) return ASIOSTInt32LSB;
    return number >= 0 && number < static_cast<std::int32_t>(config_.outputTypes.size())
               ? config_.outputTypes[number]
               : ASIOSTInt32LSB;
  }

  ASIOError GetChannelInfo(ASIOChannelInfo* info) {
    const std::int32_t count = info->isInput ? config_.inputs : config_.outputs;
    if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
    info->type = TypeOf(info->isInput != 0, info->channel);
    info->channelGroup = 0;
    // Active means that a buffer was created for the channel. Names count from 1, so output
    // channel 0 is "Out 1".
    info->isActive = ASIOFalse;
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Channel& channel : channels_)
      if (channel.input == (info->isInput != 0) && channel.number == info->channel) info->isActive = ASIOTrue;
    std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out", info->channel + 1);
    return ASE_OK;
  }

  ASIOError CreateBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t size,
                          ASIOCallbacks* callbacks) {
    if (infos == nullptr || callbacks == nullptr || count <= 0) return ASE_InvalidParameter;
    if (size < config_.minSize || size > config_.maxSize) return ASE_InvalidMode;
    // Built aside, so that a bad entry later in the list leaves the driver's present channels as
    // they were.
    std::vector<Channel> channels(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      const bool input = infos[i].isInput != 0;
      const std::int32_t limit = input ? config_.inputs : config_.outputs;
      if (infos[i].channelNum < 0 || infos[i].channelNum >= limit) return ASE_InvalidParameter;
      Channel& channel = channels[static_cast<std::size_t>(i)];
      channel.input = input;
      channel.number = infos[i].channelNum;
      channel.type = TypeOf(input, channel.number);
      // For example, 512 frames of a 32-bit type take 2048 bytes per half.
      const std::size_t bytes = static_cast<std::size_t>(size) * ASIOSampleBytes(channel.type);
      // Filled with a pattern: the host has to clear what it plays.
      channel.halves[0].assign(bytes, 0x5A);
      channel.halves[1].assign(bytes, 0x5A);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) return ASE_InvalidMode;
    channels_ = std::move(channels);
    // Pointers are handed out once the channels are in place, and hold until the next
    // CreateBuffers or DisposeBuffers.
    for (std::int32_t i = 0; i < count; ++i) {
      infos[i].buffers[0] = channels_[static_cast<std::size_t>(i)].halves[0].data();
      infos[i].buffers[1] = channels_[static_cast<std::size_t>(i)].halves[1].data();
    }
    size_ = size;
    callbacks_ = *callbacks;
    return ASE_OK;
  }

  ASIOError DisposeBuffers() {
    // Comes before the lock, because Stop takes the same mutex and waits for threads that need it.
    // After it no switch can be using the buffers freed below.
    Stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (channels_.empty()) return ASE_InvalidMode;
    channels_.clear();
    return ASE_OK;
  }

  ASIOError Start();
  ASIOError Stop();

  // The position counts frames since Start and moves by a whole half at a time. The clock's
  // microseconds times 1000 give nanoseconds.
  ASIOError GetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!running_) return ASE_SPNotAdvancing;
    *position = samplePosition_;
    *time = base::CurrentClock().Microseconds() * 1000;
    return ASE_OK;
  }

  std::int64_t Switches() {
    std::lock_guard<std::mutex> hold(mutex_);
    return switches_;
  }

  // Hands half `index` to the host to fill, then plays it.
  void Switch();

 private:
  void RunPacer();
  static void SdlFill(void* user, Uint8* stream, int length);

  const std::string name_;
  const DriverConfig config_;
  bool initialised_ = false;
  // Guards the buffers, the running state and the counters. It is released around the host's
  // callbacks, so that they can call back into the driver.
  std::mutex mutex_;
  std::condition_variable wake_;
  double rate_;
  std::vector<Channel> channels_;
  std::int32_t size_ = 0;
  ASIOCallbacks callbacks_{};
  // Set by Start and cleared by Stop; the pacer and SdlFill test it to know when to end.
  bool running_ = false;
  // The half the host fills next, 0 or 1.
  int index_ = 0;
  std::int64_t samplePosition_ = 0;
  std::int64_t switches_ = 0;
  // Pacing on the process clock.
  std::thread pacer_;
  // Set by the timer's callback; together with `running_` it is what the pacer waits on.
  bool due_ = false;
  base::TimerId timer_{};
  bool timerSet_ = false;
  // SDL output: frames of the last played half not yet taken by SDL.
  SDL_AudioDeviceID sdl_ = 0;
  std::shared_ptr<SdlLink> sdlLink_;
  // Interleaved stereo, so a half of 512 frames makes 1024 entries; `pendingAt_` counts entries,
  // not frames.
  std::vector<std::int32_t> pending_;
  std::size_t pendingAt_ = 0;
};

struct State {
  std::mutex mutex;
  std::map<std::string, Registered> drivers;
  std::unique_ptr<Driver> loaded;
};

// Built on first use with the SDL driver already registered, and not destroyed, so it outlasts
// other statics at exit.
State& TheState() {
  static State* state = [] {
    auto* made = new State;
    DriverConfig sdl;
    sdl.output = DriverConfig::Output::kSdl;
    made->drivers[kSdlDriverName].config = sdl;
    return made;
  }();
  return *state;
}

// Works in three steps: copy the callbacks and index under the lock, call the host without it,
// then lock again to consume the half. `running_` is not tested again, so a half being filled when
// Stop arrives is still played and counted.
void Driver::Switch() {
  ASIOCallbacks callbacks;
  int index;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!running_) return;
    callbacks = callbacks_;
    index = index_;
  }
  // The richer callback needs both the configuration's consent and a host that supplies it;
  // otherwise the plain one is used. With neither, the half is consumed as it stands.
  if (config_.timeInfo && callbacks.bufferSwitchTimeInfo != nullptr) {
    ASIOTime time;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      time.timeInfo.samplePosition = samplePosition_;
      time.timeInfo.sampleRate = rate_;
    }
    time.timeInfo.systemTime = base::CurrentClock().Microseconds() * 1000;
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    callbacks.bufferSwitchTimeInfo(&time, index, ASIOFalse);
  } else if (callbacks.bufferSwitch != nullptr) {
    callbacks.bufferSwitch(index, ASIOFalse);
  }
  std::lock_guard<std::mutex> hold(mutex_);
  if (config_.output == DriverConfig::Output::kRecorded) {
    State& state = TheState();
    std::lock_guard<std::mutex> registry(state.mutex);
    auto found = state.drivers.find(name_);
    // The name may have been unregistered while the driver is loaded; then nothing is recorded,
    // but the counters still advance.
    if (found != state.drivers.end()) {
      auto& played = found->second.played;
      // A driver set up with no outputs (or a count below zero) records none.
      if (config_.outputs > 0 && played.size() < static_cast<std::size_t>(config_.outputs))
        played.resize(static_cast<std::size_t>(config_.outputs));
      for (const Channel& channel : channels_) {
        if (channel.input || channel.number < 0 || static_cast<std::size_t>(channel.number) >= played.size())
          continue;
        auto& out = played[static_cast<std::size_t>(channel.number)];
        const std::uint8_t* half = channel.halves[index].data();
        for (std::int32_t i = 0; i < size_; ++i) {
          // Types other than 32-bit little-endian are recorded as zeros, so the record's length
          // still counts frames.
          std::int32_t value = 0;
          if (channel.type == ASIOSTInt32LSB) std::memcpy(&value, half + 4 * i, 4);
          out.push_back(value);
        }
      }
    }
  } else {
    // Outputs 0 and 1, interleaved for SDL.
    pending_.assign(static_cast<std::size_t>(size_) * 2, 0);
    pendingAt_ = 0;
    for (const Channel& channel : channels_) {
      if (channel.input || channel.number < 0 || channel.number > 1 || channel.type != ASIOSTInt32LSB)
        continue;
      const std::uint8_t* half = channel.halves[index].data();
      // Frame i of channel c lands at 2 * i + c, so frame 3 of output 1 goes to entry 7. Entries
      // no channel writes stay 0, which is silence.
      for (std::int32_t i = 0; i < size_; ++i)
        std::memcpy(&pending_[static_cast<std::size_t>(i) * 2 + channel.number], half + 4 * i, 4);
    }
  }
  // The host gets the other half next time.
  index_ = 1 - index_;
  samplePosition_ += size_;
  ++switches_;
}

// Sleeps until each due time and then runs one switch, until Stop clears `running_`. The lock is
// held except around the timer's start, the wait and the switch.
void Driver::RunPacer() {
  std::unique_lock<std::mutex> hold(mutex_);
  const std::int64_t start = base::CurrentClock().Microseconds();
  std::int64_t count = 0;
  // A driver set up with a rate no card runs at (0, below zero, not a
  // number, beyond a rate field) is paced at 48 kHz.
  const double rate = rate_ >= 1.0 && rate_ <= 4294967295.0 ? rate_ : 48000.0;
  while (running_) {
    // Due times are worked out from the start, so truncation does not add up. At 48000 Hz and 512
    // frames they are 10666, 21333 and 32000 microseconds; adding 10666 each time would give 31998
    // for the third.
    ++count;
    const std::int64_t due =
        start + static_cast<std::int64_t>(static_cast<double>(count) * size_ * 1e6 / rate);
    // Cleared before the timer starts, so a timer that fires before the wait below is not missed.
    due_ = false;
    // Started without the lock: a timer already due fires at once, and a
    // manual clock may be firing it on another thread that wants the lock.
    hold.unlock();
    const base::TimerId timer = base::CurrentClock().StartTimer(due, [this] {
      std::lock_guard<std::mutex> fired(mutex_);
      due_ = true;
      wake_.notify_all();
    });
    hold.lock();
    timer_ = timer;
    timerSet_ = true;
    wake_.wait(hold, [&] { return due_ || !running_; });
    if (!running_) break;
    // Switch takes the mutex itself, and it is not recursive.
    hold.unlock();
    Switch();
    hold.lock();
  }
}

// Fills SDL's request from the pending entries, running a switch whenever they are used up; what
// is left over serves the next request. A request of 4096 bytes is 1024 entries, so with halves of
// 256 frames, 512 entries each, it takes two switches if nothing is pending.
void Driver::SdlFill(void* user, Uint8* stream, int length) {
  auto* link = static_cast<SdlLink*>(user);
  auto* out = reinterpret_cast<std::int32_t*>(stream);
  std::size_t wanted = static_cast<std::size_t>(length) / 4;
  std::lock_guard<std::mutex> linked(link->mutex);
  Driver* driver = link->driver;
  while (driver != nullptr && wanted > 0) {
    std::size_t available;
    {
      std::lock_guard<std::mutex> hold(driver->mutex_);
      available = driver->pending_.size() - driver->pendingAt_;
      if (available > 0) {
        const std::size_t take = std::min(available, wanted);
        std::memcpy(out, driver->pending_.data() + driver->pendingAt_, take * 4);
        driver->pendingAt_ += take;
        out += take;
        wanted -= take;
        continue;
      }
      // A stopped driver gets no more switches; the rest of the request is silence.
      if (!driver->running_) break;
    }
    // Called without the driver's mutex but with the link's still held, which keeps the driver
    // alive through the host's callback.
    driver->Switch();
  }
  if (wanted > 0) std::memset(out, 0, wanted * 4);
}

ASIOError Driver::Start() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (channels_.empty()) return ASE_InvalidMode;
  // Starting twice is harmless: the running stream keeps its position and counters.
  if (running_) return ASE_OK;
  // Set before the thread or device exists. The pacer blocks on the mutex until Start returns and
  // then has to find this true, or it would end at once.
  running_ = true;
  index_ = 0;
  samplePosition_ = 0;
  switches_ = 0;
  if (config_.output == DriverConfig::Output::kRecorded) {
    pacer_ = std::thread([this] { RunPacer(); });
    return ASE_OK;
  }
  pending_.clear();
  pendingAt_ = 0;
  // Released because opening a device can take long. `running_` already turns away a second Start
  // or a change of rate.
  hold.unlock();
  // SDL's sound starts its event queue, which would take SIGINT and SIGTERM
  // for a quit event nobody reads: the program would no longer end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SDL_TLSCleanup();
    hold.lock();
    // Undone on failure, so that a later Start can try again.
    running_ = false;
    return ASE_HWMalfunction;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate_);
  want.format = AUDIO_S32LSB;
  want.channels = 2;
  want.samples = static_cast<Uint16>(size_);
  auto link = std::make_shared<SdlLink>();
  link->driver = this;
  want.callback = &Driver::SdlFill;
  // SDL keeps this as a bare pointer; `sdlLink_`, and later the closing thread, hold the shared
  // pointer that keeps it valid.
  want.userdata = link.get();
  SDL_AudioSpec have{};
  // The final 0 allows no changes to the format, so SDL converts where needed and SdlFill can rely
  // on 32-bit stereo.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_TLSCleanup();
    hold.lock();
    running_ = false;
    return ASE_HWMalfunction;
  }
  // SDL opens devices paused, so no request arrives before these members are stored and the device
  // is unpaused below.
  hold.lock();
  sdl_ = device;
  sdlLink_ = std::move(link);
  hold.unlock();
  SDL_PauseAudioDevice(device, 0);
  return ASE_OK;
}

// Ends the switches and waits for one in progress, so it must not be called from the host's switch
// callback. Stopping a driver that is not running does nothing and returns ASE_OK.
ASIOError Driver::Stop() {
  std::thread pacer;
  SDL_AudioDeviceID sdl;
  std::shared_ptr<SdlLink> link;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!running_) return ASE_OK;
    running_ = false;
    wake_.notify_all();
    // Moved out under the lock, so a second call finds `running_` false and leaves the teardown to
    // this one.
    pacer = std::move(pacer_);
    sdl = std::exchange(sdl_, 0);
    link = std::move(sdlLink_);
  }
  // Joined without the lock, which the pacer needs in order to see that it should end.
  if (pacer.joinable()) pacer.join();
  bool cancel = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // With the pacer gone no new timer can be set. One still pending points at this driver and has
    // to be cancelled before the driver goes.
    cancel = std::exchange(timerSet_, false);
  }
  // Cancelled outside the lock: a timer firing now takes it.
  if (cancel) base::CurrentClock().CancelTimer(timer_);
  if (link != nullptr) {
    // Waits for a period SDL's thread is filling, then SDL's thread finds
    // no driver any more.
    std::lock_guard<std::mutex> hold(link->mutex);
    link->driver = nullptr;
  }
  if (sdl != 0) {
    // The closing thread takes over the link, since SDL may still use it after this call has
    // stopped waiting.
    CloseSdlDevice(sdl, std::move(link));
    SDL_TLSCleanup();
  }
  return ASE_OK;
}

Driver* Loaded() { return TheState().loaded.get(); }

}  // namespace

void RegisterDriver(const std::string& name, const DriverConfig& config) {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.mutex);
  // Cut to 31 characters to fit, with its terminator, the 32 bytes that getDriverNames writes per
  // name.
  Registered& entry = state.drivers[name.substr(0, 31)];
  // A driver already loaded under this name keeps its own copy of the old configuration.
  entry.config = config;
  entry.played.clear();
}

void UnregisterDriver(const std::string& name) {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.mutex);
  // A loaded driver of this name runs on, but its switches are no longer recorded.
  state.drivers.erase(name);
}

// Returns a copy, so the caller can read it while switches go on. The record outlives the driver
// and is cleared when the name is loaded or registered again; an unknown name or channel gives an
// empty list.
std::vector<std::int32_t> PlayedSamples(const std::string& name, std::int32_t channel) {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.mutex);
  auto found = state.drivers.find(name);
  if (found == state.drivers.end() || channel < 0 ||
      channel >= static_cast<std::int32_t>(found->second.played.size()))
    return {};
  return found->second.played[static_cast<std::size_t>(channel)];
}

// An empty function removes the hook.
void SetSdlCloseHoldForTests(std::function<void()> hold) {
  std::lock_guard<std::mutex> guard(closeHoldLock);
  closeHold = std::move(hold);
}

// Counts since the last Start; the figure stays readable after a stop and is 0 with no driver
// loaded.
std::int64_t SwitchCount() {
  Driver* driver = Loaded();
  return driver != nullptr ? driver->Switches() : 0;
}

}  // namespace asio

using asio::TheState;

AsioDrivers::AsioDrivers() = default;

// The loaded driver belongs to the process, not to this object, so destroying any AsioDrivers
// unloads it.
AsioDrivers::~AsioDrivers() { removeCurrentDriver(); }

std::int32_t AsioDrivers::asioGetNumDev() {
  asio::State& state = TheState();
  std::lock_guard<std::mutex> hold(state.mutex);
  return static_cast<std::int32_t>(state.drivers.size());
}

// Names come in the map's sorted order. Each of the `maxDrivers` slots must have room for 32
// bytes.
std::int32_t AsioDrivers::getDriverNames(char** names, std::int32_t maxDrivers) {
  asio::State& state = TheState();
  std::lock_guard<std::mutex> hold(state.mutex);
  std::int32_t count = 0;
  for (const auto& [name, entry] : state.drivers) {
    if (count >= maxDrivers) break;
    std::snprintf(names[count++], 32, "%s", name.c_str());
  }
  return count;
}

bool AsioDrivers::loadDriver(const char* name) {
  // The old driver goes first, even if the new name then turns out to be unknown, which leaves
  // none loaded.
  removeCurrentDriver();
  asio::State& state = TheState();
  std::lock_guard<std::mutex> hold(state.mutex);
  auto found = state.drivers.find(name != nullptr ? name : "");
  if (found == state.drivers.end()) return false;
  // Each load starts a fresh record.
  found->second.played.clear();
  state.loaded = std::make_unique<asio::Driver>(found->first, found->second.config);
  return true;
}

void AsioDrivers::removeCurrentDriver() {
  std::unique_ptr<asio::Driver> gone;
  {
    asio::State& state = TheState();
    std::lock_guard<std::mutex> hold(state.mutex);
    gone = std::move(state.loaded);
  }
  // Stopped outside the registry's lock: a switch in progress records into it.
  gone.reset();
}

// Declares `driver` in the calling function and returns from it when none is loaded, so it has to
// come before any use of `driver`.
#define ASIO_DRIVER_OR_FAIL              \
  asio::Driver* driver = asio::Loaded(); \
  if (driver == nullptr) return ASE_NotPresent;

ASIOError ASIOInit(ASIODriverInfo* info) {
  ASIO_DRIVER_OR_FAIL
  if (info == nullptr) return ASE_InvalidParameter;
  return driver->Init(info);
}

// Stops the driver and frees its buffers but leaves it loaded and initialised. The result of
// DisposeBuffers is dropped, so having no buffers is not an error here.
ASIOError ASIOExit() {
  ASIO_DRIVER_OR_FAIL
  driver->DisposeBuffers();
  return ASE_OK;
}

ASIOError ASIOStart() {
  ASIO_DRIVER_OR_FAIL
  return driver->Initialised() ? driver->Start() : ASE_NotPresent;
}

ASIOError ASIOStop() {
  ASIO_DRIVER_OR_FAIL
  return driver->Stop();
}

ASIOError ASIOGetChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) {
  ASIO_DRIVER_OR_FAIL
  if (!driver->Initialised()) return ASE_NotPresent;
  *numInputChannels = driver->Config().inputs;
  *numOutputChannels = driver->Config().outputs;
  return ASE_OK;
}

// Comes straight from the configuration and, unlike the channel and buffer size queries, does not
// need ASIOInit first.
ASIOError ASIOGetLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) {
  ASIO_DRIVER_OR_FAIL
  *inputLatency = driver->Config().inputLatency;
  *outputLatency = driver->Config().outputLatency;
  return ASE_OK;
}

ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                            std::int32_t* granularity) {
  ASIO_DRIVER_OR_FAIL
  if (!driver->Initialised()) return ASE_NotPresent;
  *minSize = driver->Config().minSize;
  *maxSize = driver->Config().maxSize;
  *preferredSize = driver->Config().preferredSize;
  *granularity = driver->Config().granularity;
  return ASE_OK;
}

ASIOError ASIOCanSampleRate(ASIOSampleRate rate) {
  ASIO_DRIVER_OR_FAIL
  return driver->CanSampleRate(rate);
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
  ASIO_DRIVER_OR_FAIL
  *rate = driver->Rate();
  return ASE_OK;
}

ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
  ASIO_DRIVER_OR_FAIL
  return driver->SetSampleRate(rate);
}

ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) {
  ASIO_DRIVER_OR_FAIL
  return driver->GetSamplePosition(position, time);
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
  ASIO_DRIVER_OR_FAIL
  if (info == nullptr) return ASE_InvalidParameter;
  return driver->GetChannelInfo(info);
}

// Needs ASIOInit first, and has to succeed before ASIOStart, which refuses a driver without
// channels.
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            ASIOCallbacks* callbacks) {
  ASIO_DRIVER_OR_FAIL
  if (!driver->Initialised()) return ASE_NotPresent;
  return driver->CreateBuffers(infos, count, bufferSize, callbacks);
}

ASIOError ASIODisposeBuffers() {
  ASIO_DRIVER_OR_FAIL
  return driver->DisposeBuffers();
}

// ASE_NotPresent can also mean that the loaded driver is configured to do without this call.
ASIOError ASIOOutputReady() {
  ASIO_DRIVER_OR_FAIL
  return driver->Config().outputReady ? ASE_OK : ASE_NotPresent;
}

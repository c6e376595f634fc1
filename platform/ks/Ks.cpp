/*
 * Provides the Windows event, SetupAPI and kernel streaming calls in user space, with audio pins
 * that play through SDL or are recorded against the process clock. A client lists filters through
 * a device set, opens one by path, queries its pins, creates a pin, sets its state and writes
 * packets to it. Written packets queue on the pin until the pacing thread or SDL's callback
 * consumes them, which fills in the OVERLAPPED and signals its event. Handles are object addresses
 * checked against a shared set of live objects, and the filter list and recorded samples sit in
 * one shared store. A pin's mutex is taken before the store, live-set and event locks, and SDL's
 * link lock is taken before the pin's.
 */
#include "ks/Ks.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/RunWithin.h"
#include "ks/KsFilters.h"

namespace ks {

namespace {

// Kept per thread, as on Windows. Successful calls do not clear it, so it means something only
// straight after a failure.
thread_local DWORD lastError = 0;

// Every handle is one of these; a handle that is not live is refused.
struct Object {
  // The tag lets Lookup refuse a live handle of the wrong kind before it casts, for example a pin
  // passed where an event is expected.
  enum class Kind { kEvent, kSet, kFilter, kPin } kind;
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
};

// Events share one lock and one condition, so a wait for several events
// sleeps on one thing. Never destroyed: a thread may still wait at exit.
std::mutex& eventLock = *new std::mutex;
// Waiters may be sleeping on different events, so a change has to wake them with notify_all;
// notify_one could wake a thread that has no interest in it.
std::condition_variable& eventChanged = *new std::condition_variable;

struct Event : Object {
  Event(bool manualReset, bool initial) : Object(Kind::kEvent), manual(manualReset), signalled(initial) {}
  // A manual event stays signalled until ResetEvent; otherwise the wait that the event satisfies
  // clears it.
  bool manual;
  bool signalled;
};

// Guards the set returned by Live(). It is not recursive, so code that may reach Lookup or Signal
// must not hold it.
std::mutex& liveLock = *new std::mutex;
std::set<Object*>& Live() {
  static auto* live = new std::set<Object*>;
  return *live;
}

HANDLE Register(Object* object) {
  std::lock_guard<std::mutex> hold(liveLock);
  Live().insert(object);
  return object;
}

// The live object of `handle` (the lowest bit masked off), of `kind`, or null.
template <class T>
T* Lookup(HANDLE handle, Object::Kind kind) {
  // Windows lets a caller set the lowest bit of an OVERLAPPED's hEvent to keep the completion away
  // from a completion port. Objects are aligned to more than one byte, so clearing the bit gives
  // the address back: 0x1001 becomes 0x1000.
  auto* object = reinterpret_cast<Object*>(reinterpret_cast<std::uintptr_t>(handle) & ~std::uintptr_t{1});
  std::lock_guard<std::mutex> hold(liveLock);
  // Membership is tested first, so an address that is not in the set is never dereferenced to read
  // its kind.
  if (Live().count(object) == 0 || object->kind != kind) return nullptr;
  return static_cast<T*>(object);
}

// A null or closed handle is ignored, so a packet whose OVERLAPPED carries no event still
// completes.
void Signal(HANDLE handle) {
  if (Event* event = Lookup<Event>(handle, Object::Kind::kEvent)) {
    std::lock_guard<std::mutex> hold(eventLock);
    event->signalled = true;
    eventChanged.notify_all();
  }
}

// ---------------------------------------------------------------- filters

struct Played {
  // Interleaved 16-bit samples in the order the packets were completed; cancelled packets add
  // nothing.
  std::vector<std::int16_t> samples;
  std::int64_t packets = 0;
};

struct Filters {
  std::mutex mutex;
  std::vector<FilterDescription> registered;  // listed before the built-in one
  FilterDescription sdl;
  // When false, the SDL filter can be neither enumerated nor opened, since both go through
  // ListedFilters.
  bool sdlListed = true;
  // Keyed by filter path rather than by pin, so recordings can still be read after the pin and the
  // filter are closed.
  std::map<std::u16string, Played> played;
};

// Built once, on first use, and not freed. The SDL filter gets one pin with the default
// description.
Filters& TheFilters() {
  static Filters* filters = [] {
    auto* made = new Filters;
    made->sdl.path = kSdlFilterPath;
    made->sdl.output = FilterDescription::Output::kSdl;
    made->sdl.pins.push_back(PinDescription{});
    return made;
  }();
  return *filters;
}

// Returns copies so that callers can search and filter the list without holding the store's lock.
std::vector<FilterDescription> ListedFilters() {
  Filters& filters = TheFilters();
  std::lock_guard<std::mutex> hold(filters.mutex);
  std::vector<FilterDescription> all = filters.registered;
  if (filters.sdlListed) all.push_back(filters.sdl);
  return all;
}

// The first match wins, and registered filters come first, so one registered under the SDL
// filter's path hides the built-in one. `found` is left alone when nothing matches.
bool FindFilter(const std::u16string& path, FilterDescription* found) {
  for (const FilterDescription& filter : ListedFilters()) {
    if (filter.path != path) continue;
    *found = filter;
    return true;
  }
  return false;
}

// Audio and render membership are flags of the description, while capture follows from having at
// least one pin whose data flows out. Other categories match nothing.
bool InCategory(const FilterDescription& filter, const GUID& category) {
  if (category == KSCATEGORY_AUDIO) return filter.audio;
  if (category == KSCATEGORY_RENDER) return filter.render;
  if (category == KSCATEGORY_CAPTURE) {
    for (const PinDescription& pin : filter.pins)
      if (pin.dataFlow == KSPIN_DATAFLOW_OUT) return true;
  }
  return false;
}

// A pin described without ranges gets a default: PCM, up to 2 channels, 16 bits, 8000 to 192000
// Hz.
std::vector<KSDATARANGE_AUDIO> RangesOf(const PinDescription& pin) {
  if (!pin.ranges.empty()) return pin.ranges;
  return {PcmRange(2, 16, 16, 8000, 192000)};
}

// A snapshot taken when the set is made. Later registrations do not alter it, so the indexes
// handed out for it stay good until it is closed.
struct DeviceSet : Object {
  DeviceSet() : Object(Kind::kSet) {}
  GUID category;
  std::vector<FilterDescription> filters;
};

struct Filter : Object {
  Filter() : Object(Kind::kFilter) {}
  FilterDescription description;
  std::vector<ULONG> instances;  // pins made, per pin id
};

// ---------------------------------------------------------------- pins

struct Packet {
  // Both pointers belong to the caller, who must keep the header, its data and the OVERLAPPED
  // alive until the packet completes, whether played or cancelled.
  KSSTREAM_HEADER* header;
  OVERLAPPED* overlapped;
  std::size_t taken = 0;  // bytes SDL has taken
};

struct Pin;

// What SDL's audio thread reaches a pin through. Closing the pin cuts it
// before SDL's device is closed, so a close that the sound system holds up
// never leaves SDL's thread with a pin (or packets) that have gone.
struct SdlLink {
  std::mutex mutex;
  Pin* pin = nullptr;
};

std::mutex closeHoldLock;
std::function<void()> closeHold;  // tests: runs before SDL's close

struct Pin : Object {
  Pin() : Object(Kind::kPin) {}
  ~Pin() override;

  void SetState(ULONG newState);
  void Write(KSSTREAM_HEADER* header, OVERLAPPED* overlapped);
  void Complete(Packet& packet, bool played);
  void CancelAll();
  void Pace();
  static void SdlFill(void* user, Uint8* stream, int length);

  // The filter may be closed before its pin, so CloseHandle looks this up among the live objects
  // before using it.
  Filter* filter = nullptr;
  ULONG pinId = 0;
  std::u16string path;
  // Chooses the consumer: true means the pacing thread plays the packets and their samples are
  // stored, false means SDL's callback takes them.
  bool recorded = true;
  WAVEFORMATEX format;
  // Guards the state, queue, closing flag, generation and SDL device id, which the client's
  // threads share with the pacer or SDL's thread.
  std::mutex mutex;
  std::condition_variable changed;
  ULONG state = KSSTATE_STOP;
  std::deque<Packet> queue;
  bool closing = false;
  // Pacing on the process clock (recorded filters).
  std::thread pacer;
  std::uint64_t generation = 0;  // bumped by every state change
  // SDL output.
  SDL_AudioDeviceID sdl = 0;
  std::shared_ptr<SdlLink> sdlLink;
};

// Called with the pin's mutex held; the caller removes the packet from the queue afterwards. The
// result fields are written before the signal, because a woken owner may read them, or reuse the
// packet, at once.
void Pin::Complete(Packet& packet, bool played) {
  if (played && recorded) {
    Filters& filters = TheFilters();
    std::lock_guard<std::mutex> hold(filters.mutex);
    Played& out = filters.played[path];
    const auto* data = static_cast<const std::int16_t*>(packet.header->Data);
    // DataUsed counts bytes and the store holds 16-bit samples, so 1920 bytes append 960 samples.
    out.samples.insert(out.samples.end(), data, data + packet.header->DataUsed / 2);
    ++out.packets;
  }
  packet.overlapped->Internal = played ? 0 : 0xC0000120;  // STATUS_CANCELLED
  packet.overlapped->InternalHigh = played ? packet.header->DataUsed : 0;
  Signal(packet.overlapped->hEvent);
}

void Pin::CancelAll() {
  while (!queue.empty()) {
    Complete(queue.front(), false);
    queue.pop_front();
  }
}

// Stopping cancels what is queued, while the states between stop and run keep it for later. The
// generation goes up even when the state stays the same, which makes Pace drop the timer it is
// waiting on.
void Pin::SetState(ULONG newState) {
  SDL_AudioDeviceID device;
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (newState == KSSTATE_STOP) CancelAll();
    state = newState;
    ++generation;
    changed.notify_all();
    device = sdl;
  }
  // Outside the pin's lock: SDL's audio thread holds SDL's own lock when it
  // takes ours.
  if (device != 0) SDL_PauseAudioDevice(device, newState == KSSTATE_RUN ? 0 : 1);
}

void Pin::Write(KSSTREAM_HEADER* header, OVERLAPPED* overlapped) {
  std::lock_guard<std::mutex> hold(mutex);
  Packet packet{header, overlapped};
  // A stopped pin holds no packets, so this one is completed as cancelled straight away. In the
  // other states it is queued, and it is consumed only while the pin runs.
  if (state == KSSTATE_STOP) {
    Complete(packet, false);
    return;
  }
  queue.push_back(packet);
  changed.notify_all();
}

// Plays the front packet once its time has come on the process clock.
void Pin::Pace() {
  std::unique_lock<std::mutex> hold(mutex);
  // The time at which the packet now playing began. After a packet plays it moves to that packet's
  // due time, not to the current time, so late wake-ups do not add up to drift.
  std::int64_t base = 0;
  bool timing = false;
  while (!closing) {
    if (state != KSSTATE_RUN || queue.empty()) {
      // A pause or an empty queue breaks the chain of due times; the next packet is timed afresh
      // from the moment it can start.
      timing = false;
      changed.wait(hold);
      continue;
    }
    if (!timing) {
      base = base::CurrentClock().Microseconds();
      timing = true;
    }
    // Frames are bytes over block size: 1920 bytes of 16-bit stereo, at 4 bytes a frame, make 480.
    // The lower bounds of 1 here and below keep the divisions away from zero.
    const std::uint32_t frames =
        queue.front().header->DataUsed / std::max<std::uint32_t>(format.nBlockAlign, 1);
    // 480 frames at 48000 Hz last 480 * 1e6 / 48000 = 10000 microseconds, so the packet completes
    // 10 ms after `base`.
    const std::int64_t due =
        base + static_cast<std::int64_t>(static_cast<double>(frames) * 1e6 /
                                         std::max(std::uint32_t{format.nSamplesPerSec}, 1u));
    // Read before the lock is let go, so a state change made while the timer is being started is
    // still noticed by the wait.
    const std::uint64_t started = generation;
    // Each timer has its own flag, shared with its callback, so a late callback from an earlier
    // timer cannot pass for the current one.
    auto fired = std::make_shared<bool>(false);
    // Started without the pin's lock: the timer may fire at once, on this
    // thread or on the thread that moves a manual clock.
    hold.unlock();
    const base::TimerId timer = base::CurrentClock().StartTimer(due, [this, fired] {
      std::lock_guard<std::mutex> firing(mutex);
      *fired = true;
      changed.notify_all();
    });
    hold.lock();
    changed.wait(hold, [&] { return *fired || closing || generation != started; });
    // Woken by closing or a state change before the time came. The callback takes the pin's mutex,
    // so the lock is released around the cancel. A packet interrupted this way stays queued and is
    // timed again for its full length.
    if (!*fired) {
      hold.unlock();
      base::CurrentClock().CancelTimer(timer);
      hold.lock();
      timing = false;
      continue;
    }
    base = due;
    // The state may have changed, or a stop may have emptied the queue, between the timer firing
    // and this thread getting the lock back.
    if (state == KSSTATE_RUN && !queue.empty()) {
      Complete(queue.front(), true);
      queue.pop_front();
    }
  }
}

// Runs on SDL's audio thread and fills one period, joining packets as needed. With a 2048-byte
// period and 1920-byte packets, the first packet is used up and completed, and the next gives 128
// bytes and stays queued with `taken` at 128. Completion therefore means SDL has copied the data,
// not that it has been heard.
void Pin::SdlFill(void* user, Uint8* stream, int length) {
  auto* link = static_cast<SdlLink*>(user);
  std::size_t filled = 0;
  const auto wanted = static_cast<std::size_t>(length);
  std::lock_guard<std::mutex> linked(link->mutex);
  Pin* pin = link->pin;
  if (pin == nullptr) {
    std::memset(stream, 0, wanted);
    return;
  }
  std::lock_guard<std::mutex> hold(pin->mutex);
  while (filled < wanted && pin->state == KSSTATE_RUN && !pin->queue.empty()) {
    Packet& packet = pin->queue.front();
    const std::size_t left = packet.header->DataUsed - packet.taken;
    const std::size_t take = std::min(left, wanted - filled);
    std::memcpy(stream + filled, static_cast<const std::uint8_t*>(packet.header->Data) + packet.taken, take);
    filled += take;
    packet.taken += take;
    // An empty packet also passes this test, so it completes at once instead of keeping the loop
    // from moving on.
    if (packet.taken >= packet.header->DataUsed) {
      pin->Complete(packet, true);
      pin->queue.pop_front();
    }
  }
  // A pin that is not running, or has run dry, plays silence, which is zero for signed 16-bit
  // samples.
  if (filled < wanted) std::memset(stream + filled, 0, wanted - filled);
}

// Takes the consumers away first and the packets last. The pacer is joined and SDL's thread is cut
// off from the pin before the remaining packets are cancelled, so no packet is completed twice.
Pin::~Pin() {
  SDL_AudioDeviceID device;
  {
    std::lock_guard<std::mutex> hold(mutex);
    closing = true;
    changed.notify_all();
    device = std::exchange(sdl, 0);
  }
  // Joined without the pin's mutex, which Pace needs to wake up and see `closing`.
  if (pacer.joinable()) pacer.join();
  if (sdlLink != nullptr) {
    // Waits for a period SDL's thread is filling; after it SDL's thread
    // finds no pin.
    std::lock_guard<std::mutex> hold(sdlLink->mutex);
    sdlLink->pin = nullptr;
  }
  if (device != 0) {
    // SDL's close waits for its audio thread, which the sound system can
    // hold for as long as it likes (D-Bus): after kSdlCloseWaitMilliseconds
    // of the process clock the pin closes without it, and the close, which
    // keeps the link, ends by itself.
    std::function<void()> before;
    {
      // Copied out under the lock and run without it, so a hold that blocks does not also block
      // SetSdlCloseHoldForTests.
      std::lock_guard<std::mutex> hold(closeHoldLock);
      before = closeHold;
    }
    // SDL was given only a raw pointer to the link, so the closure owns it until
    // SDL_CloseAudioDevice has returned and the callback can no longer run.
    base::RunWithin(
        [device, link = std::move(sdlLink), before] {
          if (before) before();
          SDL_CloseAudioDevice(device);
          SDL_QuitSubSystem(SDL_INIT_AUDIO);
          SDL_TLSCleanup();
        },
        kSdlCloseWaitMilliseconds);
    SDL_TLSCleanup();
  }
  std::lock_guard<std::mutex> hold(mutex);
  // Signals the owners of packets that were never played, so a thread waiting on one of their
  // events is released.
  CancelAll();
}

// One single range has to accept the whole format; limits from different ranges are not combined.
// Against the default range, 2 channels of 16 bits at 48000 Hz fit, while 6 channels exceed the
// maximum of 2.
bool FormatFits(const PinDescription& pin, const WAVEFORMATEX& wave, const GUID& subFormat) {
  for (const KSDATARANGE_AUDIO& range : RangesOf(pin)) {
    const bool major = range.DataRange.MajorFormat == KSDATAFORMAT_TYPE_AUDIO ||
                       range.DataRange.MajorFormat == KSDATAFORMAT_TYPE_WILDCARD;
    const bool sub =
        range.DataRange.SubFormat == subFormat || range.DataRange.SubFormat == KSDATAFORMAT_SUBTYPE_WILDCARD;
    if (major && sub && wave.nChannels >= 1 && wave.nChannels <= range.MaximumChannels &&
        wave.wBitsPerSample >= range.MinimumBitsPerSample &&
        wave.wBitsPerSample <= range.MaximumBitsPerSample &&
        wave.nSamplesPerSec >= range.MinimumSampleFrequency &&
        wave.nSamplesPerSec <= range.MaximumSampleFrequency)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------- properties

// A property value, read into `out`; false with the last error when it
// cannot be.
bool Answer(const void* value, std::size_t size, void* out, DWORD outSize, DWORD* returned) {
  // The size is reported even on failure, so a caller can ask with an empty buffer, allocate, and
  // ask again. The error tells the cases apart: ERROR_MORE_DATA for a zero-length buffer,
  // ERROR_INSUFFICIENT_BUFFER for one that is too short or null.
  if (returned != nullptr) *returned = static_cast<DWORD>(size);
  if (outSize == 0) {
    lastError = ERROR_MORE_DATA;
    return false;
  }
  if (outSize < size || out == nullptr) {
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  std::memcpy(out, value, size);
  return true;
}

// Lays out a KSMULTIPLE_ITEM header followed by the items, with the header's size covering the
// whole block. Each item is padded up to a multiple of 8: one of 20 bytes takes (20 + 7) & ~7 =
// 24. The padding is zero because the vector starts zeroed.
template <class T>
std::vector<std::uint8_t> MultipleItem(const std::vector<T>& items) {
  // Items of a multiple item are 8-byte aligned.
  const std::size_t stride = (sizeof(T) + 7) & ~std::size_t{7};
  std::vector<std::uint8_t> bytes(sizeof(KSMULTIPLE_ITEM) + stride * items.size());
  KSMULTIPLE_ITEM header{static_cast<ULONG>(bytes.size()), static_cast<ULONG>(items.size())};
  std::memcpy(bytes.data(), &header, sizeof header);
  for (std::size_t i = 0; i < items.size(); ++i)
    std::memcpy(bytes.data() + sizeof header + stride * i, &items[i], sizeof(T));
  return bytes;
}

bool FilterProperty(Filter* filter, const KSP_PIN& request, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned) {
  const KSPROPERTY& property = request.Property;
  if (!(property.Set == KSPROPSETID_Pin) || (property.Flags & KSPROPERTY_TYPE_GET) == 0) {
    lastError = ERROR_NOT_FOUND;
    return false;
  }
  const auto& pins = filter->description.pins;
  // Answered before the pin id is checked, because the pin count concerns the filter and a bare
  // KSPROPERTY is enough to ask for it.
  if (property.Id == KSPROPERTY_PIN_CTYPES) {
    const ULONG count = static_cast<ULONG>(pins.size());
    return Answer(&count, sizeof count, out, outSize, returned);
  }
  // DeviceIoControl copies only as many bytes as the caller gave, so PinId is meaningful only when
  // a whole KSP_PIN came in.
  if (inSize < sizeof(KSP_PIN) || request.PinId >= pins.size()) {
    lastError = ERROR_NOT_FOUND;
    return false;
  }
  const PinDescription& pin = pins[request.PinId];
  switch (property.Id) {
    case KSPROPERTY_PIN_DATAFLOW:
      return Answer(&pin.dataFlow, sizeof(ULONG), out, outSize, returned);
    case KSPROPERTY_PIN_COMMUNICATION:
      return Answer(&pin.communication, sizeof(ULONG), out, outSize, returned);
    case KSPROPERTY_PIN_CINSTANCES:
    case KSPROPERTY_PIN_GLOBALCINSTANCES: {
      // Both instance properties get the same pair: the pin's limit and the number of pins now
      // open through this filter handle.
      const KSPIN_CINSTANCES instances{pin.maxInstances, filter->instances[request.PinId]};
      return Answer(&instances, sizeof instances, out, outSize, returned);
    }
    case KSPROPERTY_PIN_INTERFACES: {
      KSPIN_INTERFACE standard{KSINTERFACESETID_Standard, 0, 0};
      // A pin marked as lacking the standard interface offers id 1 of the same set, so a client
      // that looks for id 0 finds no match. Mediums below work the same way.
      KSPIN_INTERFACE other{KSINTERFACESETID_Standard, 1, 0};
      const auto bytes = MultipleItem(std::vector<KSPIN_INTERFACE>{pin.standardInterface ? standard : other});
      return Answer(bytes.data(), bytes.size(), out, outSize, returned);
    }
    case KSPROPERTY_PIN_MEDIUMS: {
      KSPIN_MEDIUM standard{KSMEDIUMSETID_Standard, 0, 0};
      KSPIN_MEDIUM other{KSMEDIUMSETID_Standard, 1, 0};
      const auto bytes = MultipleItem(std::vector<KSPIN_MEDIUM>{pin.standardMedium ? standard : other});
      return Answer(bytes.data(), bytes.size(), out, outSize, returned);
    }
    case KSPROPERTY_PIN_DATARANGES: {
      const auto bytes = MultipleItem(RangesOf(pin));
      return Answer(bytes.data(), bytes.size(), out, outSize, returned);
    }
    case KSPROPERTY_PIN_CATEGORY: {
      const GUID category = KSCATEGORY_AUDIO;
      return Answer(&category, sizeof category, out, outSize, returned);
    }
    case KSPROPERTY_PIN_NAME:
      // The length includes the terminator, so a name of 5 characters takes 12 bytes.
      return Answer(pin.name.c_str(), (pin.name.size() + 1) * sizeof(char16_t), out, outSize, returned);
    default:
      lastError = ERROR_NOT_FOUND;
      return false;
  }
}

bool PinProperty(Pin* pin, const KSPROPERTY& property, void* out, DWORD outSize, DWORD* returned) {
  if (!(property.Set == KSPROPSETID_Connection) || property.Id != KSPROPERTY_CONNECTION_STATE) {
    lastError = ERROR_NOT_FOUND;
    return false;
  }
  if (property.Flags & KSPROPERTY_TYPE_SET) {
    // For a set request the new state arrives in the output buffer, which is where kernel
    // streaming carries property values in both directions.
    if (out == nullptr || outSize < sizeof(ULONG)) {
      lastError = ERROR_INVALID_PARAMETER;
      return false;
    }
    ULONG state;
    std::memcpy(&state, out, sizeof state);
    // The value goes straight into the pin's state, and KSSTATE_RUN is the highest one accepted.
    if (state > KSSTATE_RUN) {
      lastError = ERROR_INVALID_PARAMETER;
      return false;
    }
    pin->SetState(state);
    if (returned != nullptr) *returned = 0;
    return true;
  }
  ULONG state;
  {
    std::lock_guard<std::mutex> hold(pin->mutex);
    state = pin->state;
  }
  return Answer(&state, sizeof state, out, outSize, returned);
}

}  // namespace

// ---------------------------------------------------------------- errors and events

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// The name and security arguments are ignored, so each call makes a separate event even when names
// are equal.
HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const char16_t*) {
  return Register(new Event(manualReset != 0, initialState != 0));
}

BOOL SetEvent(HANDLE handle) {
  // Checked here because Signal passes over a bad handle silently, whereas the caller is owed an
  // error.
  if (Lookup<Event>(handle, Object::Kind::kEvent) == nullptr) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  Signal(handle);
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  Event* event = Lookup<Event>(handle, Object::Kind::kEvent);
  if (event == nullptr) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(eventLock);
  event->signalled = false;
  return TRUE;
}

// The object leaves the live set before anything else happens, so later lookups fail and a second
// close is refused. It is deleted after the lock is released, because a pin's destructor signals
// events and Signal takes the same lock.
BOOL CloseHandle(HANDLE handle) {
  auto* object = reinterpret_cast<Object*>(reinterpret_cast<std::uintptr_t>(handle) & ~std::uintptr_t{1});
  {
    std::lock_guard<std::mutex> hold(liveLock);
    if (Live().erase(object) == 0) {
      lastError = ERROR_INVALID_HANDLE;
      return FALSE;
    }
  }
  if (object->kind == Object::Kind::kPin) {
    auto* pin = static_cast<Pin*>(object);
    // Gives the instance back to the filter so that another pin can be made, provided the filter
    // is still open.
    if (Filter* filter = Lookup<Filter>(pin->filter, Object::Kind::kFilter)) {
      if (pin->pinId < filter->instances.size() && filter->instances[pin->pinId] > 0)
        --filter->instances[pin->pinId];
    }
  }
  delete object;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  // Supports waiting for one of 1 to 64 events, 64 being the Windows limit; waiting for all of
  // them is refused.
  if (count == 0 || count > 64 || handles == nullptr || waitAll) {
    lastError = ERROR_INVALID_PARAMETER;
    return WAIT_FAILED;
  }
  std::vector<Event*> events(count);
  // Every handle is resolved before the wait starts, so a bad one fails the call without using up
  // an event.
  for (DWORD i = 0; i < count; ++i) {
    events[i] = Lookup<Event>(handles[i], Object::Kind::kEvent);
    if (events[i] == nullptr) {
      lastError = ERROR_INVALID_HANDLE;
      return WAIT_FAILED;
    }
  }
  // A timeout of 0 starts out expired, so the loop looks at the events once and returns. The flag
  // is shared with the timer's callback, which may still run after this call has returned.
  auto timedOut = std::make_shared<bool>(milliseconds == 0);
  base::TimerId timer{};
  const bool timed = milliseconds != INFINITE && milliseconds != 0;
  if (timed) {
    // The clock counts in microseconds: 250 ms becomes now + 250000. An infinite wait starts no
    // timer.
    timer = base::CurrentClock().StartTimer(
        base::CurrentClock().Microseconds() + std::int64_t{milliseconds} * 1000, [timedOut] {
          std::lock_guard<std::mutex> hold(eventLock);
          *timedOut = true;
          eventChanged.notify_all();
        });
  }
  DWORD result = WAIT_TIMEOUT;
  {
    std::unique_lock<std::mutex> hold(eventLock);
    for (;;) {
      // Events are looked at before the timeout, so one that is signalled as time runs out still
      // counts. The lowest index wins, and only that event is reset: if the second and third of
      // three are set, the result is WAIT_OBJECT_0 + 1 and the third stays set.
      auto signalled = std::find_if(events.begin(), events.end(), [](Event* e) { return e->signalled; });
      if (signalled != events.end()) {
        if (!(*signalled)->manual) (*signalled)->signalled = false;
        result = WAIT_OBJECT_0 + static_cast<DWORD>(signalled - events.begin());
        break;
      }
      if (*timedOut) break;
      eventChanged.wait(hold);
    }
  }
  // The timer's callback takes the event lock, so the cancel comes after the block that held it.
  if (timed) base::CurrentClock().CancelTimer(timer);
  return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// ---------------------------------------------------------------- SetupAPI

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const char16_t*, void*, DWORD flags) {
  // Only interface listings are supported. A category that no filter belongs to still gives a
  // valid, empty set, and the caller finds out when enumeration returns no items.
  if (classGuid == nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_DEVINFO;
  }
  auto* set = new DeviceSet();
  set->category = *classGuid;
  for (const FilterDescription& filter : ListedFilters())
    if (InCategory(filter, *classGuid)) set->filters.push_back(filter);
  return Register(set);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, void*, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data) {
  DeviceSet* set = Lookup<DeviceSet>(handle, Object::Kind::kSet);
  if (set == nullptr || data == nullptr || interfaceClass == nullptr || !(*interfaceClass == set->category)) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // Callers count up from 0 until this error tells them the list has ended.
  if (index >= set->filters.size()) {
    lastError = ERROR_NO_MORE_ITEMS;
    return FALSE;
  }
  data->InterfaceClassGuid = set->category;
  data->Flags = SPINT_ACTIVE;
  // The index is kept in Reserved, from which the detail and alias calls find the filter again.
  // The data therefore has to be used with the set that filled it.
  data->Reserved = index;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                      DWORD* requiredSize, void*) {
  DeviceSet* set = Lookup<DeviceSet>(handle, Object::Kind::kSet);
  if (set == nullptr || data == nullptr || data->Reserved >= set->filters.size()) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const std::u16string& path = set->filters[data->Reserved].path;
  // Header bytes before the path plus two bytes per character and terminator: a path of 10
  // characters adds 22. A first call with no buffer fails but reports this size for the second.
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * 2);
  if (requiredSize != nullptr) *requiredSize = needed;
  if (detail == nullptr || detailSize < needed) {
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * 2);
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO handle, const SP_DEVICE_INTERFACE_DATA* data,
                                    const GUID* aliasClass, SP_DEVICE_INTERFACE_DATA* alias) {
  DeviceSet* set = Lookup<DeviceSet>(handle, Object::Kind::kSet);
  if (set == nullptr || data == nullptr || aliasClass == nullptr || alias == nullptr ||
      data->Reserved >= set->filters.size()) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const FilterDescription& filter = set->filters[data->Reserved];
  if (!InCategory(filter, *aliasClass)) {
    lastError = ERROR_NO_SUCH_DEVICE_INTERFACE_ALIAS;
    return FALSE;
  }
  alias->InterfaceClassGuid = *aliasClass;
  alias->Reserved = data->Reserved;
  // An alias can exist and still be inactive: a render alias the description marks so is returned
  // successfully with no SPINT_ACTIVE flag, which the caller has to test.
  alias->Flags = (*aliasClass == KSCATEGORY_RENDER && !filter.renderAliasActive) ? 0 : SPINT_ACTIVE;
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  // CloseHandle would accept a handle of another kind, so the kind is checked first.
  if (Lookup<DeviceSet>(handle, Object::Kind::kSet) == nullptr) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return CloseHandle(handle);
}

// ---------------------------------------------------------------- files, I/O and pins

HANDLE CreateFileW(const char16_t* path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  FilterDescription description;
  // Opens existing filters by exact path; the access, sharing and attribute arguments are ignored.
  if (path == nullptr || disposition != OPEN_EXISTING || !FindFilter(path, &description)) {
    lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  auto* filter = new Filter();
  // The filter keeps its own copy, so registering the path again does not change filters already
  // open. The instance counts get one entry per pin and are indexed by the same pin id.
  filter->description = description;
  filter->instances.assign(description.pins.size(), 0);
  return Register(filter);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped) {
  // Cleared first, so that the byte count copied into the OVERLAPPED below is defined for requests
  // that report none.
  if (returned != nullptr) *returned = 0;
  Filter* filter = Lookup<Filter>(device, Object::Kind::kFilter);
  Pin* pin = filter == nullptr ? Lookup<Pin>(device, Object::Kind::kPin) : nullptr;
  if (filter == nullptr && pin == nullptr) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (code == IOCTL_KS_WRITE_STREAM) {
    if (pin == nullptr || overlapped == nullptr || out == nullptr || outSize < sizeof(KSSTREAM_HEADER)) {
      lastError = ERROR_INVALID_PARAMETER;
      return FALSE;
    }
    // The stream header travels in the output buffer. The call reports ERROR_IO_PENDING even when
    // a stopped pin has already cancelled the packet, so the outcome is read from the OVERLAPPED
    // once its event is signalled.
    pin->Write(static_cast<KSSTREAM_HEADER*>(out), overlapped);
    lastError = ERROR_IO_PENDING;
    return FALSE;
  }
  if (code != IOCTL_KS_PROPERTY || in == nullptr || inSize < sizeof(KSPROPERTY)) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  KSP_PIN request;
  // Copies no more than the caller supplied; a request to a pin may be a bare KSPROPERTY, shorter
  // than KSP_PIN.
  std::memcpy(&request, in, std::min<std::size_t>(inSize, sizeof request));
  const bool done = filter != nullptr ? FilterProperty(filter, request, inSize, out, outSize, returned)
                                      : PinProperty(pin, request.Property, out, outSize, returned);
  // Properties are answered before the call returns, but the OVERLAPPED is completed as well, so a
  // caller that waits on its event is not left hanging. A failed request signals nothing.
  if (done && overlapped != nullptr) {
    overlapped->Internal = 0;
    overlapped->InternalHigh = returned != nullptr ? *returned : 0;
    Signal(overlapped->hEvent);
  }
  return done ? TRUE : FALSE;
}

DWORD KsCreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, DWORD, HANDLE* pinHandle) {
  Filter* filter = Lookup<Filter>(filterHandle, Object::Kind::kFilter);
  // Errors from here on are returned directly and the thread's last error is left alone.
  if (filter == nullptr) return ERROR_INVALID_HANDLE;
  if (connect == nullptr || pinHandle == nullptr) return ERROR_INVALID_PARAMETER;
  if (connect->PinId >= filter->description.pins.size()) return ERROR_NOT_FOUND;
  const PinDescription& description = filter->description.pins[connect->PinId];
  // The data format follows the connect structure directly in memory, and the wave format follows
  // that, so the caller must pass them as one block.
  const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
  WAVEFORMATEX wave;
  std::memcpy(static_cast<void*>(&wave), format + 1, sizeof wave);
  if (description.dataFlow != KSPIN_DATAFLOW_IN || !(format->MajorFormat == KSDATAFORMAT_TYPE_AUDIO) ||
      !(format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
    return ERROR_NO_MATCH;
  GUID subFormat = KSDATAFORMAT_SUBTYPE_PCM;
  if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    if (description.refusesExtensible) return ERROR_NO_MATCH;
    WAVEFORMATEXTENSIBLE extensible;
    // The extensible form is longer than WAVEFORMATEX, so it is read only once the tag says it is
    // there. Its subformat replaces the PCM default in the range check.
    std::memcpy(static_cast<void*>(&extensible), format + 1, sizeof extensible);
    subFormat = extensible.SubFormat;
  } else if (wave.wFormatTag != WAVE_FORMAT_PCM) {
    return ERROR_NO_MATCH;
  }
  // Packets are handled as 16-bit samples throughout, so other widths are refused even if a range
  // allows them. The block size must agree with the channels: 4 bytes for stereo.
  if (!FormatFits(description, wave, subFormat) || wave.wBitsPerSample != 16 ||
      wave.nBlockAlign != wave.nChannels * 2)
    return ERROR_NO_MATCH;
  if (filter->instances[connect->PinId] >= description.maxInstances) return ERROR_NOT_SUPPORTED;

  auto pin = std::make_unique<Pin>();
  pin->filter = filter;
  pin->pinId = connect->PinId;
  pin->path = filter->description.path;
  pin->format = wave;
  pin->recorded = filter->description.output == FilterDescription::Output::kRecorded;
  if (pin->recorded) {
    Pin* raw = pin.get();
    // Started after the fields Pace reads have been filled in. The pin begins in KSSTATE_STOP, so
    // the thread sleeps until the state changes.
    pin->pacer = std::thread([raw] { raw->Pace(); });
  } else {
    // SDL's sound starts its event queue, which would take SIGINT and SIGTERM
    // for a quit event nobody reads: the program would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SDL_TLSCleanup();
      return ERROR_NOT_FOUND;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(wave.nSamplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(wave.nChannels);
    // Frames per callback; at 48000 Hz, 512 frames are about 10.7 ms.
    want.samples = 512;
    pin->sdlLink = std::make_shared<SdlLink>();
    pin->sdlLink->pin = pin.get();
    want.callback = &Pin::SdlFill;
    want.userdata = pin->sdlLink.get();
    SDL_AudioSpec have{};
    // The final 0 allows no changes to the requested format, so SDL converts if the hardware
    // differs and SdlFill can copy packets as they are. The device opens paused and starts when
    // the pin is set to run.
    pin->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (pin->sdl == 0) {
      // With no device id the destructor skips its SDL shutdown, so the subsystem started above is
      // released here.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      SDL_TLSCleanup();
      return ERROR_NOT_FOUND;
    }
  }
  // Counted and registered only when nothing more can fail, so a refused pin uses up no instance
  // and has no handle.
  ++filter->instances[connect->PinId];
  *pinHandle = Register(pin.release());
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- registration

KSDATARANGE_AUDIO PcmRange(ULONG maxChannels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate) {
  // The range names the PCM subformat, so an extensible format with a different subformat does not
  // fit it.
  KSDATARANGE_AUDIO range;
  range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  range.MaximumChannels = maxChannels;
  range.MinimumBitsPerSample = minBits;
  range.MaximumBitsPerSample = maxBits;
  range.MinimumSampleFrequency = minRate;
  range.MaximumSampleFrequency = maxRate;
  return range;
}

void RegisterFilter(const FilterDescription& filter) {
  Filters& filters = TheFilters();
  std::lock_guard<std::mutex> hold(filters.mutex);
  // Registering a path starts its recording afresh. A known path is replaced in place, which keeps
  // its position in the listing.
  filters.played.erase(filter.path);
  for (FilterDescription& existing : filters.registered) {
    if (existing.path != filter.path) continue;
    existing = filter;
    return;
  }
  filters.registered.push_back(filter);
}

void UnregisterFilter(const std::u16string& path) {
  Filters& filters = TheFilters();
  std::lock_guard<std::mutex> hold(filters.mutex);
  auto& list = filters.registered;
  // Filters already open keep their own description, and what was recorded under the path can
  // still be read.
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const FilterDescription& f) { return f.path == path; }),
      list.end());
}

void SetSdlCloseHoldForTests(std::function<void()> hold) {
  // A hold that blocks makes SDL's close outlast the pin's wait, which is how a test reaches that
  // case. An empty function removes the hold.
  std::lock_guard<std::mutex> guard(closeHoldLock);
  closeHold = std::move(hold);
}

void ListSdlFilter(bool listed) {
  Filters& filters = TheFilters();
  std::lock_guard<std::mutex> hold(filters.mutex);
  filters.sdlListed = listed;
}

std::vector<std::int16_t> PlayedSamples(const std::u16string& path) {
  Filters& filters = TheFilters();
  std::lock_guard<std::mutex> hold(filters.mutex);
  // Looked up with find rather than operator[], so asking about a path that has played nothing
  // gives an empty result without adding an entry.
  auto found = filters.played.find(path);
  return found != filters.played.end() ? found->second.samples : std::vector<std::int16_t>();
}

std::int64_t PacketsPlayed(const std::u16string& path) {
  Filters& filters = TheFilters();
  std::lock_guard<std::mutex> hold(filters.mutex);
  auto found = filters.played.find(path);
  return found != filters.played.end() ? found->second.packets : 0;
}

}  // namespace ks

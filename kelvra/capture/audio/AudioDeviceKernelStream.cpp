/*
 * Plays the base class's sample ring on a kernel-streaming pin, using a small ring of packets.
 * Open picks the pin, sizes the packets and starts the thread that executes Run. Start and Stop
 * notify the sink and set events; Run acts on those, changes the pin's state and calls Refill as
 * packets complete. Completion times feed a rate estimate, which Run hands to the base class as
 * its nominal rate. Run closes the pin itself when it ends, so the destructor waits for the thread
 * before it closes the events.
 */
#include "capture/audio/AudioDeviceKernelStream.h"

#include <cstring>
#include <numeric>

#include "base/Clock.h"
#include "capture/audio/ks/CKsEnumFilters.h"
#include "com/Result.h"
#include "framework/os/WaitObject.h"

namespace qd::audio {

AudioDeviceKernelStream::AudioDeviceKernelStream() {
  // Auto-reset events, one per control request. The kPacketDone slot stays null, because Run waits
  // on the event of the current packet instead.
  for (int i = 0; i < kPacketDone; ++i) events_[i] = ks::CreateEventW(nullptr, ks::FALSE, ks::FALSE, nullptr);
  for (Packet& packet : packets_)
    packet.overlapped.hEvent = ks::CreateEventW(nullptr, ks::FALSE, ks::FALSE, nullptr);
  format_.bits = 16;
  format_.bytesPerSample = 2;
}

AudioDeviceKernelStream::~AudioDeviceKernelStream() {
  if (thread_ != nullptr) {
    if (open_) Signal(kQuit);
    thread_->Wait(qd::os::kInfinite);
    thread_->Release();
  }
  CloseAll();
  for (int i = 0; i < kPacketDone; ++i) ks::CloseHandle(events_[i]);
  for (Packet& packet : packets_) ks::CloseHandle(packet.overlapped.hEvent);
}

void AudioDeviceKernelStream::CloseAll() {
  pin_.reset();
  filter_.reset();
}

std::int64_t AudioDeviceKernelStream::Now() { return base::CurrentClock().Microseconds() * 10; }

void AudioDeviceKernelStream::BuildWaveFormat(const AudioFormat& format, bool extensible,
                                              ks::WAVEFORMATEXTENSIBLE* wave) {
  *wave = ks::WAVEFORMATEXTENSIBLE{};
  wave->Format.wFormatTag = extensible ? ks::WAVE_FORMAT_EXTENSIBLE : ks::WAVE_FORMAT_PCM;
  wave->Format.nChannels = static_cast<std::uint16_t>(format.channels);
  wave->Format.nSamplesPerSec = format.rate;
  wave->Format.wBitsPerSample = 16;
  wave->Format.nBlockAlign = static_cast<std::uint16_t>(format.channels * 2);
  wave->Format.nAvgBytesPerSec = format.rate * wave->Format.nBlockAlign;
  if (extensible) {
    // Bytes that follow the basic WAVEFORMATEX: 2 for the valid bits, 4 for the channel mask and
    // 16 for the subformat GUID.
    wave->Format.cbSize = 22;
    wave->wValidBitsPerSample = 16;
    wave->dwChannelMask = 3;  // front left and right
    wave->SubFormat = ks::KSDATAFORMAT_SUBTYPE_PCM;
  }
}

std::int32_t AudioDeviceKernelStream::Open() {
  state_ = kStopped;
  CKsEnumFilters enumerator;
  const ks::GUID categories[] = {ks::KSCATEGORY_AUDIO, ks::KSCATEGORY_RENDER};
  if (enumerator.EnumFilters(CKsAudRenFilter::kType, categories, 2, true, false, true) < 0 ||
      enumerator.Filters().empty())
    return com::E_FAIL;
  // The first filter with a render-sink pin that takes the format, in the
  // extensible form or else as plain PCM.
  for (CKsFilter* candidate : enumerator.Filters()) {
    auto* filter = dynamic_cast<CKsAudRenFilter*>(candidate);
    if (filter == nullptr) continue;
    for (bool extensible : {true, false}) {
      BuildWaveFormat(format_, extensible, &wave_);
      CKsAudRenPin* pin = filter->CreateRenderPin(&wave_.Format);
      if (pin == nullptr) continue;
      pin_.reset(pin);
      // The filter passes from the enumerator to filter_, which keeps it while the pin is in use.
      // Both loops end right after this.
      enumerator.TakeFilter(filter);
      filter_.reset(filter);
      break;
    }
    if (pin_ != nullptr) break;
  }
  if (pin_ == nullptr) return com::E_FAIL;

  packetBytes_ = wave_.Format.nAvgBytesPerSec / 40;  // 25 ms
  for (Packet& packet : packets_) packet.data.assign(std::size_t{packetBytes_} * 2, 0);
  if (sink_ != nullptr) sink_->FormatChanged(sinkCookie_, &format_);
  // Set before the thread starts, because Run clears it on its way out and a later store here
  // could mark an ended stream as open.
  open_ = true;
  thread_ = qd::os::Thread::Create(this, "qd::audio::AudioDeviceKernelStream::Run");
  if (thread_ == nullptr || thread_->Start() < 0) {
    open_ = false;
    CloseAll();
    return com::E_FAIL;
  }
  threadStarted_ = true;
  return 0;
}

std::u16string AudioDeviceKernelStream::FilterPath() const {
  return filter_ != nullptr ? filter_->GetPath() : std::u16string();
}

std::uint32_t AudioDeviceKernelStream::PacketFrames() const {
  return wave_.Format.nBlockAlign != 0 ? packetBytes_ / wave_.Format.nBlockAlign : 0;
}

std::uint32_t AudioDeviceKernelStream::EstimatedRate() {
  qd::os::CriticalSectionLock hold(rateLock_);
  return estimatedRate_;
}

std::int32_t AudioDeviceKernelStream::Start() {
  if (sink_ != nullptr) sink_->Started(sinkCookie_);
  Signal(kStart);
  return 0;
}

std::int32_t AudioDeviceKernelStream::Stop() {
  Signal(kStop);
  if (sink_ != nullptr) sink_->Stopped(sinkCookie_);
  return 0;
}

std::int32_t AudioDeviceKernelStream::SetNotification(notification_t* sink, std::uint32_t cookie) {
  sink_ = sink;
  sinkCookie_ = cookie;
  if (sink != nullptr && open_) {
    sink->FormatChanged(cookie, &format_);
    if (state_ == kRunning) sink->Started(cookie);
  }
  return 0;
}

void AudioDeviceKernelStream::Refill(int index) {
  Packet& packet = packets_[index];
  std::memset(packet.data.data(), 0, packet.data.size());
  const std::uint32_t frames = PacketFrames();
  // Taken before rendering, so that RecyclePlayed below gets the position from before this packet.
  const std::int64_t old = GetReadPosition();
  RenderInt16(reinterpret_cast<std::int16_t*>(packet.data.data()), frames);
  // What was rendered is reported played and silenced behind playback, so a
  // stream that stops leaves silence, not old sound, when the ring comes
  // round again.
  RecyclePlayed(old);
  packet.header = ks::KSSTREAM_HEADER{};
  packet.header.Size = sizeof(ks::KSSTREAM_HEADER);
  packet.header.PresentationTime.Numerator = 1;
  packet.header.PresentationTime.Denominator = 1;
  packet.header.FrameExtent = packetBytes_;
  packet.header.DataUsed = packetBytes_;
  packet.header.Data = packet.data.data();
  // Clears the status of the last write but keeps hEvent, which Run waits on. The header above has
  // nothing to keep and is reset whole.
  packet.overlapped.Internal = packet.overlapped.InternalHigh = 0;
  pin_->WriteData(&packet.header, &packet.overlapped);
}

// Works from the spacing of packet completions. The first completion only sets lastCompletion_, so
// the window of 32 intervals is full at the 33rd. A long stop leaves one long interval in the
// window, and the tolerance test rejects the averages until it has moved out.
void AudioDeviceKernelStream::UpdateRateEstimate() {
  const std::int64_t now = Now();
  qd::os::CriticalSectionLock hold(rateLock_);
  ++completed_;
  if (completed_ > 1) {
    intervals_.push_back(now - lastCompletion_);
    if (intervals_.size() > 32) intervals_.erase(intervals_.begin());
  }
  lastCompletion_ = now;
  if (completed_ <= 32 || intervals_.size() < 32) return;
  const double average =
      static_cast<double>(std::accumulate(intervals_.begin(), intervals_.end(), std::int64_t{0})) / 32.0;
  const std::uint32_t frames = PacketFrames();
  const double nominal = frames * 1e7 / format_.rate;
  // Accepts an average only within about 0.2% of nominal. For 1200 frames at 48 kHz nominal is
  // 250000 units of 100 ns, so roughly 249500 to 250501 passes.
  if (std::min(average, nominal) < std::max(average, nominal) * 998.0 / 1000.0) return;
  totalFrames_ += frames;
  totalTime_ += static_cast<std::int64_t>(average);
  // At 48 kHz this takes 160 accepted packets of 1200 frames. With an average of 250125, 192000
  // frames over 40020000 units give 47976. Taking the newest packet off again keeps the totals
  // just under four seconds, so the next accepted one produces a new estimate.
  if (totalFrames_ >= std::int64_t{4} * format_.rate && totalTime_ > 0) {
    estimatedRate_ = static_cast<std::uint32_t>(static_cast<double>(totalFrames_) * 1e7 / totalTime_ + 0.5);
    totalFrames_ -= frames;
    totalTime_ -= static_cast<std::int64_t>(average);
  }
}

int AudioDeviceKernelStream::Run() {
  nominalRate_ = format_.rate;
  {
    qd::os::CriticalSectionLock hold(lock_);
    readPosition_ = 0;
    // Rendering starts at the read position itself: destinations place
    // their first write 4800 frames after it, which a render point further
    // ahead would already have passed.
    lead_ = 0;
  }
  index_ = 0;
  thread_->SetPriority(6);

  for (;;) {
    // Rebuilt on each pass, because the last slot follows index_. The wait reports the lowest
    // signalled index, so quit comes before the other requests, and those before a finished
    // packet.
    ks::HANDLE handles[kEventCount] = {events_[kQuit], events_[kStop], events_[kPause], events_[kStart],
                                       packets_[index_].overlapped.hEvent};
    const ks::DWORD which = ks::WaitForMultipleObjects(kEventCount, handles, ks::FALSE, ks::INFINITE);
    if (which == ks::WAIT_FAILED || which == ks::WAIT_TIMEOUT || which == ks::WAIT_OBJECT_0 + kQuit) break;
    switch (which - ks::WAIT_OBJECT_0) {
      case kStop:
        state_ = kStopped;
        pin_->SetState(ks::KSSTATE_STOP);
        break;
      case kPause:
        state_ = kPaused;
        pin_->SetState(ks::KSSTATE_PAUSE);
        break;
      case kStart:
        state_ = kRunning;
        pin_->SetState(ks::KSSTATE_RUN);
        // Refill writes the packets in the order 0 to 3 below and the wait expects them back in
        // that order, so the index has to start again too.
        index_ = 0;
        // Packets a stop cancelled have signalled their events: those
        // signals belong to the old run.
        for (Packet& packet : packets_) ks::ResetEvent(packet.overlapped.hEvent);
        for (int i = 0; i < kPackets; ++i) Refill(i);
        timeStamp_ = Now();
        break;
      case kPacketDone: {
        // Packets handed back by a stop are left alone until the next start refills them.
        if (state_ == kStopped) break;
        UpdateRateEstimate();
        const std::uint32_t estimated = EstimatedRate();
        // Zero means that there is no estimate yet, and the format's rate stays in force.
        if (estimated != 0) nominalRate_ = estimated;
        const std::uint32_t rate = estimated != 0 ? estimated : format_.rate;
        timeStamp_ += static_cast<std::int64_t>(PacketFrames()) * 10000000 / rate;
        Refill(index_);
        index_ = (index_ + 1) % kPackets;
        break;
      }
      default:
        break;
    }
  }
  pin_->SetState(ks::KSSTATE_PAUSE);
  pin_->SetState(ks::KSSTATE_STOP);
  // The pin is closed before the packet memory is cleared, since the headers written to it point
  // into that memory.
  pin_->ClosePin();
  CloseAll();
  for (Packet& packet : packets_) packet.data.clear();
  open_ = false;
  return 0;
}

}  // namespace qd::audio

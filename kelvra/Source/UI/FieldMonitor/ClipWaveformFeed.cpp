/*
 * Polls for the followed clip's audio source, asks its waveform generator for points and turns the
 * answer into a peak history for the deliver callback. Follow clears the state and calls Look,
 * which either starts the request or sets a timer that leads back to Look through the UI queue.
 * The generator's updates arrive at a station registered for this object alone, and HandleMessage
 * takes only those carrying the current identification number. Stop raises that number, so answers
 * to earlier requests are dropped.
 */
#include "Source/UI/FieldMonitor/ClipWaveformFeed.h"

#include <algorithm>
#include <cstring>

#include "Soundmill/AudioWaveformMessages.h"
#include "Tapewell/Source.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "capture/streams/PlayedClipAudio.h"

namespace kelvra::mezzanine {

namespace {

// Where the overview's bookkeeping stands in the history record.
constexpr std::size_t kPerEntryAt = 8200;
constexpr std::size_t kInUseAt = 8204;

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 16-bit peak as the history's signed byte.
std::uint8_t PeakByte(std::uint32_t half) {
  // The shift keeps the sign: 0x7FFF gives 127, 0x8000 gives 0x80 (-128) and 0xFFFF gives 0xFF
  // (-1).
  return static_cast<std::uint8_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(half)) >> 8);
}

}  // namespace

ClipWaveformFeed::ClipWaveformFeed(Deliver deliver)
    : deliver_(std::move(deliver)),
      station_(KWB::StationRegistry::RegisterUniqueStation()),
      alive_(std::make_shared<ClipWaveformFeed*>(this)) {
  KWB::StationUtils::AddListener(station_, this);
}

ClipWaveformFeed::~ClipWaveformFeed() {
  Stop();
  // A look already posted to the UI queue can outlive the cancelled timer; with alive_ gone its
  // weak pointer no longer locks and it does nothing.
  alive_.reset();
  KWB::StationUtils::RemoveListener(station_, this);
  KWB::StationRegistry::DisposeStation(station_);
}

void ClipWaveformFeed::Follow(const std::u16string& path, std::int64_t duration) {
  Stop();
  path_ = path;
  duration_ = duration;
  Look();
}

void ClipWaveformFeed::Stop() {
  CancelLook();
  if (buffer_) buffer_->SetWanted(false);
  buffer_ = {};
  waveform_ = {};
  path_.clear();
  hasHistory_ = false;
  history_ = {};
  // An update still on its way belongs to the buffer let go of.
  ++identification_;
}

void ClipWaveformFeed::Look() {
  // ScheduleLook refuses while look_ is nonzero, so the spent timer's id is cleared before another
  // can be set.
  look_ = 0;
  if (path_.empty() || waveform_) return;
  KWB::InterfaceRef<KZ::IAudioSource> source = qd::ctrl::PlayedClipAudio::Find(path_);
  if (source)
    Start(source);
  else
    ScheduleLook();
}

void ClipWaveformFeed::ScheduleLook() {
  if (look_ != 0) return;
  base::Clock& clock = base::CurrentClock();
  std::weak_ptr<ClipWaveformFeed*> alive = alive_;
  look_ = clock.StartTimer(clock.Microseconds() + kLookEvery, [alive] {
    base::UiQueue::Get().Post([alive] {
      // Locked here rather than in the timer callback, so the check and the call both run on the
      // UI thread.
      if (const std::shared_ptr<ClipWaveformFeed*> feed = alive.lock()) (*feed)->Look();
    });
  });
}

void ClipWaveformFeed::CancelLook() {
  if (look_ == 0) return;
  base::CurrentClock().CancelTimer(std::exchange(look_, 0));
}

void ClipWaveformFeed::Start(const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  std::int64_t duration = duration_;
  if (duration <= 0)
    if (auto isource = KWB::QueryRef<YW::ISource>(source.Get(), YW::kIID_ISource))
      duration = isource->GetDuration();
  waveform_ = source->GetWaveform();
  if (!waveform_ || duration <= 0) return;
  KWB::InterfaceRef<KWB::KWBUnknown> object = waveform_->GetWaveformObject();
  auto generator = KWB::QueryRef<KZ::IAudioWaveformGenerator>(object.Get(), KZ::kIID_IAudioWaveformGenerator);
  if (!generator) return;
  buffer_ = generator->CreateWaveformBuffer(kPoints, identification_);
  // Set before the request, so an update has its destination however soon it comes.
  buffer_->SetStation(station_);
  generator->RequestWaveform(0, duration, buffer_);
}

void ClipWaveformFeed::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  if (message.GetMessageID() != KZ::AudioWaveformUpdate::ID() || !buffer_) return;
  if (static_cast<const KZ::AudioWaveformUpdate&>(message).GetIdentification() != identification_) return;
  // An update may come while only some points are valid; nothing is delivered until the buffer is
  // full.
  if (buffer_->GetValidPointCount() < buffer_->GetPointCount()) return;
  history_ = HistoryFromPoints(*buffer_);
  hasHistory_ = true;
  if (deliver_) deliver_(history_);
}

kelvra::ui::ClipAudioHistory ClipWaveformFeed::HistoryFromPoints(KZ::IAudioWaveformBuffer& buffer) {
  kelvra::ui::ClipAudioHistory history;
  auto& lists = buffer.GetChannels();
  if (lists.empty()) return history;
  const std::size_t n = std::min<std::size_t>(
      {lists[0].size(), buffer.GetValidPointCount(), kelvra::ui::ClipAudioHistory::kEntries});
  const std::vector<std::uint32_t>& upper = lists[0];
  const std::vector<std::uint32_t>& lower = lists.size() > 1 ? lists[1] : lists[0];
  std::uint8_t* bytes = history.MutableBytes();
  // Four bytes an entry: upper maximum, upper minimum, lower maximum, lower minimum. An upper
  // point of 0xC0004000 gives 0x40 (64), then 0xC0 (-64).
  for (std::size_t i = 0; i < n; ++i) {
    bytes[4 * i + 0] = PeakByte(upper[i] & 0xFFFF);
    bytes[4 * i + 1] = PeakByte(upper[i] >> 16);
    bytes[4 * i + 2] = PeakByte(lower[i] & 0xFFFF);
    bytes[4 * i + 3] = PeakByte(lower[i] >> 16);
  }
  PutU32(bytes + kPerEntryAt, 1);
  PutU32(bytes + kInUseAt, static_cast<std::uint32_t>(n));
  return history;
}

}  // namespace kelvra::mezzanine

/*
 * Holds the state common to clip file producers and reports importer status to the UI thread.
 * PostStatus settles the new status atomically, copies the media information under infoLock_ and
 * posts both to a station that all producers share. The metadata and audio conform calls are
 * defaults for derived producers to override.
 */
#include "capture/ctrl/FileProducerCB.h"

#include "KWBMessaging/Station.h"
#include "capture/ctrl/CtrlClock.h"
#include "capture/ctrl/ImporterStatusMessage.h"

namespace qd::ctrl {

namespace {

qd::os::CriticalSection& StationLock() {
  // Never destroyed, so a thread still running at exit can take it.
  static auto* lock = new qd::os::CriticalSection;
  return *lock;
}

// Returns a bare reference, so callers must hold StationLock() while they use it.
KWB::ImmutableString& Station() {
  static KWB::ImmutableString station;
  return station;
}

}  // namespace

FileProducerCB::FileProducerCB(const std::u16string& path, CallBackDelayer* delayer)
    : path_(path), delayer_(delayer), lastUse_(GetClockTicks()) {}

FileProducerCB::~FileProducerCB() = default;

void FileProducerCB::PostStatus(std::int32_t status) {
  // A ready clip never goes back to "audio still to conform", and says
  // nothing when asked to.
  std::int32_t previous = status_.load();
  // A failed exchange reloads `previous`, so the test runs again: if another thread stores 1 while
  // this one tries to store 0, the next round returns.
  do {
    if (status == 0 && previous == 1) return;
  } while (!status_.compare_exchange_weak(previous, status));
  MediaInfo info;
  {
    // Held for the copy only, not while the message is posted.
    qd::os::CriticalSectionLock hold(infoLock_);
    info = mediaInfo_;
  }
  const KWB::ImmutableString station = GetMediaBinStation();
  KWB::StationUtils::PostMessageToUIThread(station, trovan::ImporterStatusMessage(path_, status, info),
                                           false);
}

void FileProducerCB::Touch() { lastUse_.store(GetClockTicks()); }

std::int32_t FileProducerCB::GetMediaInfo(MediaInfo* info) {
  if (info == nullptr) return static_cast<std::int32_t>(0x80004003u);
  qd::os::CriticalSectionLock hold(infoLock_);
  *info = mediaInfo_;
  return 0;
}

std::int32_t FileProducerCB::GetMetaData(std::vector<std::uint8_t>*) { return kErrNoMetadata; }
std::int32_t FileProducerCB::SetMetaData(const std::vector<std::uint8_t>&) { return kErrNoMetadata; }
void FileProducerCB::StartAudioConform() {}

void FileProducerCB::SetMediaBinStation(const KWB::ImmutableString& station) {
  qd::os::CriticalSectionLock hold(StationLock());
  Station() = station;
}

// Returns a copy made under the lock, so a later change of station does not affect the caller.
KWB::ImmutableString FileProducerCB::GetMediaBinStation() {
  qd::os::CriticalSectionLock hold(StationLock());
  return Station();
}

}  // namespace qd::ctrl

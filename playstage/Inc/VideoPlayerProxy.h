#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "KWBMessaging/Station.h"
#include "PlaystageExport.h"
#include "QVFoundation/PreemptionManager.h"
#include "Stackroot/DataLockClient.h"
#include "VideoPlayer.h"
#include "com/Guid.h"

namespace QV {

// {1E905786-1020-4071-853F-013C74AA13F0}
inline constexpr com::GUID kCLSID_VideoPlayerProxy{
    0x1E905786, 0x1020, 0x4071, {0x85, 0x3F, 0x01, 0x3C, 0x74, 0xAA, 0x13, 0xF0}};
// {4B326EDC-339C-4ADF-AF77-99A698B67D00}
inline constexpr com::GUID kIID_IPreemptableProxy{
    0x4B326EDC, 0x339C, 0x4ADF, {0xAF, 0x77, 0x99, 0xA6, 0x98, 0xB6, 0x7D, 0x00}};
// {71D3EC26-9F30-4116-B9AD-AB741487A47E}
inline constexpr com::GUID kIID_IQuietablePlayerList{
    0x71D3EC26, 0x9F30, 0x4116, {0xB9, 0xAD, 0xAB, 0x74, 0x14, 0x87, 0xA4, 0x7E}};

// How long a data-lock release waits for its player to stop, in
// milliseconds of the process clock.
inline constexpr std::int64_t kReleaseDataLockWaitMs = 4000;

// The object a host holds for one player: it owns the video player and
// lets go of the player's data when the back end or the importers ask.
class PLAYSTAGE_API VideoPlayerProxy final : public KWB::IWeakReferenceCapable,
                                             public JQ::IDataLockClient,
                                             public IPreemptableDevice {
 public:
  static KWB::InterfaceRef<VideoPlayerProxy> Make();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return self_; }

  // Creates the player on the work queue and enters the quietable list.
  std::int32_t Initialize(const VideoPlayerCreation& creation);
  // Stops the player and waits at most 4,000 ms for it, then posts the
  // stopped message. Does nothing while the debug value "IgnorePlayerStop"
  // is true.
  void ReleaseDataLock() override;

  // Makes this player the process's active output: the active one is
  // deactivated first (waiting at most 4,000 ms for it), then this one is
  // activated.
  void RequestActivation();
  // Gives the output up.
  void RequestDeactivation();
  bool IsActive();

  // The application was suspended: an idle player gives its output up, a
  // playing one only while the preference "QV.Player.StopPlaybackOnAppSuspended"
  // (true unless set) allows it and "IgnorePlayerStop" is not true.
  void ApplicationSuspended();

  // IPreemptableDevice
  void Deactivate(IPreemptableDevice* newOwner) override;
  void Activate() override;
  bool IsPreemptingDevice() override { return false; }

  VideoPlayer& Player() const { return *player_; }

 private:
  VideoPlayerProxy();
  ~VideoPlayerProxy() override;

  // Deactivates the player with `mode`, waiting at most 4,000 ms.
  void DeactivateAndWait(std::int32_t mode);

  // Hears the player's own station: acknowledgements of positions.
  class StationListener : public KWB::Listener {
   public:
    explicit StationListener(VideoPlayer& player) : player_(player) {}
    void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;

   private:
    VideoPlayer& player_;
  };

  KWB::WeakReference self_;
  KWB::InterfaceRef<VideoPlayer> player_;
  std::unique_ptr<StationListener> listener_;
};

// Every player proxy of the process, held weakly, so the importer side can
// make every player let go of its media at once.
class PLAYSTAGE_API IQuietablePlayerList : public KWB::KWBUnknown {
 public:
  virtual void StopAllPlayers() = 0;
};

class PLAYSTAGE_API VideoPlayerProxyList final : public IQuietablePlayerList {
 public:
  static KWB::InterfaceRef<VideoPlayerProxyList> GetInstance();

  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  void Add(VideoPlayerProxy* proxy);
  // Each live player is stopped in turn (each waits up to 4,000 ms); the
  // list's lock is not held meanwhile, so players may come and go.
  void StopAllPlayers() override;
  // Queues the preferences on every live player of `module`.
  void SetFilePrefsForModule(KWB::KWBUnknown* module, const std::vector<std::uint8_t>& prefs);
  // Entries, live or not yet pruned.
  std::size_t Size();

 private:
  std::vector<KWB::InterfaceRef<VideoPlayerProxy>> LiveProxies();

  std::mutex lock_;
  std::vector<KWB::WeakReference> entries_;
};

}  // namespace QV

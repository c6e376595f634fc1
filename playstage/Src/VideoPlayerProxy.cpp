#include "VideoPlayerProxy.h"

#include "IPlayerModule.h"
#include "KWBMessaging/Station.h"
#include "PlayerMessages.h"
#include "Stackroot/PreferenceStore.h"
#include "base/Clock.h"
#include "playstage.h"
#include "yulcore/Contract.h"
#include "yulcore/DebugDatabase.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("qv.playmodule.proxy");

namespace QV {

KWB::InterfaceRef<VideoPlayerProxy> VideoPlayerProxy::Make() {
  auto* proxy = new VideoPlayerProxy();
  proxy->self_.Attach(static_cast<KWB::IWeakReferenceCapable*>(proxy));
  return KWB::InterfaceRef<VideoPlayerProxy>::Adopt(proxy);
}

VideoPlayerProxy::VideoPlayerProxy()
    : self_(KWB::WeakReference::CreateBlock()), player_(VideoPlayer::Make()) {}

VideoPlayerProxy::~VideoPlayerProxy() {
  // Messages still on their way must not reach a listener that is gone.
  if (listener_) KWB::StationUtils::RemoveListener(player_->GetStationID(), listener_.get());
  if (player_) player_->QueueClose();
}

void VideoPlayerProxy::StationListener::HandleMessage(const KWB::ImmutableString&,
                                                      const KWB::Message& message) {
  if (message.GetMessageID() == PlayerPositionCompleteMessage::ID()) player_.AcknowledgePosition();
  if (message.GetMessageID() == PlayerSecondaryPositionChangedMessage::ID())
    player_.AcknowledgePositionWithScrubCheck();
}

void VideoPlayerProxy::ApplicationSuspended() {
  if (!player_->IsActivated()) return;
  bool stopOnSuspend = JQ::GetBoolPreference(yulcore::ToUTF16(kStopPlaybackOnAppSuspendedKey.str()), true);
  if (yulcore::debug::DebugBool("IgnorePlayerStop")) stopOnSuspend = false;
  if (stopOnSuspend || player_->GetTransportState() == 5) DeactivateAndWait(3);
}

std::int32_t VideoPlayerProxy::AddRef() { return self_.AddStrong(); }

std::int32_t VideoPlayerProxy::Release() {
  const std::int32_t left = self_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t VideoPlayerProxy::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == KWB::kIID_KWBUnknown || iid == kCLSID_VideoPlayerProxy ||
      iid == KWB::kIID_IWeakReferenceCapable) {
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  } else if (iid == JQ::kIID_IDataLockClient) {
    *object = static_cast<JQ::IDataLockClient*>(this);
  } else if (iid == kIID_IPreemptableProxy) {
    *object = static_cast<IPreemptableDevice*>(this);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

void VideoPlayerProxy::RequestActivation() { CreatePreemptionManager()->ActivateDevice(this); }

void VideoPlayerProxy::RequestDeactivation() {
  KWB::InterfaceRef<IPreemptionManager> manager = CreatePreemptionManager();
  if (manager->IsActiveDevice(this)) {
    manager->DeactivateDevice(this);
    Deactivate(nullptr);
  }
}

bool VideoPlayerProxy::IsActive() {
  return CreatePreemptionManager()->IsActiveDevice(this) && player_->IsActivated();
}

void VideoPlayerProxy::Activate() { player_->QueueActivate(); }

void VideoPlayerProxy::Deactivate(IPreemptableDevice* newOwner) {
  // 1: a device takes the output over; 2: another player does; 0: nobody.
  std::int32_t mode = 0;
  if (newOwner != nullptr) {
    void* proxy = nullptr;
    if (newOwner->IsPreemptingDevice()) {
      mode = 1;
    } else if (newOwner->QueryInterface(kCLSID_VideoPlayerProxy, &proxy) == 0 && proxy != nullptr) {
      static_cast<KWB::IWeakReferenceCapable*>(proxy)->Release();
      mode = 2;
    }
  }
  DeactivateAndWait(mode);
}

void VideoPlayerProxy::DeactivateAndWait(std::int32_t mode) {
  // Waited for on the host's thread, so never longer than a stop may take.
  auto signal = std::make_shared<StopResultBlock>();
  auto expired = std::make_shared<bool>(false);
  player_->QueueDeactivate(mode, signal);
  base::Timeout timeout(kReleaseDataLockWaitMs * 1000, [signal, expired] {
    std::lock_guard<std::mutex> hold(signal->lock);
    *expired = true;
    signal->done.notify_all();
  });
  std::unique_lock<std::mutex> hold(signal->lock);
  signal->done.wait(hold, [&] { return signal->finished || *expired; });
  if (!signal->finished)
    YUL_LOG_WARNING("a player did not deactivate within %lld ms",
                    static_cast<long long>(kReleaseDataLockWaitMs));
}

std::int32_t VideoPlayerProxy::Initialize(const VideoPlayerCreation& creation) {
  const std::int32_t result = player_->CreateSynchronous(creation);
  if (result >= 0) {
    if (!listener_) {
      listener_ = std::make_unique<StationListener>(*player_);
      KWB::StationUtils::AddListener(player_->GetStationID(), listener_.get());
    }
    VideoPlayerProxyList::GetInstance()->Add(this);
  }
  return result;
}

void VideoPlayerProxy::ReleaseDataLock() {
  if (yulcore::debug::DebugBool("IgnorePlayerStop")) return;
  // The block is shared with the queued stop: after a time-out the worker
  // still writes into it, and it lives until both have let go.
  auto block = std::make_shared<StopResultBlock>();
  auto expired = std::make_shared<bool>(false);
  player_->QueueStopPlaybackSynchronous(block);
  bool stopped = false;
  {
    base::Timeout timeout(kReleaseDataLockWaitMs * 1000, [block, expired] {
      std::lock_guard<std::mutex> hold(block->lock);
      *expired = true;
      block->done.notify_all();
    });
    std::unique_lock<std::mutex> hold(block->lock);
    block->done.wait(hold, [&] { return block->finished || *expired; });
    stopped = block->finished;
  }
  PlayerIsStoppedMessage message;
  // The proxy's own player, whether or not the worker got to the block.
  message.playerId = player_->GetPlayerID();
  if (stopped) {
    std::lock_guard<std::mutex> hold(block->lock);
    message.wasScrubbing = block->wasScrubbing;
  } else {
    YUL_LOG_WARNING("a player did not stop within %lld ms", static_cast<long long>(kReleaseDataLockWaitMs));
  }
  KWB::StationUtils::PostMessageToUIThread(player_->GetStationID(), message, false);
}

// ---- the list ---------------------------------------------------------------

KWB::InterfaceRef<VideoPlayerProxyList> VideoPlayerProxyList::GetInstance() {
  // One per process, never destroyed: proxies leave it when they are gone.
  static auto* list = new VideoPlayerProxyList;
  return KWB::InterfaceRef<VideoPlayerProxyList>(list);
}

std::int32_t VideoPlayerProxyList::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != KWB::kIID_KWBUnknown && iid != kIID_IQuietablePlayerList) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<IQuietablePlayerList*>(this);
  return 0;
}

void VideoPlayerProxyList::Add(VideoPlayerProxy* proxy) {
  if (proxy == nullptr)
    yulcore::debug::ThrowInputContractViolation("inProxy != NULL", "Src/VideoPlayerProxyList", __LINE__);
  KWB::WeakReference weak = proxy->GetWeakReference();
  std::lock_guard<std::mutex> hold(lock_);
  entries_.push_back(std::move(weak));
}

std::vector<KWB::InterfaceRef<VideoPlayerProxy>> VideoPlayerProxyList::LiveProxies() {
  std::vector<KWB::InterfaceRef<VideoPlayerProxy>> live;
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> held;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    KWB::InterfaceRef<KWB::KWBUnknown> object = it->Lock();
    void* proxy = nullptr;
    if (!object || object->QueryInterface(kCLSID_VideoPlayerProxy, &proxy) != 0 || proxy == nullptr) {
      it = entries_.erase(it);
      continue;
    }
    live.push_back(KWB::InterfaceRef<VideoPlayerProxy>::Adopt(
        static_cast<VideoPlayerProxy*>(static_cast<KWB::IWeakReferenceCapable*>(proxy))));
    held.push_back(std::move(object));
    ++it;
  }
  return live;
}

void VideoPlayerProxyList::StopAllPlayers() {
  // Each stop may take its full wait; the list stays free meanwhile.
  for (const auto& proxy : LiveProxies()) proxy->ReleaseDataLock();
}

void VideoPlayerProxyList::SetFilePrefsForModule(KWB::KWBUnknown* module,
                                                 const std::vector<std::uint8_t>& prefs) {
  for (const auto& proxy : LiveProxies()) {
    KWB::InterfaceRef<IPlayerModule> used = proxy->Player().GetPlayerModule();
    if (used && static_cast<KWB::KWBUnknown*>(used.Get()) == module) proxy->Player().QueueSetFilePrefs(prefs);
  }
}

std::size_t VideoPlayerProxyList::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

}  // namespace QV

#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/WeakReference.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// The host object behind the timeline suite for one plug-in call: the
// sequence the call concerns, the calling context and the importer's track.
// Registered under a callback instance id for the length of the call.
// A host with no sequence to name (a player of bare video segments, a
// segment put on a player's outputs) names the segments' cutlist provider
// and their frame rate instead. Counted through its weak-reference holder,
// so a weak holder finds it only while it lives.
class TimelineSuiteObject final : public KWB::IWeakReferenceCapable {
 public:
  // {3BD8DA8B-063A-4F76-91EA-5B1DB6B603FC}: answered with the object.
  static constexpr com::GUID kIID{
      0x3BD8DA8B, 0x063A, 0x4F76, {0x91, 0xEA, 0x5B, 0x1D, 0xB6, 0xB6, 0x03, 0xFC}};

  // A new object with one reference.
  static KWB::InterfaceRef<TimelineSuiteObject> Create();

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  // Its own id, the weak-reference face and KWB::KWBUnknown: the object.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  void SetSequence(const KWB::InterfaceRef<KWB::KWBUnknown>& sequence);
  void SetCallingContext(std::int32_t context);
  void SetImporterTrackIndex(std::uint32_t index);
  // The cutlists the plug-in reaches through the timeline, and the rate of
  // their frames; either may be empty (the zero rate).
  void SetCutlistProvider(const KWB::InterfaceRef<YW::IRenderableCutlistProvider>& provider,
                          const yulmediatypes::FrameRate& rate);

  KWB::InterfaceRef<KWB::KWBUnknown> GetSequence();
  std::int32_t GetCallingContext();
  std::uint32_t GetImporterTrackIndex();
  KWB::InterfaceRef<YW::IRenderableCutlistProvider> GetCutlistProvider();
  yulmediatypes::FrameRate GetFrameRate();

 private:
  explicit TimelineSuiteObject(KWB::WeakReference holder) : holder_(std::move(holder)) {}

  KWB::WeakReference holder_;
  std::mutex lock_;
  KWB::InterfaceRef<KWB::KWBUnknown> sequence_;
  std::int32_t callingContext_ = 0;
  std::uint32_t trackIndex_ = 0;
  KWB::InterfaceRef<YW::IRenderableCutlistProvider> provider_;
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_Zero;
};

}  // namespace QV

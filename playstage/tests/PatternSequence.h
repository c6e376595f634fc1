#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/Station.h"
#include "PatternSegments.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/RenderableCutlistProvider.h"

namespace playstage_test {

// The video of a pattern sequence as the back end hands it to players: its
// segments (the pattern over [0, end)), its cutlists, and a station of its
// own for its changes. With `softwareShift` the segments' own cutlist and
// their second one (the one a player's software renders read) show frame
// n + kSoftwareShift at n while the first, which renderer modules read,
// shows frame n, so frame n of the pattern can only have come from a
// module.
class PatternSequenceVideo final
    : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider,
                                     JQ::ISequenceStation> {
 public:
  PatternSequenceVideo(std::int32_t width, std::int32_t height, yulmediatypes::TickTime end)
      : width_(width),
        height_(height),
        pattern_(new PatternSegments(width, height, end)),
        shifted_(
            new PatternSegments(width, height, end, kSoftwareShift * yulmediatypes::kTicksPerSecond / 25)),
        station_(KWB::StationRegistry::RegisterUniqueStation()) {}
  // The frames the segments' own cutlist runs ahead with `softwareShift`.
  static constexpr std::int64_t kSoftwareShift = 100;
  ~PatternSequenceVideo() override { KWB::StationRegistry::DisposeStation(station_); }

  void* Answer(const com::GUID& iid) override {
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_IVideoSegments)
      return static_cast<JQ::IVideoSegments*>(this);
    if (iid == YW::kIID_IRenderableCutlistProvider) return static_cast<YW::IRenderableCutlistProvider*>(this);
    if (iid == JQ::kIID_ISequenceStation && hasStation) return static_cast<JQ::ISequenceStation*>(this);
    return nullptr;
  }
  yulmediatypes::FieldType GetFieldType() override { return fieldType; }
  JQ::FrameRect GetBounds() override { return {0, 0, width_, height_}; }
  YW::RenderableCutlistRef GetRenderableCutlist() override {
    return softwareShift ? shifted_->GetRenderableCutlist() : pattern_->GetRenderableCutlist();
  }
  void SetRealTimeStatus(const std::vector<JQ::RealTimeSegment>& segments) override {
    std::lock_guard<std::mutex> hold(lock);
    realTimeStatus.push_back(segments);
  }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = pattern_->GetRenderableCutlist();
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = GetRenderableCutlist();
    return 0;
  }
  KWB::ImmutableString GetStationID() override { return station_; }

  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  bool softwareShift = false;
  bool hasStation = true;
  std::mutex lock;
  // Every real-time list a player handed back.
  std::vector<std::vector<JQ::RealTimeSegment>> realTimeStatus;

 private:
  std::int32_t width_, height_;
  KWB::InterfaceRef<PatternSegments> pattern_, shifted_;
  KWB::ImmutableString station_;
};

// A 25 fps sequence of the pattern `seconds` long, with `sound` (may be
// empty) as its audio, which players can play unless `playable` is clear.
class PatternSequence final : public stackroot_testing::Fake<JQ::ISequence, JQ::IPlayableSequence> {
 public:
  PatternSequence(std::int32_t width, std::int32_t height, std::int64_t seconds,
                  KWB::InterfaceRef<KWB::KWBUnknown> sound = {})
      : video(new PatternSequenceVideo(width, height, seconds * yulmediatypes::kTicksPerSecond)),
        sound_(std::move(sound)),
        duration_(seconds * yulmediatypes::kTicksPerSecond) {}

  void* Answer(const com::GUID& iid) override {
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_ISequence) return static_cast<JQ::ISequence*>(this);
    if (iid == JQ::kIID_IPlayableSequence && playable) return static_cast<JQ::IPlayableSequence*>(this);
    return nullptr;
  }
  KWB::InterfaceRef<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid&) override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid& type) override {
    if (type == yulcore::utility::Guid(JQ::kMediaType_Video) && hasVideo)
      return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(video.Get()));
    if (type == yulcore::utility::Guid(JQ::kMediaType_Audio)) return sound_;
    return {};
  }
  yulmediatypes::TickTime GetSequenceDuration() override { return duration_; }
  yulmediatypes::FrameRate GetVideoFrameRate() override { return yulmediatypes::FrameRate(25, 1); }
  KWB::InterfaceRef<KWB::KWBUnknown> GetPlayerStartGate() override { return startGate; }

  KWB::InterfaceRef<PatternSequenceVideo> video;
  bool playable = true;
  bool hasVideo = true;
  KWB::InterfaceRef<KWB::KWBUnknown> startGate;

 private:
  KWB::InterfaceRef<KWB::KWBUnknown> sound_;
  yulmediatypes::TickTime duration_;
};

}  // namespace playstage_test

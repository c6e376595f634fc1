/*
 * Builds the fake sequence that suite tests reach through a plain integer id. The id leads to a
 * timeline object, that to the sequence, and the sequence to its video, from which the cutlists
 * are fetched. Tests fill the cutlist slots and flip the two switches on the video, and interface
 * queries then answer accordingly. The id is registered for as long as the outer struct lives.
 */
#pragma once

#include <cstdint>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegments.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/RenderableCutlistProvider.h"

// A 1080-line NTSC sequence (4:3 pixels, upper field first) named by a
// timeline id, as the plug-in suites reach one.
namespace framesmith_test {

// The sequence's video: its frame and three cutlists (the third offered
// only while `third` is set), and its tracks while `tracks` is set.
// {E602A75B-E7E2-47D8-BCA9-A9BF7E72D2FC}: the video's tracks.
inline constexpr com::GUID kIID_VideoTracks{
    0xE602A75B, 0xE7E2, 0x47D8, {0xBC, 0xA9, 0xA9, 0xBF, 0x7E, 0x72, 0xD2, 0xFC}};

class TimelineVideo : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider,
                                                     YW::IThirdCutlistProvider> {
 public:
  // Slots 0, 1 and 2 serve the first, second and third cutlist calls. GetRenderableCutlist shares
  // slot 1 with the second.
  YW::RenderableCutlistRef lists[3];
  bool third = true;
  bool tracks = false;
  JQ::FrameRect GetBounds() override { return {0, 0, 1920, 1080}; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return {4, 3}; }
  yulmediatypes::FieldType GetFieldType() override { return yulmediatypes::kFieldType_UpperFirst; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return lists[1]; }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& out, bool) override { return Give(0, out); }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& out, bool) override { return Give(1, out); }
  std::int32_t GetThirdCutlist(YW::RenderableCutlistRef& out, bool) override { return Give(2, out); }

 protected:
  // Reports success even for a slot that was not filled, in which case the caller receives an
  // empty reference along with 0.
  std::int32_t Give(int which, YW::RenderableCutlistRef& out) {
    out = lists[which];
    return 0;
  }
  // With several bases, each interface may sit at its own address inside the object. The cast has
  // to name the interface asked for, because the void pointer can't be adjusted afterwards.
  void* Answer(const com::GUID& iid) override {
    if (iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::IVideoSegments*>(this);
    if (iid == YW::kIID_IRenderableCutlistProvider) return static_cast<YW::IRenderableCutlistProvider*>(this);
    // The switches are read at each query, so a test can change them after the object is built.
    if (iid == YW::kIID_IThirdCutlistProvider && third) return static_cast<YW::IThirdCutlistProvider*>(this);
    if (iid == kIID_VideoTracks && tracks) return static_cast<JQ::IVideoSegments*>(this);
    return nullptr;
  }
};

class TimelineSequence : public stackroot_testing::Fake<JQ::ISequence> {
 public:
  KWB::InterfaceRef<TimelineVideo> video{new TimelineVideo};
  KWB::InterfaceRef<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid&) override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid& type) override {
    // Other media types get an empty reference. The cast goes through IVideoSegments, the same
    // base that Answer gives for kIID_KWBUnknown, so both routes yield one identity.
    if (type == yulcore::utility::Guid(JQ::kMediaType_Video))
      return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(video.Get()));
    return {};
  }
  yulmediatypes::FrameRate GetVideoFrameRate() override { return yulmediatypes::kFrameRate_VideoNTSC; }

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == JQ::kIID_ISequence || iid == KWB::kIID_KWBUnknown ? static_cast<JQ::ISequence*>(this)
                                                                    : nullptr;
  }
};

// The sequence and the timeline id that names it, for the object's life.
struct SuiteTimeline {
  KWB::InterfaceRef<TimelineSequence> sequence{new TimelineSequence};
  KWB::InterfaceRef<QV::TimelineSuiteObject> timeline = QV::TimelineSuiteObject::Create();
  std::int32_t id = 0;
  SuiteTimeline() {
    // The sequence is attached before the id is made, so the id does not name a timeline that is
    // still empty.
    timeline->SetSequence(KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::ISequence*>(sequence.Get())));
    id = QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(timeline.Get()));
  }
  // The destructor body runs before the members are released, so the id is withdrawn while the
  // timeline still exists.
  ~SuiteTimeline() { QV::RemoveIDFromInstanceIDMap(id); }
  // A copy would hold the same id, and whichever object died first would withdraw it from the
  // other.
  SuiteTimeline(const SuiteTimeline&) = delete;
  SuiteTimeline& operator=(const SuiteTimeline&) = delete;
};

}  // namespace framesmith_test

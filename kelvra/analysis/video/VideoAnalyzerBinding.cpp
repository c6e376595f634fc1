/*
 * Keeps a video analyzer's parameters and split-video settings in step with a property set. Bind
 * attaches a group of typed properties to the set, and Apply copies their values into the
 * analyzer, once at binding and again when a change is notified. One value travels the other way:
 * a grabbed still is reported by the analyzer's split video and published to the set. The on/off
 * switch is handled apart from the other settings, so changing one of those does not switch split
 * video again.
 */
#include "analysis/video/VideoAnalyzerBinding.h"

#include "framework/property/Atom.h"

namespace qd::ctrl {

using namespace qd::property;

namespace {
template <typename T, QDAtom Code>
using Member = Property<T, Code>;
}  // namespace

struct VideoAnalyzerBinding::Members {
  const VideoAnalyzerParams& d = kVideoAnalyzerDefaults;
  const SplitVideoParams& s = kSplitVideoDefaults;
  Member<float, kTypeFloat32> sweptLine1{QDGetAtom("SweepedLine1"), d.sweptLine1};
  Member<float, kTypeFloat32> sweptLine2{QDGetAtom("SweepedLine2"), d.sweptLine2};
  Member<float, kTypeFloat32> sweptRGBLine1{QDGetAtom("SweepedRGBLine1"), d.sweptRGBLine1};
  Member<float, kTypeFloat32> sweptRGBLine2{QDGetAtom("SweepedRGBLine2"), d.sweptRGBLine2};
  Member<FractionRect, kTypeData> whiteCenter{QDGetAtom("WhiteCenter"), d.whiteCenter};
  Member<float, kTypeFloat32> lowLumaPercent{QDGetAtom("lowLumaPercent"), d.lowLumaPercent};
  Member<std::uint8_t, kTypeUInt8> lowLumaThreshold{QDGetAtom("lowLumaThreshold"), d.lowLumaThreshold};
  Member<std::int32_t, kTypeInt32> lowLumaSamples{QDGetAtom("lowLumaSamples"), d.lowLumaSamples};
  Member<float, kTypeFloat32> highLumaPercent{QDGetAtom("highLumaPercent"), d.highLumaPercent};
  Member<std::uint8_t, kTypeUInt8> highLumaThreshold{QDGetAtom("highLumaThreshold"), d.highLumaThreshold};
  Member<std::uint32_t, kTypeUInt32> highLumaSamples{QDGetAtom("highLumaSamples"),
                                                     static_cast<std::uint32_t>(d.highLumaSamples)};
  Member<FractionRect, kTypeVector4> splitRect{QDGetAtom("SplitVideoRect"), s.rect};
  Member<std::uint32_t, kTypeUInt32> splitOn{QDGetAtom("SplitVideo"), static_cast<std::uint32_t>(s.on)};
  Member<float, kTypeFloat32> splitAlpha{QDGetAtom("SplitVideoAlpha"), s.alpha};
  Member<std::uint32_t, kTypeUInt32> splitGrabbed{QDGetAtom("SplitVideoGrabbed"), 0};

  // Bind uses this both to attach and to detach; f is generic because the member types differ. A
  // member missing from the list would be neither bound nor detached.
  template <class F>
  void Each(F f) {
    f(sweptLine1), f(sweptLine2), f(sweptRGBLine1), f(sweptRGBLine2), f(whiteCenter), f(lowLumaPercent);
    f(lowLumaThreshold), f(lowLumaSamples), f(highLumaPercent), f(highLumaThreshold), f(highLumaSamples);
    f(splitRect), f(splitOn), f(splitAlpha), f(splitGrabbed);
  }
};

VideoAnalyzerBinding::VideoAnalyzerBinding(VideoAnalyzer& analyzer)
    : analyzer_(analyzer), members_(std::make_unique<Members>()) {
  analyzer_.Split().SetGrabbedNotify([this] {
    if (set_ == nullptr) return;
    members_->splitGrabbed = 1;
    members_->splitGrabbed.Publish();
  });
}

VideoAnalyzerBinding::~VideoAnalyzerBinding() {
  // The callback captures this and uses members_ and set_, so it is taken back before either goes
  // away.
  analyzer_.Split().SetGrabbedNotify(nullptr);
  Bind(nullptr);
}

void VideoAnalyzerBinding::Bind(IPropertySet* set) {
  if (set_ != nullptr) {
    set_->Unadvise(this, 0, 0);
    members_->Each([](auto& m) { m.Detach(true); });
    set_->Release();
    set_ = nullptr;
  }
  if (set == nullptr) return;
  set->AddRef();
  set_ = set;
  members_->Each([set](auto& m) { m.Bind(set, true); });
  Apply();
  // The set may hold split video as on, so it is switched off in the set and in the analyzer
  // alike. Advise comes last, after this object's own writes to the set.
  members_->splitOn = 0;
  members_->splitOn.Publish();
  analyzer_.Split().SetOn(false);
  set_->Advise(this, 0, 0, 0);
}

void VideoAnalyzerBinding::Apply() {
  const Members& m = *members_;
  // Starting from the current parameters keeps focusThreshold, which has no property, as it is.
  VideoAnalyzerParams p = analyzer_.Parameters();
  p.sweptLine1 = m.sweptLine1.Get();
  p.sweptLine2 = m.sweptLine2.Get();
  p.sweptRGBLine1 = m.sweptRGBLine1.Get();
  p.sweptRGBLine2 = m.sweptRGBLine2.Get();
  p.whiteCenter = m.whiteCenter.Get();
  p.lowLumaPercent = m.lowLumaPercent.Get();
  p.lowLumaThreshold = m.lowLumaThreshold.Get();
  p.lowLumaSamples = m.lowLumaSamples.Get();
  p.highLumaPercent = m.highLumaPercent.Get();
  p.highLumaThreshold = m.highLumaThreshold.Get();
  // The property is unsigned but the parameter signed: 3000000000 is capped to 2147483647, where a
  // bare cast would make it negative.
  p.highLumaSamples = static_cast<std::int32_t>(std::min<std::uint32_t>(m.highLumaSamples.Get(), INT32_MAX));
  analyzer_.SetParameters(p);
  SplitVideo& split = analyzer_.Split();
  split.SetRect(m.splitRect.Get());
  split.SetAlpha(m.splitAlpha.Get());
}

void VideoAnalyzerBinding::OnPropertyChanged(IPropertySet* set, QDAtom atom, std::int32_t, std::uint32_t) {
  if (set != set_ || set_ == nullptr) return;
  // Our own report of a grabbed still changes nothing here.
  if (atom == QDGetAtom("SplitVideoGrabbed")) return;
  // Switching on asks for a reload: the next frame becomes the still.
  if (atom == QDGetAtom("SplitVideo")) {
    analyzer_.Split().SetOn(members_->splitOn.Get() != 0);
    return;
  }
  // Whichever other entry changed, all of them are copied again.
  Apply();
}

}  // namespace qd::ctrl

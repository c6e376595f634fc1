/*
 * Binds a VideoStreamAnalyzer to a property set and checks that values pass both ways: defaults
 * appear in the set, while stored and changed values reach the analyzer's parameters and split
 * video. The single test works through one set in order, so later steps depend on what earlier
 * ones stored.
 */
#include <gtest/gtest.h>

#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "framework/property/Atom.h"
#include "framework/property/PropertySet.h"

namespace {

using namespace qd::ctrl;
using namespace qd::property;

// A failed read is reported but does not stop the test; the zero-initialised value is then
// returned.
template <typename T>
T Read(IPropertySet* set, const char* name) {
  T value{};
  QDAtom type = 0;
  std::int32_t size = sizeof(T);
  EXPECT_EQ(set->GetProp(&type, 0, QDGetAtom(name), &value, &size), kOk) << name;
  return value;
}

// Binding fills a fresh set with the preference defaults, takes stored values
// over them, and follows later changes.
TEST(VideoAnalyzerBindingTest, DefaultsStoredValuesAndChanges) {
  IPropertySet* set = CreatePropertySet();
  const float stored = 0.25f;
  // This has to be stored before binding, so that the default for the same name meets a value
  // already there.
  set->SetProp(kTypeFloat32, 0, QDGetAtom("SweepedLine2"), &stored, 4);
  {
    // The inner scope ends the analyzer's life before the set is released.
    auto analyzerHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(nullptr));
    VideoStreamAnalyzer& analyzer = *analyzerHeld;
    analyzer.SetPropertySet(set);
    EXPECT_EQ(Read<std::uint8_t>(set, "highLumaThreshold"), 224);
    EXPECT_EQ(Read<float>(set, "SweepedLine1"), 0.5f);
    EXPECT_EQ(Read<float>(set, "SweepedRGBLine1"), 0.0f);
    EXPECT_EQ(Read<std::uint32_t>(set, "highLumaSamples"), 1u);
    const FractionRect rect = Read<FractionRect>(set, "SplitVideoRect");
    EXPECT_EQ(rect.left, 0.5f);
    EXPECT_EQ(rect.right, 1.0f);
    EXPECT_EQ(Read<std::uint32_t>(set, "SplitVideo"), 0u);
    EXPECT_EQ(analyzer.Parameters().sweptLine2, 0.25f);  // the stored value wins
    EXPECT_EQ(analyzer.Parameters().highLumaThreshold, 224);

    const std::uint8_t threshold = 200;
    set->SetProp(kTypeUInt8, 0, QDGetAtom("highLumaThreshold"), &threshold, 1);
    EXPECT_EQ(analyzer.Parameters().highLumaThreshold, 200);
    const float alpha = 50.0f;
    // Half of 255 is 127.5, and the alpha expected below is 127.
    set->SetProp(kTypeFloat32, 0, QDGetAtom("SplitVideoAlpha"), &alpha, 4);
    EXPECT_EQ(analyzer.Split().Alpha(), 127);

    // Split video on: the next frame becomes the still and the set hears of it.
    const std::uint32_t on = 1;
    set->SetProp(kTypeUInt32, 0, QDGetAtom("SplitVideo"), &on, 4);
    EXPECT_TRUE(analyzer.Split().On());
    bitmap_t frame = videotest::MakeFrame(qd::bitmap::fmt::YUY2, 16, 4);
    videotest::FillYuy2(frame, 100, 128, 128);
    analyzer.AddAnalysisRequest(AnalyzeLumaHistogram);
    // The caller owns the returned analysis and has to release it, even when its results are not
    // needed.
    videotest::Analyze(analyzer, frame)->Release();
    EXPECT_EQ(Read<std::uint32_t>(set, "SplitVideoGrabbed"), 1u);

    // Binding again switches split video off.
    analyzer.SetPropertySet(set);
    EXPECT_FALSE(analyzer.Split().On());
    // The set is exchanged for null while both objects are still alive.
    analyzer.SetPropertySet(nullptr);
  }
  set->Release();
}

}  // namespace

/*
 * Pins the application's property defaults from two sides. The default table is first checked as
 * plain data, for unique names and for the number of rows in each store; then a real App is built
 * on recording services and its members are read back, so a table row and the member built from it
 * cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "AppTestSupport.h"
#include "analysis/audio/AudioAnalyzerParams.h"
#include "analysis/video/VideoAnalyzerParams.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/Theme.h"

namespace kelvra::ui {
namespace {

using appProps::kDefaults;
using appProps::Store;

TEST(AppPropertyTable, HoldsEachKeyOnceWithTheStoresOfTheSettings) {
  std::map<Store, int> perStore;
  std::set<std::string_view> names;
  for (const appProps::PropDefault& row : kDefaults) {
    ++perStore[row.store];
    // The set spans all stores, so a name used in two different stores fails just as a repeat
    // within one does.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
  // Adding, removing or moving a property between these stores means changing the counts here; the
  // five add up to 146 rows.
  EXPECT_EQ(perStore[Store::kApplication], 118);
  EXPECT_EQ(perStore[Store::kAnalyzer], 22);
  EXPECT_EQ(perStore[Store::kClipList], 1);
  EXPECT_EQ(perStore[Store::kRoot], 2);
  EXPECT_EQ(perStore[Store::kNotBound], 3);
}

TEST(AppPropertyTable, TheApplicationBuildsEveryMemberInTableOrderWithItsDefault) {
  // Declared before the App so that both outlive it: locals are destroyed in reverse order.
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  App app(std::make_unique<testsupport::RecordingServices>(home.package));
  EXPECT_TRUE(app.GetPropertyTable().Complete());
  // The defaults the issue fixes where pieces of the design disagree, and
  // what the analyzers start from.
  EXPECT_EQ(app.FileFormatDV.Get(), 1);
  EXPECT_EQ(app.Brightness.Get(), 25.0f);
  EXPECT_EQ(app.Chroma.Get(), 25.0f);
  EXPECT_EQ(app.MPEGDecompResolution.Get(), 0u);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(app.SplitVideoRect.Get(), (qd::math::Rect{0.5f, 0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(app.WhiteCenter.Get(), (qd::math::Rect{0.25f, 0.25f, 0.75f, 0.75f}));
  EXPECT_EQ(app.InjectMetadata.Get(), 1u);
  EXPECT_EQ(app.WarningThresholdMegabytes.Get(), 4096u);
  EXPECT_EQ(app.StopRecordingMegabytes.Get(), 3072u);
  EXPECT_EQ(app.highLumaThreshold.Get(), 224);
  EXPECT_EQ(app.SweepedLine2.Get(), 0.5f);
  EXPECT_EQ(app.UIBrightness.Get(), yului::ui::GetDefaultBrightness());
  EXPECT_EQ(app.DefaultAudioDevice.Get(), u"@wave:");
  EXPECT_EQ(app.CameraOffsetString.Get(), "00:00:00");
  EXPECT_EQ(app.GrabFileName.Get(), nullptr) << "no set before binding";
  // With the 224 checked above, this holds the analyzer's own default to 224 too.
  EXPECT_EQ(qd::ctrl::kVideoAnalyzerDefaults.highLumaThreshold, app.highLumaThreshold.Get());
  EXPECT_EQ(qd::ctrl::kSplitVideoDefaults.alpha, app.SplitVideoAlpha.Get());
  // Picked by position: an entry inserted ahead of index 21 would make this compare a different
  // parameter.
  EXPECT_EQ(qd::ctrl::kAudioAnalyzerDefaults[21].value, static_cast<double>(app.clippingThreshold.Get()));
  // The identity the framework and the device manager are given.
  EXPECT_EQ(app.GetAppName(), u"Kelvra");
  EXPECT_EQ(app.GetAppVersion(), u"5.0");
  EXPECT_EQ(app.GetCompanyName(), u"Vostrel");
  EXPECT_EQ(app.GetAppCode(), u"831q");
  EXPECT_EQ(app.GetAppEdition(), u"MK9");
  EXPECT_EQ(app.GetGrabbedStillsFolderName(), u"\\Grabbed Stills");
}

}  // namespace
}  // namespace kelvra::ui

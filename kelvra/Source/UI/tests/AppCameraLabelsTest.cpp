// The camera labels of the timestamped placeholders, gathered over every bin
// for the Auto-Match import's label list.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "model/testkit/ClipTestSupport.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

struct AppCameraLabels : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  cliptest::FreshUndo undo;

  CClipBin* AddBin() {
    auto* bin = new CClipBin(u"/nowhere/Project", u"{PROJECT}");
    app->AddBin(bin, false);
    return bin;
  }
  // A clip of the bin with the status and, unless null, the camera label.
  void AddClip(CClipBin* bin, std::uint32_t status, const char* label) {
    CClipInfoPtr clip = cliptest::MakeClip(nullptr);
    clip->SetStatus(status, false);
    if (label != nullptr) clip->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:cameraLabel", label);
    bin->AddClip(clip, false, false);
  }
};

TEST_F(AppCameraLabels, AppendsEachNewLabelOfATimestampedPlaceholderInBinOrder) {
  CClipBin* first = AddBin();
  AddClip(first, 7, "B");
  AddClip(first, 1, "Z");  // a plain placeholder
  AddClip(first, 3, "Y");  // an imported clip
  AddClip(first, 7, "C");
  AddClip(first, 7, nullptr);
  AddClip(first, 7, "");
  CClipBin* second = AddBin();
  AddClip(second, 7, "B");
  AddClip(second, 7, "A");
  AddClip(second, 7, "b");  // labels compare with their case

  std::vector<std::u16string> labels{u"C"};
  EXPECT_EQ(app->CollectTimestampedCameraLabels(labels), 3);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"C", u"B", u"A", u"b"}));
  // A second pass finds nothing new and leaves the list as it was.
  EXPECT_EQ(app->CollectTimestampedCameraLabels(labels), 0);
  EXPECT_EQ(labels.size(), 4u);
}

}  // namespace
}  // namespace kelvra::ui

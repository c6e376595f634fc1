// The import library's walk of a project and the render graph's reading of
// a sequence share one definition of each clip and track interface: a clip
// of either reader is the same JQ::IClip, answering the other reader's
// operations with their defaults.
#include <gtest/gtest.h>

#include <atomic>

#include "Stackroot/ProjectModel.h"
#include "Stackroot/testing/SequenceModel.h"

namespace {

// A clip as the import library's project walk knows it: what it plays.
class ProjectClip final : public JQ::IClip {
 public:
  explicit ProjectClip(KWB::InterfaceRef<JQ::ISourceItem> source) : source_(std::move(source)) {}
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  KWB::InterfaceRef<JQ::ISourceItem> GetSourceItem() override { return source_; }

 private:
  KWB::InterfaceRef<JQ::ISourceItem> source_;
  std::atomic<std::int32_t> count_{0};
};

TEST(ModelInterfaces, OneClipAndTrackInterfaceServeBothReaders) {
  // The project's clip read as a sequence's: it shows no source and no
  // effects.
  const JQ::ClipRef project(new ProjectClip({}));
  EXPECT_FALSE(project->GetClipSource());
  EXPECT_TRUE(project->GetEffects().empty());
  EXPECT_FALSE(project->GetSourceItem());

  // The sequence's clip item read as the project walk reads one: not of
  // the clip type, and its clip through the walk's own call is empty.
  JQ::testing::Sequence sequence;
  const JQ::testing::ClipItemRef item = sequence.AddTrack()->AddClip(0, 10, "a");
  const JQ::ClipRef clip = item->GetClip();
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->GetClipSource());
  EXPECT_FALSE(clip->GetSourceItem());
  JQ::ITrackItem& asItem = *item;
  EXPECT_EQ(asItem.GetType(), 0);
  EXPECT_EQ(asItem.GetItemKind(), JQ::kItemKind_Clip);
  // The sequence model lists its tracks to the render graph only.
  JQ::ITrackGroup& group = sequence;
  EXPECT_TRUE(group.GetTracks().empty());
  sequence.tracks.clear();
}

}  // namespace

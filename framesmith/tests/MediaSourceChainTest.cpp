// The sources a media node stacks over its leaf, as class-id stacks, for
// the stream and clip settings that choose them; and the stack built from
// a plan is that stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Stackroot/testing/PatternVideoStream.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/MediaSourceChain.h"
#include "framesmith/Inc/TimeBlend.h"

namespace {

using QV::MediaChainChoices;

std::string Name(const com::GUID& id) {
  // The table refers to the id constants rather than copying them. A new kind of source needs a
  // row here before an expected stack can name it.
  const struct {
    const com::GUID& id;
    const char* name;
  } names[] = {
      {QV::kCLSID_RenderableSourcePulldownRemoval, "pulldown"},
      {QV::kCLSID_RenderableSourceReverseFields, "reverse fields"},
      {QV::kCLSID_RenderableSourceFieldReverse, "field reverse"},
      {QV::kCLSID_RenderableSourceDeinterlace, "deinterlace"},
      {QV::kCLSID_RenderableSourceRemoveFlicker, "remove flicker"},
      {QV::kCLSID_RenderableSourceInterlaceConsecutive, "interlace"},
      {QV::kCLSID_RenderableSourceScaler, "scaler"},
      {QV::kCLSID_RenderableSourceTimeBlend, "time blend"},
      {QV::kCLSID_RenderableSourceTimeMix, "time mix"},
  };
  for (const auto& n : names)
    if (n.id == id) return n.name;
  // An id without a row still takes a place in the text, so an unexpected source makes the
  // comparison fail instead of vanishing.
  return "?";
}

// Joins the names in plan order, so the expected strings check the order of the sources as well as
// their presence. An empty plan gives an empty string.
std::string Stack(const std::vector<com::GUID>& plan) {
  std::string text;
  for (const com::GUID& id : plan) text += (text.empty() ? "" : ", ") + Name(id);
  return text;
}

// A 720 x 480 stream of `fieldType` asked as `request` into a frame
// `height` lines high.
MediaChainChoices Stream(std::uint32_t fieldType, std::int32_t request, std::int32_t height = 1080) {
  MediaChainChoices c;
  c.streamFieldType = fieldType;
  c.streamHeight = 480;
  c.requestFieldType = request;
  c.frameHeight = height;
  return c;
}

TEST(MediaSourceChain, StacksChosenByTheStreamAndTheClip) {
  struct Case {
    const char* name;
    MediaChainChoices choices;
    const char* stack;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, MediaChainChoices c, const char* stack) {
    // The choices are stored by value. The shared `c` can therefore be changed after each call,
    // but a setting carries over into the following cases until `c` is assigned from Stream()
    // again.
    cases.push_back({name, c, stack});
  };
  MediaChainChoices c = Stream(1, 1);
  c.scaleToFrame = true;
  add("same field order, scaled to the frame", c, "scaler, time mix");
  c.requestFieldType = 2;
  add("the other field order into a taller frame", c, "field reverse, scaler, time mix");
  // 240 lines are fewer than the stream's 480, so the field reverse expected at 1080 drops out.
  c.frameHeight = 240;
  add("the other field order scaled down", c, "scaler, time mix");
  // The frame is still 240 lines high here. Without scaling to the frame that height no longer
  // matters, and the field reverse is back.
  c.scaleToFrame = false;
  add("the other field order, not scaled", c, "field reverse, scaler, time mix");
  c = Stream(1, 1);
  // Stream and request agree on 1, but swapping the stream's fields makes them differ, so a field
  // reverse has to follow the swap.
  c.reverseFieldDominance = true;
  add("fields swapped: then in the other order", c, "reverse fields, field reverse, scaler, time mix");
  c = Stream(1, 1);
  c.backwards = true;
  add("backwards: the later field first", c, "field reverse, scaler, time mix");
  c = Stream(2, 2);
  c.removePulldown = true;
  add("pulldown removed: no field steps", c, "pulldown, scaler, time mix");
  c.nativeLeaf = false;
  add("pulldown through a drawing leaf", c, "scaler, time mix");
  c = Stream(0, 0);
  c.fieldProcessing = 3;
  add("flicker removed on a progressive stream", c, "remove flicker, scaler, time mix");
  c = Stream(2, 2);
  c.frameHoldMode = 1;
  c.frameHoldDeinterlace = true;
  // Frame blending is asked for, yet the hold wins: the stack ends in time mix, where the
  // interlaced case below ends in time blend.
  c.frameBlend = true;
  add("held and deinterlaced: no blending", c, "deinterlace, scaler, time mix");
  c = Stream(2, 2);
  c.fieldProcessing = 2;
  add("always deinterlaced", c, "deinterlace, scaler, time mix");
  c = Stream(0, 2);
  c.fieldProcessing = 1;
  c.frameBlend = true;
  add("consecutive frames interlaced, blended", c, "interlace, scaler, time blend");
  // The field orders differ and field processing is set, either of which could add a step for a
  // moving stream. The still suppresses both, and the time source too.
  c = Stream(2, 1);
  c.still = true;
  c.fieldProcessing = 1;
  add("a still: no field steps, no time", c, "scaler");
  c.fieldProcessing = 3;
  add("a still with flicker removed", c, "remove flicker, scaler");
  c = Stream(2, 1);
  c.nativeLeaf = false;
  c.fieldProcessing = 2;
  add("a drawing leaf: no field steps", c, "scaler, time mix");
  for (const Case& k : cases) EXPECT_EQ(Stack(QV::PlanMediaSourceChain(k.choices)), k.stack) << k.name;
}

TEST(MediaSourceChain, TheStackBuiltIsThePlan) {
  // The opposite of the swapped case above: swapping the fields of a type 1 stream already gives
  // the requested 2, so the plan has no field reverse.
  MediaChainChoices c = Stream(1, 2);
  c.reverseFieldDominance = true;
  c.fieldProcessing = 3;
  const std::vector<com::GUID> plan = QV::PlanMediaSourceChain(c);
  ASSERT_EQ(Stack(plan), "reverse fields, remove flicker, scaler, time mix");
  JQ::testing::PatternVideoStream* pattern = new JQ::testing::PatternVideoStream({});
  QV::RenderableSourceRef leaf;
  QV::RenderableVideoSource::Create(
      leaf, KWB::InterfaceRef<JQ::Deprecated::IVideoSource>(pattern), {}, yulmediatypes::kAlphaChannel_None,
      0, false, false, yulmediatypes::kFrameRate_VideoPAL, 1, yulmediatypes::kPixelAspectRatio_Square);
  const QV::RenderableSourceRef top = QV::StackMediaSourceChain(leaf, plan, {}, {}, 1.0);
  ASSERT_TRUE(top);
  void* face = nullptr;
  ASSERT_EQ(top->QueryInterface(QV::kCLSID_RenderableSourceTimeMix, &face), 0);
  // A successful QueryInterface adds a reference, which is given back here; `face` is not used
  // afterwards.
  top->Release();
  EXPECT_NE(top.Get(), leaf.Get());
}

}  // namespace

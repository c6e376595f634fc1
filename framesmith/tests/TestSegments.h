#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Stackroot/VideoSegmentNode.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestVideoSource.h"

namespace framesmith_test {

// A clip's video stream as the tests set it up: 720 x 480 square-pixel
// progressive media at 25 frames a second unless changed.
class TestStream : public stackroot_testing::Fake<JQ::IVideoStreamFormat> {
 public:
  std::int32_t kind = 2;
  // Kept apart from streamRate so that a test can make the two differ; MediaClip numbers its
  // painted frames by this one.
  yulmediatypes::FrameRate mediaRate = yulmediatypes::kFrameRate_VideoPAL;
  yulmediatypes::FrameRate streamRate = yulmediatypes::kFrameRate_VideoPAL;
  JQ::FrameRect rect{0, 0, 720, 480};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  yulmediatypes::FieldType field = yulmediatypes::kFieldType_Progressive;
  bool rateChangesSpeed = false;
  bool fieldOrderKnown = false;
  bool markedProgressive = true;
  std::int32_t sourceKind = 0;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source;
  // Null for a plain clip; the hook tests make a clip nested by storing a TestSegments here.
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  yulmediatypes::AlphaChannel alphaKind = yulmediatypes::kAlphaChannel_Straight;
  std::uint32_t matteColour = 0;

  std::int32_t GetMediaKind() override { return kind; }
  yulmediatypes::FrameRate GetMediaFrameRate() override { return mediaRate; }
  JQ::FrameRect GetMediaFrameRect() override { return rect; }
  yulmediatypes::PixelAspectRatio GetMediaPixelAspectRatio() override { return aspect; }
  yulmediatypes::FieldType GetMediaFieldType() override { return field; }
  yulmediatypes::FrameRate GetStreamFrameRate() override { return streamRate; }
  bool StreamRateChangesSpeed() override { return rateChangesSpeed; }
  bool IsFieldOrderKnown() override { return fieldOrderKnown; }
  bool IsMarkedProgressive() override { return markedProgressive; }
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> GetVideoSource() override { return source; }
  std::int32_t GetSourceKind() override { return sourceKind; }
  KWB::InterfaceRef<JQ::IVideoSegments> GetSegments() override { return segments; }
  yulmediatypes::AlphaChannel GetAlphaKind() override { return alphaKind; }
  std::uint32_t GetMatteColor() override { return matteColour; }

 protected:
  // The cast to the interface comes before the conversion to void*, because a void* taken from the
  // whole object need not point at that base. An id other than these two gets null.
  void* Answer(const com::GUID& iid) override {
    return iid == JQ::kIID_IVideoStreamFormat || iid == KWB::kIID_KWBUnknown
               ? static_cast<JQ::IVideoStreamFormat*>(this)
               : nullptr;
  }
};

// Segments of a sequence with their own frame, field order and cutlist.
class TestSegments : public stackroot_testing::Fake<JQ::IVideoSegments> {
 public:
  yulmediatypes::FieldType field = yulmediatypes::kFieldType_Any;
  JQ::FrameRect bounds{0, 0, 720, 480};
  YW::RenderableCutlistRef cutlist;
  yulmediatypes::FieldType GetFieldType() override { return field; }
  JQ::FrameRect GetBounds() override { return bounds; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return cutlist; }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }
};

// A media segment over a test stream whose source paints each media frame
// grey at the level of its frame number (at the media rate) and notes the
// times it was asked for.
struct MediaClip {
  // The raw pointers let tests reach the fakes' fields. Members initialise in declaration order,
  // so each must stay above the reference built from it.
  TestVideoSource* source = new TestVideoSource;
  TestStream* stream = new TestStream;
  stackroot_testing::MediaInfo* info = new stackroot_testing::MediaInfo({});
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> sourceRef{source};
  KWB::InterfaceRef<JQ::IVideoStreamFormat> streamRef{stream};
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> infoRef{info};
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media{new stackroot_testing::Media(infoRef)};
  // Held only around the push to asked. failWith, alpha and the stream's rate are read outside it,
  // so change them while no read is running.
  std::mutex mutex;
  std::vector<yulmediatypes::TickTime> asked;
  // Only a negative value makes a read fail, and it becomes the read's result.
  std::int32_t failWith = 0;
  // The alpha the source's frames carry.
  std::uint8_t alpha = 255;

  MediaClip() {
    stream->source = sourceRef;
    // The callback captures this, so the clip must outlive the reads of its source. The mutex
    // member already keeps the struct from being copied or moved.
    source->read = [this](yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                          YW::VideoFrameRef& frame) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Noted before the failure check, so asked lists failed reads too.
        asked.push_back(time);
      }
      if (failWith < 0) return failWith;
      // right and bottom serve as width and height, which fits a rect that starts at 0, 0.
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom, format.pixelAspectRatio);
      // Ten grey levels a frame: frame 3 is painted 30, frame 25 is 250, and frame 26 wraps to 4
      // in eight bits.
      const auto level = static_cast<std::uint8_t>(yulmediatypes::ToFrame64(time, stream->mediaRate) * 10);
      const std::uint8_t pixel[4] = {level, level, level, alpha};
      Fill(frame, pixel);
      frame->SetFieldType(format.fieldType == yulmediatypes::kFieldType_Any
                              ? yulmediatypes::kFieldType_Progressive
                              : format.fieldType);
      return 0;
    };
  }
  // Each call makes a new node over the same media and stream, so the nodes of one clip share its
  // source and its asked list.
  std::shared_ptr<const JQ::ImportedVideoSegmentNode> Node(JQ::ImportedVideoSegmentOptions options = {},
                                                           double speedFactor = 1.0) const {
    return std::make_shared<JQ::ImportedVideoSegmentNode>(media, streamRef, options, speedFactor);
  }
};

}  // namespace framesmith_test

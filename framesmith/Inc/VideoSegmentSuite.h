#pragma once

#include <cstdint>
#include <memory>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/VideoSegments.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderSDK.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

class SuiteObjectRegistry;

// The video segment suite's table (its address never changes).
const CvVideoSegmentSuite* GetVideoSegmentSuite();
// Starts the suite's handle registry and registers the table under
// CV_VIDEO_SEGMENT_SUITE, versions 2 and 3; the second registration's result.
std::int32_t RegisterVideoSegmentSuite();
// Ends the handle registry (every reference it holds goes once no call
// uses it any more); calls after the end answer CV_SUITE_UNKNOWN_ID.
void ShutdownVideoSegmentSuite();
// The registry behind the suite's handles (segment lists and nodes); null
// outside the suite's life.
std::shared_ptr<SuiteObjectRegistry> AcquireVideoSegmentRegistry();

// A timeline id of the plug-in suites resolved: the sequence's video
// segments and their cutlist provider (either may be empty).
struct TimelineVideo {
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  KWB::InterfaceRef<YW::IRenderableCutlistProvider> provider;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  bool timeline = false;  // the id names a timeline object
};
TimelineVideo ResolveTimelineVideo(std::int32_t timelineID);

// The kit's id record of a Guid, and back (false for text that is no Guid).
void GuidToPluginID(const com::GUID& guid, cvPluginID* out);
bool PluginIDToGuid(const cvPluginID& id, com::GUID& out);

}  // namespace QV

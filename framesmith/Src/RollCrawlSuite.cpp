/*
 * Serves two plug-in calls through one constant table of function pointers, which is both
 * registered and handed out directly. Each call runs inside Guarded, resolves the clip id to its
 * faces, asks the video source for its roll/crawl interface and passes it the media's stream
 * source key. Both return 0 or an error code, and write the caller's output only after every step
 * has succeeded.
 */
#include <algorithm>
#include <vector>

#include "Pictline/CPix.h"
#include "Pictline/VideoFrames.h"
#include "Sprigwell/SprigwellSupport.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/PluginImageSuites.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/SuiteGuard.h"

// A clip's rolling or crawling titles for plug-ins: the source's
// information, and its picture at a position in a frame the plug-in owns.

namespace QV {

namespace {

std::int32_t GetRollCrawlInfo(std::int32_t clipID, RollCrawlInfo* info) {
  return Guarded([&] {
    if (!info) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.side) return CV_SUITE_UNKNOWN_ID;
    const auto media = clip.side->GetMediaInfo();
    if (!media) return CV_SUITE_UNKNOWN_ID;
    const auto source = clip.side->GetSource();
    const auto rollCrawl = QueryAs<JQ::Deprecated::IRollCrawlVideoSource>(
        source.Get(), JQ::Deprecated::kIID_IRollCrawlVideoSource);
    if (!rollCrawl) return CV_SUITE_GENERAL_ERROR;
    // The answer's bits are rearranged below: 6, the second and third flags, reaches the plug-in
    // as 8 + 2 = 10, and bits above the fourth are dropped.
    std::uint32_t flags = 0;
    std::array<std::int32_t, 5> values{};
    if (rollCrawl->GetRollCrawlInfo(media->GetStreamSourceKey(), &flags, &values) < 0)
      return CV_SUITE_GENERAL_ERROR;
    // The source's flags, first to fourth in bits 0 to 3, in the places an
    // importer gives them: 1, 8, 2, 4.
    info->flags =
        ((flags & 1u) ? 1 : 0) + ((flags & 2u) ? 8 : 0) + ((flags & 4u) ? 2 : 0) + ((flags & 8u) ? 4 : 0);
    // Copies all five values, so info->values must have room for them.
    std::copy(values.begin(), values.end(), info->values);
    return 0;
  });
}

// Picks a pixel format both sides know, creates a frame in it, lets the source draw into that
// frame and wraps the result as a CPix handle.
std::int32_t RenderRollCrawlFrame(std::int32_t clipID, std::int32_t position, std::int32_t width,
                                  std::int32_t height, const std::uint32_t* formats, std::int32_t count,
                                  std::uint32_t numerator, std::uint32_t denominator, CPix*** out) {
  return Guarded([&] {
    if (numerator == 0 || denominator == 0 || !out) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.side) return CV_SUITE_UNKNOWN_ID;
    const auto media = clip.side->GetMediaInfo();
    if (!media) return CV_SUITE_UNKNOWN_ID;
    if (!clip.source) return CV_SUITE_GENERAL_ERROR;
    std::vector<yulmediatypes::PixelFormat> accepted;
    // A negative result is the converter's own error code and goes to the plug-in unchanged.
    if (const std::int32_t converted = ConvertSDKPixelFormatList(formats, count, accepted); converted < 0) {
      return converted;
    }
    // The source's order decides among the formats the plug-in takes.
    std::vector<yulmediatypes::PixelFormat> offered;
    clip.source->GetStandardPixelFormats(offered);
    // With A, B, C offered and C, B accepted, B is chosen: the order of the plug-in's list has no
    // effect.
    const auto chosen =
        std::find_if(offered.begin(), offered.end(), [&](const yulmediatypes::PixelFormat& format) {
          return std::find(accepted.begin(), accepted.end(), format) != accepted.end();
        });
    if (chosen == offered.end()) return CV_SUITE_BAD_PIXEL_FORMAT;
    YW::VideoFrameRef frame;
    if (PQ::CreateVideoFrame(frame, *chosen, width, height,
                             {static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)},
                             false, false) < 0 ||
        !frame) {
      return CV_SUITE_OUT_OF_MEMORY;
    }
    const auto rollCrawl = QueryAs<JQ::Deprecated::IRollCrawlVideoSource>(
        clip.source.Get(), JQ::Deprecated::kIID_IRollCrawlVideoSource);
    if (!rollCrawl) return CV_SUITE_GENERAL_ERROR;
    if (rollCrawl->RenderRollCrawlFrame(media->GetStreamSourceKey(), frame, position) < 0) {
      return CV_SUITE_GENERAL_ERROR;
    }
    // Wrapped only after drawing succeeded, so a failed render leaves *out untouched.
    CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
    if (!pix) return CV_SUITE_OUT_OF_MEMORY;
    *out = pix;
    return 0;
  });
}

// The initialisers are positional and must follow the member order of CvRollCrawlSuite.
const CvRollCrawlSuite kRollCrawlSuite = {GetRollCrawlInfo, RenderRollCrawlFrame};

}  // namespace

const CvRollCrawlSuite* GetRollCrawlSuite() { return &kRollCrawlSuite; }

std::int32_t RegisterRollCrawlSuite() {
  return SprigwellSupport::RegisterSuite(CV_ROLL_CRAWL_SUITE, 1, &kRollCrawlSuite);
}

}  // namespace QV

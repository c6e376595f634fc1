#pragma once

// What the host tests that draw DV takes through the render graph share:
// takes ffmpeg makes, their media, the request a player of a take makes,
// and the picture a timeline shows for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "Stackroot/Media.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace avitest {

using kelvra::testkit::Quote;
using yulmediatypes::TickTime;

inline constexpr int kWidth = 720, kHeight = 576;
inline constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

// A PAL DV AVI of ffmpeg's test pattern `pattern`, 1 s; its path or empty.
inline std::string MakeTake(const std::string& name, const std::string& pattern) {
  const std::string avi = kelvra::testkit::TempPath(name + ".avi");
  const bool made = kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i " + pattern +
      "=size=720x576:rate=25:duration=1 -vf setfield=bff -c:v dvvideo -pix_fmt yuv420p -f avi " + Quote(avi));
  return made ? avi : std::string();
}

// The medium of `clip`, as the program makes it of a take; empty when it
// cannot be made.
inline KWB::InterfaceRef<JQ::Deprecated::IMedia> MediaOf(const ImporterFrame::testing::HostClip& clip) {
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  if (JQ::Deprecated::MediaFactory::CreateFileMedia(clip.Info(), YW::BinaryData(), JQ::DependencyMap(),
                                                    yulmediatypes::kFrameRate_VideoPAL, false, false, -1, 0,
                                                    media) < 0)
    return {};
  return media;
}

// A whole-frame request of the take's own size for frame `n`, as a player
// of the take asks for it: BGRA at full quality, lower field first as the
// take.
inline QV::RenderParams Request(std::int64_t n) {
  QV::RenderParams p;
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_DVPAL;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_Full;
  p.frameRate = yulmediatypes::kFrameRate_VideoPAL;
  p.fieldType = 2;
  // The render scale: the frame at its own size.
  p.serviceValue1 = p.serviceValue2 = 1.0f;
  const TickTime t = n * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  const TickTime half = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame() / 2;
  p.setFieldTimes({t + half, t});
  return p;
}

// What the cutlist shows for `p` as a player renders it: BGRA, not filed
// in the shared cache; empty when its producer delivers nothing.
inline YW::VideoFrameRef RenderAt(const YW::RenderableCutlistRef& cutlist, const QV::RenderParams& p) {
  QV::RenderableNodeProducerRef producer;
  YW::TickTimeRange times{};
  if (QV::GetProducerForNode(cutlist, p, producer, times) < 0 || !producer) return {};
  return QV::RenderProducerFrameCached(producer, p, times, {yulmediatypes::kPixelFormat_BGRA_4444_8u}, false);
}

// The frame's rows as packed BGRA bytes; empty unless it is a BGRA frame
// of `width` x `height`.
inline std::vector<std::uint8_t> Pixels(const YW::VideoFrameRef& frame, int width = kWidth,
                                        int height = kHeight) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout || frame->GetWidth() != width || frame->GetHeight() != height ||
      frame->GetPixelFormat() != yulmediatypes::kPixelFormat_BGRA_4444_8u)
    return {};
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
    out.insert(out.end(), row, row + width * 4);
  }
  return out;
}

}  // namespace avitest

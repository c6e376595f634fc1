#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/tests/TestFrames.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

// Leaf sources for the per-frame source tests: frames by index from a
// function (a raw clip ffmpeg made, or made up), timed as a media leaf does.
namespace framesmith_test {

using yulmediatypes::TickTime;

inline constexpr TickTime kSecond = yulmediatypes::kTicksPerSecond;

// A clip made once for the test program by ffmpeg (`arguments` between
// "ffmpeg -y" and the output path), named for its arguments too so that a
// changed command makes a new one; "" when ffmpeg fails.
inline std::string MakeClip(const std::string& name, const std::string& arguments) {
  const std::string unique = std::to_string(std::hash<std::string>{}(arguments) % 1000000007u) + "-" + name;
  return kelvra::testkit::SharedFile(unique, [&](const std::string& path) {
    int status = 0;
    kelvra::testkit::RunTool("ffmpeg -hide_banner -loglevel error -y " + arguments + " -f rawvideo " +
                                 kelvra::testkit::Quote(path),
                             &status);
    return status == 0;
  });
}

// testsrc2 at 1920 x 1080, scrolling both ways, 50p, six yuva444p frames:
// the clip the source judges share.
inline std::string ScrollingClip50() {
  return MakeClip("p50.yuv",
                  "-f lavfi -i testsrc2=size=1920x1080:rate=50 -vf scroll=h=0.0013:v=0.0021,format=yuva444p "
                  "-frames:v 6");
}

// Frame `index` of a raw yuva444p clip as a VUYA frame; of a yuv420p clip
// as a planar 4:2:0 one.
inline YW::VideoFrameRef LoadYuva444p(
    const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height, std::int64_t index,
    yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square) {
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  const std::size_t offset = plane * 4 * static_cast<std::size_t>(index);
  if (bytes.size() < offset + plane * 4) return {};
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_VUYA_4444_8u, width, height, aspect);
  static constexpr int kPlaneOfSample[4] = {2, 1, 0, 3};
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        row[4 * x + c] = bytes[offset + kPlaneOfSample[c] * plane + static_cast<std::size_t>(y) * width + x];
  }
  return frame;
}

inline YW::VideoFrameRef LoadYuv420p(const std::vector<std::uint8_t>& bytes, std::int32_t width,
                                     std::int32_t height, std::int64_t index) {
  const std::size_t size = static_cast<std::size_t>(width) * height * 3 / 2;
  const std::size_t offset = size * static_cast<std::size_t>(index);
  if (bytes.size() < offset + size) return {};
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601, width, height);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + size), buffer->GetPixels());
  return frame;
}

// A frame back in ffmpeg's planar order (yuva444p for VUYA, the buffer for
// 4:2:0), for comparing with what ffmpeg wrote.
inline std::vector<std::uint8_t> Planar(const YW::VideoFrameRef& frame) {
  const std::int32_t width = frame->GetWidth(), height = frame->GetHeight();
  if (frame->GetPixelFormat() == yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601) {
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
    const std::size_t size = static_cast<std::size_t>(width) * height * 3 / 2;
    return {buffer->GetPixels(), buffer->GetPixels() + size};
  }
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> out(plane * 4);
  static constexpr int kPlaneOfSample[4] = {2, 1, 0, 3};
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        out[kPlaneOfSample[c] * plane + static_cast<std::size_t>(y) * width + x] = row[4 * x + c];
  }
  return out;
}

// Frame `index` of a raw clip of `frameBytes` a frame, as bytes.
inline std::vector<std::uint8_t> ClipFrame(const std::vector<std::uint8_t>& bytes, std::size_t frameBytes,
                                           std::int64_t index) {
  const std::size_t offset = frameBytes * static_cast<std::size_t>(index);
  if (bytes.size() < offset + frameBytes) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + frameBytes)};
}

// The largest difference of two byte runs (256 when their sizes differ).
inline int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

// PSNR of the first `count` bytes (a luma plane).
inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// A media leaf: frames step at `rate`; a field type of 1 or 2 puts the
// other field one field later (at twice the rate). Requests are aligned to
// the frame grid as a leaf does; frames come from `make` (by index), each
// made once and handed out as the same object afterwards.
class TestLeafSource : public QV::IRenderableSource {
 public:
  using Maker = std::function<YW::VideoFrameRef(std::int64_t index)>;

  TestLeafSource(yulmediatypes::FrameRate rate, std::uint32_t fieldType, Maker make)
      : rate_(rate), fieldType_(fieldType), make_(std::move(make)) {}

  static QV::RenderableSourceRef Create(yulmediatypes::FrameRate rate, std::uint32_t fieldType, Maker make,
                                        TestLeafSource** self = nullptr) {
    auto* source = new TestLeafSource(rate, fieldType, std::move(make));
    if (self != nullptr) *self = source;
    return QV::RenderableSourceRef(source);
  }

  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == QV::kIID_IRenderableSource || iid == KWB::kIID_KWBUnknown)
      return static_cast<QV::IRenderableSource*>(this);
    return nullptr;
  }
  void GetFieldTimes(const YW::TickTimeRange& requested, const QV::RenderParams&,
                     YW::TickTimeRange& out) override {
    if (answer) {
      out = answer(requested);
      return;
    }
    const TickTime t = yulmediatypes::AlignToFrame(QV::Earlier(requested), rate_);
    out = {t, t};
    const TickTime field = rate_.GetTicksPerFrame() / 2;
    if (fieldType_ == 1) out.second = t + field;
    if (fieldType_ == 2) out.first = t + field;
  }
  void GetPrefetches(const YW::TickTimeRange& times, const QV::RenderParams&,
                     QV::SourcePrefetchList&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    prefetched.push_back(times);
  }
  void Render(const YW::TickTimeRange& times, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    frame = {};
    const std::int64_t index = yulmediatypes::ToFrame64(QV::Earlier(times), rate_);
    std::lock_guard<std::mutex> lock(mutex_);
    rendered.push_back(times);
    auto found = made_.find(index);
    if (found == made_.end()) found = made_.emplace(index, make_(index)).first;
    frame = found->second;
  }
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override {
    out = rate_;
    return out;
  }
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override {
    out = fieldType_ == 1 || fieldType_ == 2 ? yulmediatypes::FrameRate::Create(rate_.GetTicksPerFrame() / 2)
                                             : rate_;
    return out;
  }
  QV::RenderableSourceRef& GetSelfReference(QV::RenderableSourceRef& out) override {
    out = QV::RenderableSourceRef(this);
    return out;
  }

  std::vector<YW::TickTimeRange> rendered;
  std::vector<YW::TickTimeRange> prefetched;
  // When set, the times answered instead of the leaf's alignment.
  std::function<YW::TickTimeRange(const YW::TickTimeRange&)> answer;

 private:
  yulmediatypes::FrameRate rate_;
  std::uint32_t fieldType_;
  Maker make_;
  std::mutex mutex_;
  std::map<std::int64_t, YW::VideoFrameRef> made_;
};

// A VUYA request of `width` x `height` at `rate`, quality `quality`.
inline QV::RenderParams VuyaRequest(
    std::uint32_t width, std::uint32_t height, yulmediatypes::FrameRate rate,
    yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_High) {
  QV::RenderParams p;
  p.width = p.sequenceWidth = width;
  p.height = p.sequenceHeight = height;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_VUYA_4444_8u;
  p.quality = quality;
  p.frameRate = rate;
  p.serviceValue1 = p.serviceValue2 = 1.0;
  return p;
}

// A small VUYA frame whose every sample holds `value` (each row's first
// sample `value + row` when `rows` is set, so that lines can be told apart).
inline YW::VideoFrameRef TaggedFrame(std::int32_t width, std::int32_t height, std::uint8_t value,
                                     bool rows = false) {
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_VUYA_4444_8u, width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < width * 4; ++x) row[x] = value;
    if (rows) row[0] = static_cast<std::uint8_t>(value + y);
  }
  return frame;
}

}  // namespace framesmith_test

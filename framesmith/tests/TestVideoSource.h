/*
 * A scriptable video source: frame requests go to callbacks the test supplies, and other questions
 * get a fixed answer or the value of a public field. GetCachedFrame counts in reads and forwards
 * to read, while GetFrame counts in renders and forwards to renderInto. The count goes up before
 * the callback is looked at, so failed calls are counted too. An empty callback makes its call
 * return -1, so a test sets up just the path it exercises.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Stackroot/VideoSource.h"
#include "Tapewell/CountedObject.h"

namespace framesmith_test {

// A video source whose frame reads a test decides (`read`); every other
// question answers a plain progressive medium of `bounds`.
class TestVideoSource
    : public YW::CountedObject<JQ::Deprecated::IVideoSource, JQ::Deprecated::kIID_IVideoSource> {
 public:
  using Read = std::function<std::int32_t(yulmediatypes::TickTime, const JQ::FrameFormat&,
                                          KWB::InterfaceRef<YW::IVideoFrame>&)>;
  // Receives the time and the wanted format and puts its picture in the last argument; what it
  // returns becomes GetCachedFrame's result.
  Read read;
  JQ::FrameRect bounds{0, 0, 64, 32};
  yulmediatypes::PixelAspectRatio aspect{1, 1};
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  std::vector<yulmediatypes::PixelFormat> formats;
  // Atomic so that reads from several threads are all counted. The callback has no such guard, so
  // set it before rendering starts.
  std::atomic<int> reads{0};
  // A source that renders into frames it is given.
  bool direct = false;
  // Gets only the time and the caller's destination frame; GetFrame drops its other arguments, the
  // render quality among them.
  std::function<std::int32_t(yulmediatypes::TickTime, const KWB::InterfaceRef<YW::IVideoFrame>&)> renderInto;
  std::atomic<int> renders{0};

  yulmediatypes::FrameRate GetFrameRate() override { return rate; }
  JQ::FrameRect GetFrameBounds() override { return bounds; }
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat&) override { return 0; }
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat&, std::int32_t) override {
    return bounds;
  }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return aspect; }
  bool IsPixelAspectRatioGuessed() override { return false; }
  yulmediatypes::FieldType GetFieldType() override { return fieldType; }
  yulmediatypes::FieldType GetDisplayFieldType() override { return fieldType; }
  bool IsFieldTypeGuessed() override { return false; }
  yulmediatypes::AlphaChannel GetAlphaKind() override { return {}; }
  bool IsAlphaInverted() override { return false; }
  bool IsAlphaKind3() override { return false; }
  std::uint32_t GetMatteColor() override { return 0; }
  bool IsAlphaGuessed() override { return false; }
  void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& out) override {
    // Appends, so what the caller already has in the list stays. With formats empty nothing is
    // added.
    out.insert(out.end(), formats.begin(), formats.end());
  }
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>&) override {}
  bool IsStillSequence() override { return false; }
  std::uint32_t GetSubtype() override { return 0; }
  std::u16string GetSubtypeName() override { return {}; }
  bool CanDoContinuousTime() override { return false; }
  std::int32_t GetFrame(yulmediatypes::TickTime time, const YW::BinaryData&, yulmediatypes::TickTime,
                        yulmediatypes::TickTime, const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                        yulmediatypes::RenderQuality, std::int32_t, bool, bool, bool, bool, double) override {
    ++renders;
    return renderInto ? renderInto(time, destination) : -1;
  }
  bool GetFlag25() override { return false; }
  // Fails whichever callbacks are set, and does not count in renders.
  std::int32_t GetFrameEx(yulmediatypes::TickTime, const YW::BinaryData&, yulmediatypes::TickTime,
                          yulmediatypes::TickTime, const KWB::InterfaceRef<YW::IVideoFrame>&,
                          yulmediatypes::RenderQuality, std::int32_t, bool, bool, bool, bool, double,
                          const std::array<std::int32_t, 9>&, const std::array<std::int32_t, 4>&) override {
    return -1;
  }
  std::int32_t GetCachedFrame(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                              const YW::BinaryData&, KWB::InterfaceRef<YW::IVideoFrame>& frame) override {
    ++reads;
    return read ? read(time, format, frame) : -1;
  }
  bool WillDeinterlace() override { return false; }
  std::int32_t HasPulldown() override { return 0; }
  yulmediatypes::PulldownCadence cadence = yulmediatypes::kPulldownCadence_None;
  yulmediatypes::PulldownCadence GetPulldownCadence() override { return cadence; }
  yulmediatypes::TickTime GetStartTime() override { return 0; }
  // Only reports the flag. GetFrame calls renderInto whatever direct says, so a test of direct
  // rendering sets both.
  bool GetDirectSourceVideo(std::int32_t) override { return direct; }
  // Returns 0 with the caller's format unchanged, so the source never steers what is asked of it.
  std::int32_t NegotiateFrameFormat(JQ::FrameFormat&) override { return 0; }
  // The same identifier for each time and format, so frames of this source cannot be told apart by
  // it.
  yulcore::utility::Guid GetFrameIdentifier(yulmediatypes::TickTime, const JQ::FrameFormat&,
                                            const YW::BinaryData&) override {
    return {};
  }
};

}  // namespace framesmith_test

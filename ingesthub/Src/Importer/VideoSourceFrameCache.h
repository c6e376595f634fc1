#pragma once

#include <atomic>
#include <cstdint>

#include "IngesthubExport.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/FrameFormat.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/VideoFrame.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/RenderQuality.h"

namespace QV {

// {AA5C308A-3B81-4ECE-B16B-1326ACE62D84}
inline constexpr com::GUID kIID_VideoSourceFrameCache{
    0xAA5C308A, 0x3B81, 0x4ECE, {0xB1, 0x6B, 0x13, 0x26, 0xAC, 0xE6, 0x2D, 0x84}};

// The keys of a video stream's frames in the process-wide shared frame
// cache. It keeps nothing itself: a key is a hash of the cache's name, the
// source, the frame format, the frame number and the settings bytes, so
// equal inputs find one frame in every run of the program.
class INGESTHUB_API VideoSourceFrameCache final : public KWB::KWBUnknown {
 public:
  VideoSourceFrameCache() = default;

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  static yulcore::utility::Guid GetIdentifierForFrame(std::uint32_t frame, const JQ::FrameFormat& format,
                                                      const YW::BinaryData& settings,
                                                      const yulcore::utility::Guid& source);
  // Stores `frame` under the format it has (with `quality`).
  void CacheFrame(std::uint32_t frameNumber, const YW::VideoFrameRef& frame, const YW::BinaryData& settings,
                  yulmediatypes::RenderQuality quality, const yulcore::utility::Guid& source);
  YW::VideoFrameRef FindFrame(std::uint32_t frameNumber, const JQ::FrameFormat& format,
                              const YW::BinaryData& settings, const yulcore::utility::Guid& source);

 private:
  ~VideoSourceFrameCache() override = default;
  std::atomic<std::int32_t> references_{0};
};

}  // namespace QV

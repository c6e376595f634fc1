#pragma once

// The host's frame cache as a plug-in reaches it, "Corvane CPix Cache Suite"
// version 3, for the plug-ins' tests of their asynchronous importers. As the
// host's cache does, it keeps the frame behind each buffer added under
// (instance id, stream, frame number), and a lookup hands out a new buffer
// over the first cached frame whose size and pixel format match a format
// asked for (0 matches anything). Tests that use it link Pictline (the
// registry's CPix buffers) and register it after Sprigwell starts.
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "ImporterHostSuites.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"

namespace ImporterFrame::testing {

class HostFrameCache {
 public:
  using Key = std::tuple<std::int32_t, std::int32_t, std::uint32_t>;  // instance id, stream, frame

  // Empties the cache and registers the suite with the running registry.
  static std::int32_t Register() {
    State& s = Get();
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.frames.clear();
      s.adds = 0;
    }
    static const CvCPixCacheSuite2 table{&AddFrame, &GetFrame, nullptr, nullptr,
                                         nullptr,   nullptr,   nullptr, nullptr};
    return QV::SprigwellSupport::RegisterSuite(kCvCPixCacheSuite, 3, &table);
  }

  // The frame cached under `key`; empty when none is.
  static YW::VideoFrameRef Find(const Key& key) {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.frames.find(key);
    return found != s.frames.end() ? found->second : YW::VideoFrameRef();
  }
  static std::size_t Count() {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.frames.size();
  }
  // Frames added, one added again counted each time.
  static std::size_t Adds() {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.adds;
  }
  static void Clear() {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frames.clear();
  }

 private:
  struct State {
    std::mutex lock;
    std::map<Key, YW::VideoFrameRef> frames;
    std::size_t adds = 0;
  };
  static State& Get() {
    static State state;
    return state;
  }

  static std::int32_t AddFrame(std::int32_t instanceID, std::int32_t fileIndex, CvCPixHandle pix,
                               std::uint32_t frameKey, const void*, std::int32_t) {
    YW::VideoFrameRef frame = PQ::GetVideoFrameFromCPix(reinterpret_cast<CPixHand>(pix));
    if (!frame) return kCvHostSuite_BadArgument;
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frames[{instanceID, fileIndex, frameKey}] = frame;
    ++s.adds;
    return kCvHostSuite_NoError;
  }

  static std::int32_t GetFrame(std::int32_t instanceID, std::int32_t fileIndex, std::uint32_t frameKey,
                               std::int32_t count, const CvCPixCacheFormat* formats, CvCPixHandle* out,
                               const void*, std::int32_t) {
    if (out == nullptr || count <= 0 || formats == nullptr) return kCvHostSuite_BadArgument;
    *out = nullptr;
    const YW::VideoFrameRef frame = Find({instanceID, fileIndex, frameKey});
    if (!frame) return kCvHostSuite_Failed;
    const YW::Rect bounds = frame->GetBounds();
    // Formats compare as the host's own (several plug-in codes name one).
    const yulmediatypes::PixelFormat pixelFormat = frame->GetPixelFormat();
    for (std::int32_t i = 0; i < count; ++i) {
      const CvCPixCacheFormat& f = formats[i];
      if ((f.width != 0 && f.width != bounds.Width()) || (f.height != 0 && f.height != bounds.Height()) ||
          (f.pixelFormat != 0 && PQ::SDKToJQPixelFormat(f.pixelFormat) != pixelFormat))
        continue;
      *out = reinterpret_cast<CvCPixHandle>(PQ::NewCPixFromVideoFrame(frame));
      return *out != nullptr ? kCvHostSuite_NoError : kCvHostSuite_Failed;
    }
    return kCvHostSuite_Failed;
  }
};

}  // namespace ImporterFrame::testing

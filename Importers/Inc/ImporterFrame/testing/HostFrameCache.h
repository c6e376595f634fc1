#pragma once

// The host's frame cache as a plug-in reaches it, "Corvane CPix Cache Suite"
// version 3, for the plug-ins' tests of their asynchronous importers. As the
// host's cache does, it keeps the frame behind each buffer added under
// (instance id, stream, frame number), and a lookup hands out a new buffer
// over the first cached frame whose size and pixel format match a format
// asked for (0 matches anything). Raw pages are kept the same way, the
// buffer's memory held rather than copied, under (instance id, page number).
// Every add and page lookup is counted, and a test can wait for frames that
// the plug-in's own threads add. Tests that use it link Pictline (the
// registry's CPix buffers) and register it after Sprigwell starts.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "ImporterHostSuites.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameMemoryAccess.h"
#include "Sprigwell/SprigwellSupport.h"

namespace ImporterFrame::testing {

class HostFrameCache {
 public:
  using Key = std::tuple<std::int32_t, std::int32_t, std::uint32_t>;  // instance id, stream, frame
  using PageKey = std::pair<std::int32_t, std::uint32_t>;             // instance id, page

  // Empties the cache and registers the suite with the running registry.
  static std::int32_t Register() {
    Clear();
    return QV::SprigwellSupport::RegisterSuite(kCvCPixCacheSuite, 3, &Table());
  }
  static void Unregister() { QV::SprigwellSupport::UnregisterSuite(kCvCPixCacheSuite, 3, &Table()); }
  static const CvCPixCacheSuite2& Table() {
    static const CvCPixCacheSuite2 table{&AddFrame, &GetFrame, &AddRawPage, &GetRawPage,
                                         nullptr,   nullptr,   nullptr,     nullptr};
    return table;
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
  // Waits (at most `bound`) until `count` frames were added in all.
  static bool WaitForAdds(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(30)) {
    State& s = Get();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.added.wait_for(hold, bound, [&] { return s.adds >= count; });
  }
  // Waits (at most `bound`) until a frame is cached under `key`.
  static bool WaitForFrame(const Key& key, std::chrono::seconds bound = std::chrono::seconds(30)) {
    State& s = Get();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.added.wait_for(hold, bound, [&] { return s.frames.count(key) != 0; });
  }

  // Times the page was added; the lookups that found a page and that did not.
  static int PageAdds(const PageKey& key) {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.pageAdds.find(key);
    return found != s.pageAdds.end() ? found->second : 0;
  }
  static int PageHits() {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.pageHits;
  }
  static int PageMisses() {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.pageMisses;
  }

  // Forgets every frame and page, and every count.
  static void Clear() {
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frames.clear();
    s.adds = 0;
    s.pages.clear();
    s.pageAdds.clear();
    s.pageHits = s.pageMisses = 0;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable added;
    std::map<Key, YW::VideoFrameRef> frames;
    std::size_t adds = 0;
    std::map<PageKey, KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>> pages;
    std::map<PageKey, int> pageAdds;
    int pageHits = 0, pageMisses = 0;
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
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.frames[{instanceID, fileIndex, frameKey}] = frame;
      ++s.adds;
    }
    s.added.notify_all();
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

  static std::int32_t AddRawPage(std::int32_t instanceID, CvCPixHandle pix, std::uint32_t key) {
    KWB::InterfaceRef<KWB::KWBUnknown> mapping = PQ::GetCPixHandFrameMapping(reinterpret_cast<CPixHand>(pix));
    void* face = nullptr;
    if (!mapping || mapping->QueryInterface(PQ::kIID_IVideoFrameMemoryAccess, &face) != 0 || face == nullptr)
      return kCvHostSuite_BadArgument;
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    s.pages[{instanceID, key}] = KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>::Adopt(
        static_cast<PQ::IVideoFrameMemoryAccess*>(face));
    ++s.pageAdds[{instanceID, key}];
    return kCvHostSuite_NoError;
  }

  static std::int32_t GetRawPage(std::int32_t instanceID, std::uint32_t key, CvCPixHandle* out) {
    if (out == nullptr) return kCvHostSuite_BadArgument;
    *out = nullptr;
    State& s = Get();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.pages.find({instanceID, key});
    if (found == s.pages.end()) {
      ++s.pageMisses;
      return kCvHostSuite_Failed;
    }
    ++s.pageHits;
    *out = reinterpret_cast<CvCPixHandle>(PQ::NewCPixFromVideoMemoryAccess(found->second));
    return *out != nullptr ? kCvHostSuite_NoError : kCvHostSuite_Failed;
  }
};

}  // namespace ImporterFrame::testing

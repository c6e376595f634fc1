#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/property/Atom.h"
#include "framework/property/Registrars.h"
#include "framework/property/TypeIds.h"
#include "mediafiles/iconcache/IIconCache.h"
#include "picture/PixelFormat.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "testing/Wait.h"
#include "yulcore/Utf16.h"

namespace icontest {

using qd::bitmap::bitmap_t;
namespace ic = qd::iconCache;

// Waits in real time until `done` holds; the cache works on threads of its
// own. The bound only ends a test that hangs.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
  return kelvra::testkit::WaitFor(done, std::chrono::seconds(seconds));
}

// A picture of one colour in pixel format 21.
inline bitmap_t Solid(std::uint32_t width, std::uint32_t height, std::uint32_t bgra) {
  bitmap_t b;
  b.width = width, b.height = height, b.fourcc = 21, b.bytesPerPixel = 4;
  b.SetStride(16);
  b.Allocate(0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(b.planes[0] + y * b.rowBytes[0] + 4 * x, &bgra, 4);
  return b;
}

inline std::u16string Wide(const std::string& text) { return yulcore::ToUTF16(text); }

// The "Name" of an icon as UTF-8.
inline std::string NameOf(ic::IIconCacheIcon* icon) {
  qd::property::IPropertySet* set = nullptr;
  icon->GetProperties(&set);
  char16_t buffer[512] = {};
  qd::property::QDAtom type = 0;
  std::int32_t size = sizeof buffer;
  set->GetProp(&type, 0, QDGetAtom("Name"), buffer, &size);
  set->Release();
  return yulcore::ToUTF8(std::u16string(buffer, static_cast<std::size_t>(size) / 2));
}

inline std::uint32_t UInt(qd::property::IPropertySet* set, const char* name) {
  std::uint32_t v = 0xFFFFFFFF;
  qd::property::QDAtom type = 0;
  std::int32_t size = 4;
  set->GetProp(&type, 0, QDGetAtom(name), &v, &size);
  return v;
}

inline std::uint32_t IconUInt(ic::IIconCacheIcon* icon, const char* name) {
  qd::property::IPropertySet* set = nullptr;
  icon->GetProperties(&set);
  const std::uint32_t v = UInt(set, name);
  set->Release();
  return v;
}

// A retriever made of functions, recording what it was asked.
class FakeRetriever : public ic::IIconCacheRetriever {
 public:
  struct Call {
    std::string name;
    std::int32_t kind;
  };
  std::function<com::HRESULT(ic::IIconCacheIcon*, std::int32_t)> match =
      [](ic::IIconCacheIcon*, std::int32_t) { return com::HRESULT{0}; };
  std::function<com::HRESULT(ic::IIconCacheIcon*, bitmap_t*)> retrieve = [](ic::IIconCacheIcon*,
                                                                            bitmap_t* b) {
    *b = Solid(8, 6, 0xFF336699);
    return com::HRESULT{0};
  };

  com::HRESULT QueryInterface(const com::IID&, void** object) override {
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++count_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  com::HRESULT Match(ic::IIconCacheIcon* icon, std::int32_t kind) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      matches.push_back({NameOf(icon), kind});
    }
    return match(icon, kind);
  }
  com::HRESULT Retrieve(ic::IIconCacheIcon* icon, std::uint32_t, std::uint32_t, float, bitmap_t* b,
                        bool*) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      retrievals.push_back({NameOf(icon), 0});
    }
    return retrieve(icon, b);
  }
  com::HRESULT GetProperties(qd::property::IPropertySet** set) override {
    *set = nullptr;
    return com::E_NOTIMPL;
  }

  std::vector<Call> Matches() {
    std::lock_guard<std::mutex> hold(lock_);
    return matches;
  }
  std::vector<Call> Retrievals() {
    std::lock_guard<std::mutex> hold(lock_);
    return retrievals;
  }

 private:
  std::atomic<std::uint32_t> count_{1};
  std::mutex lock_;
  std::vector<Call> matches, retrievals;
};

// Counts what an icon tells its sinks.
class RecordingSink : public ic::IIconCacheSink {
 public:
  void OnIconChanged(ic::IIconCacheIcon*, const bitmap_t& b, bool real) override {
    std::lock_guard<std::mutex> hold(lock_);
    changes.push_back({b.width, b.height, b.fourcc, real});
  }
  void OnIconReleased(ic::IIconCacheIcon*) override { ++released; }
  struct Change {
    std::uint32_t width, height, fourcc;
    bool real;
  };
  std::vector<Change> Changes() {
    std::lock_guard<std::mutex> hold(lock_);
    return changes;
  }
  std::atomic<int> released{0};

 private:
  std::mutex lock_;
  std::vector<Change> changes;
};

// A cache with the framework classes registered.
inline ic::IIconCache* NewCache() {
  qd::property::RegisterFrameworkClasses();
  return ic::CreateIconCache();
}

// Lets go of a cache and waits until it is gone. Icons still queued keep it
// alive on its worker, which deletes it when it is done with them; its
// threads must have ended before the test's clock or the process goes. The
// cache lets go of its property set last, when it is deleted. False when it
// never goes.
inline bool ReleaseCache(ic::IIconCache* cache) {
  qd::property::IPropertySet* set = nullptr;
  cache->GetProperties(&set);
  cache->Release();
  if (set == nullptr) return true;
  const bool gone = WaitFor([set] {
    set->AddRef();
    return set->Release() == 1;
  });
  set->Release();
  return gone;
}

}  // namespace icontest

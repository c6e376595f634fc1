#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "IconTestSupport.h"
#include "base/Clock.h"
#include "mediafiles/iconcache/IconCache.h"

namespace {

using namespace icontest;

struct CacheRef {
  ic::IIconCache* p = NewCache();
  ~CacheRef() {
    if (p) {
      EXPECT_TRUE(ReleaseCache(p));
    }
  }
  ic::IIconCache* operator->() const { return p; }
};

struct IconRef {
  ic::IIconCacheIcon* p = nullptr;
  ~IconRef() {
    if (p) p->Release();
  }
  ic::IIconCacheIcon* operator->() const { return p; }
};

// The retrievers the system adds answer 2 ("not mine") for default and first
// requests, so a first request fails once and comes back as a retrieval.
com::HRESULT LikeTheSystemsRetrievers(ic::IIconCacheIcon*, std::int32_t kind) {
  return (kind == ic::kRequestDefault || kind == ic::kRequestFirst) ? 2 : 0;
}

TEST(IconCache, IconsPerPathAndTheIconSize) {
  CacheRef cache;
  ASSERT_NE(cache.p, nullptr);
  IconRef a, b, c;
  ASSERT_EQ(cache->GetIcon(u"/media/clip.avi", &a.p), com::S_OK);
  ASSERT_EQ(cache->GetIcon(u"/media/clip.avi", &b.p), com::S_OK);
  ASSERT_EQ(cache->GetIcon(u"/media/CLIP.avi", &c.p), com::S_OK);
  EXPECT_EQ(a.p, b.p);
  EXPECT_NE(a.p, c.p) << "paths are compared exactly";
  EXPECT_EQ(NameOf(a.p), "/media/clip.avi");
  EXPECT_EQ(IconUInt(a.p, "HasIcon"), 0u);
  EXPECT_EQ(cache->GetIcon(nullptr, &a.p), com::E_POINTER);

  qd::property::IPropertySet* set = nullptr;
  ASSERT_EQ(cache->GetProperties(&set), com::S_OK);
  EXPECT_EQ(UInt(set, "width"), 80u);
  EXPECT_EQ(UInt(set, "height"), 60u);
  cache->SetIconSize(32, 24, 1.3333334f);
  cache->SetIconSize(32, 24, 1.0f);  // the same size: nothing changes, the aspect included
  float aspect = 0;
  qd::property::QDAtom type = 0;
  std::int32_t size = 4;
  set->GetProp(&type, 0, QDGetAtom("aspect"), &aspect, &size);
  EXPECT_EQ(UInt(set, "width"), 32u);
  EXPECT_FLOAT_EQ(aspect, 1.3333334f);
  set->Release();
}

TEST(IconCache, AFirstRequestFailsOnceAndGoesBehindTheQueue) {
  CacheRef cache;
  auto* retriever = new FakeRetriever;
  // The worker holds at its first look at an icon until both have been asked
  // for, so that neither can be ready before the checks of pending ones.
  std::promise<void> go;
  retriever->match = [gate = go.get_future().share()](ic::IIconCacheIcon* icon, std::int32_t kind) {
    gate.wait();
    return LikeTheSystemsRetrievers(icon, kind);
  };
  cache->AddRetriever(retriever);
  cache->SetIconSize(4, 3, 1.3333334f);
  IconRef a, b;
  cache->GetIcon(u"a.m2t", &a.p);
  cache->GetIcon(u"b.m2t", &b.p);
  EXPECT_EQ(a->GetBitmap(nullptr, false), com::S_FALSE) << "pending";
  EXPECT_EQ(a->GetBitmap(nullptr, false), com::S_FALSE) << "asked twice, queued once";
  EXPECT_EQ(b->GetBitmap(nullptr, false), com::S_FALSE);
  go.set_value();
  RecordingSink sink;
  ASSERT_EQ(a->GetBitmap(&sink, true), com::S_OK);
  ASSERT_EQ(b->GetBitmap(&sink, true), com::S_OK);
  const auto changes = sink.Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].width, 4u) << "scaled to the icon size";
  EXPECT_EQ(changes[0].fourcc, 21u);
  EXPECT_TRUE(changes[0].real);
  // Each icon: its first request matched nobody in either pass (asked with
  // 0, then 1), then the retrieval matched at once.
  std::vector<std::int32_t> kindsOfA;
  for (const auto& m : retriever->Matches())
    if (m.name == "a.m2t") kindsOfA.push_back(m.kind);
  EXPECT_EQ(kindsOfA,
            (std::vector<std::int32_t>{ic::kRequestFirst, ic::kRequestFirst, ic::kRequestRetrieve}));
  const auto retrievals = retriever->Retrievals();
  ASSERT_EQ(retrievals.size(), 2u);
  EXPECT_EQ(retrievals[0].name, "a.m2t");
  EXPECT_EQ(IconUInt(a.p, "HasIcon"), 1u);
  EXPECT_EQ(IconUInt(a.p, "IsDefault"), 0u);
  retriever->Release();
}

TEST(IconCache, FailuresAndEmptyResults) {
  CacheRef cache;
  IconRef nobody;
  cache->GetIcon(u"clip.xyz", &nobody.p);
  EXPECT_EQ(nobody->GetBitmap(nullptr, true), com::E_FAIL) << "no retriever takes it";
  EXPECT_EQ(nobody->GetBitmap(nullptr, false), com::S_FALSE);

  auto* empty = new FakeRetriever;
  empty->retrieve = [](ic::IIconCacheIcon*, bitmap_t*) { return com::HRESULT{0}; };
  cache->AddRetriever(empty);
  IconRef nothing;
  cache->GetIcon(u"empty.xyz", &nothing.p);
  EXPECT_EQ(nothing->GetBitmap(nullptr, false), com::S_FALSE);
  ASSERT_TRUE(WaitFor([&] { return !empty->Retrievals().empty(); }));
  EXPECT_EQ(IconUInt(nothing.p, "HasIcon"), 0u) << "success without pixels leaves the icon as it was";
  empty->Release();
}

TEST(IconCache, DefaultPictureFirstThenTheRealOne) {
  CacheRef cache;
  auto* fallback = new FakeRetriever;
  fallback->retrieve = [](ic::IIconCacheIcon*, bitmap_t* b) {
    *b = Solid(2, 2, 0xFF808080);
    return com::HRESULT{0};
  };
  auto* real = new FakeRetriever;
  real->match = LikeTheSystemsRetrievers;
  cache->SetDefaultRetriever(fallback);
  cache->AddRetriever(real);
  IconRef icon;
  cache->GetIcon(u"x.dif", &icon.p);
  RecordingSink sink;
  icon->AddSink(&sink);
  EXPECT_EQ(icon->GetBitmap(nullptr, false), com::S_OK) << "the default picture is there at once";
  ASSERT_TRUE(WaitFor([&] { return sink.Changes().size() >= 2; }));
  const auto changes = sink.Changes();
  EXPECT_FALSE(changes[0].real);
  EXPECT_TRUE(changes.back().real);
  EXPECT_EQ(IconUInt(icon.p, "IsDefault"), 0u);
  icon->RemoveSink(&sink);
  fallback->Release();
  real->Release();
}

TEST(IconCache, ClearPendingSendsQueuedIconsBack) {
  CacheRef cache;
  std::mutex gate;  // held by the test while the first retrieval must wait
  auto* retriever = new FakeRetriever;
  retriever->retrieve = [&](ic::IIconCacheIcon* icon, bitmap_t* b) {
    if (NameOf(icon) == "busy") {
      gate.lock();  // held up until the test lets go
      gate.unlock();
    }
    *b = Solid(8, 6, 0xFF112233);
    return com::HRESULT{0};
  };
  cache->AddRetriever(retriever);
  gate.lock();
  IconRef busy, queued, sentinel;
  cache->GetIcon(u"busy", &busy.p);
  cache->GetIcon(u"queued", &queued.p);
  busy->GetBitmap(nullptr, false);
  ASSERT_TRUE(WaitFor([&] { return !retriever->Retrievals().empty(); }));
  queued->GetBitmap(nullptr, false);
  cache->ClearPending();
  gate.unlock();
  ASSERT_EQ(busy->GetBitmap(nullptr, true), com::S_OK);
  // Everything queued before this one has been dealt with when it is done.
  cache->GetIcon(u"sentinel", &sentinel.p);
  ASSERT_EQ(sentinel->GetBitmap(nullptr, true), com::S_OK);
  EXPECT_EQ(IconUInt(queued.p, "HasIcon"), 0u) << "taken out of the queue";
  ASSERT_EQ(queued->GetBitmap(nullptr, true), com::S_OK) << "asked again, it is made";
  // The map was emptied: the same path gives a new icon while the old one lives.
  IconRef again;
  cache->GetIcon(u"queued", &again.p);
  EXPECT_NE(again.p, queued.p);
  retriever->Release();
}

TEST(IconCache, ScaleNearestUsesOneRatioForBothAxes) {
  std::vector<std::uint32_t> source(64 * 48);
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) source[y * 64 + x] = y << 16 | x;
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{32, 24}, {32, 32}};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> out(c.w * c.h);
    ic::IconCache::ScaleNearest(reinterpret_cast<std::uint8_t*>(out.data()), c.w * 4, c.w, c.h,
                                reinterpret_cast<const std::uint8_t*>(source.data()), 64 * 4, 64, 48);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const std::uint32_t sy = std::min(2 * y, 47u);
        ASSERT_EQ(out[y * c.w + x], sy << 16 | 2 * x) << c.h << ": " << x << "," << y;
      }
  }
}

TEST(IconCache, IconsGoWhenTheLastReferenceGoes) {
  RecordingSink sink;
  {
    CacheRef cache;
    IconRef icon;
    cache->GetIcon(u"gone.avi", &icon.p);
    icon->AddSink(&sink);
  }
  EXPECT_EQ(sink.released.load(), 1);

  // Panels on many threads ask for and let go of the same icons: an icon on
  // its way out is never handed out again (ThreadSanitizer and AddressSanitizer
  // builds check what happens underneath).
  CacheRef cache;
  std::vector<std::thread> threads;
  std::atomic<int> alive{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        ic::IIconCacheIcon* icon = nullptr;
        const std::u16string path = (i + t) % 3 == 0 ? u"one.avi" : u"two.avi";
        if (cache->GetIcon(path.c_str(), &icon) != com::S_OK) continue;
        if (IconUInt(icon, "HasIcon") == 0) ++alive;
        icon->Release();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(alive.load(), 8 * 2000);
}

TEST(IconCache, ATouchedFileIsRefreshed) {
  base::ManualClock clock;
  base::SetClock(&clock);
  {
    CacheRef cache;
    auto* retriever = new FakeRetriever;
    cache->AddRetriever(retriever);
    const std::string path = kelvra::testkit::TempPath("watched.dif");
    kelvra::testkit::WriteFile(path, "x");
    const std::string other = kelvra::testkit::TempPath("other.dif");
    kelvra::testkit::WriteFile(other, "y");
    IconRef icon, second;
    cache->GetIcon(Wide(path).c_str(), &icon.p);
    cache->GetIcon(Wide(other).c_str(), &second.p);
    RecordingSink sink;
    icon->AddSink(&sink);
    ASSERT_EQ(icon->GetBitmap(nullptr, true), com::S_OK);
    ASSERT_EQ(sink.Changes().size(), 1u);
    // The surveyor looks at one file each 100 ms; nothing changed yet.
    for (int i = 0; i < 4; ++i) clock.Advance(100000);
    ASSERT_TRUE(WaitFor([&] { return clock.PendingTimers() > 0; }));
    EXPECT_EQ(sink.Changes().size(), 1u);
    // A later modification time: within 100 ms x 2 watched files the icon is made again.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(WaitFor([&] { return clock.PendingTimers() > 0; }));
      clock.Advance(100000);
    }
    ASSERT_TRUE(WaitFor([&] { return sink.Changes().size() == 2; }));
    EXPECT_TRUE(sink.Changes().back().real);
    icon->RemoveSink(&sink);
    retriever->Release();
  }
  base::SetClock(nullptr);
}

}  // namespace

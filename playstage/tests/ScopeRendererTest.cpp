/*
 * Checks who keeps a scope renderer alive, using a stub that counts its live instances: the hook
 * holds one reference, a caller that fetched the renderer another.
 */
#include <gtest/gtest.h>

#include "KWBFoundation/RefCounted.h"
#include "ScopeRenderer.h"

namespace {

class CountingScope : public KWB::RefCounted<QV::IScopeRender> {
 public:
  explicit CountingScope(int& alive) : alive_(alive) { ++alive_; }
  ~CountingScope() override { --alive_; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  bool DrawScope(const YW::Rect&, const std::uint8_t*, const yulmediatypes::PixelFormat&, std::int32_t,
                 const std::array<float, 4>&, const QV::ScopeSettings&, void*, const YW::Rect&) override {
    return true;
  }

 private:
  // Bound to the test's local counter, which must outlive the instance.
  int& alive_;
};

TEST(ScopeRenderer, TheHookHoldsTheRendererUntilReplaced) {
  int alive = 0;
  EXPECT_FALSE(QV::GetScopeRenderer());
  QV::SetScopeRenderer(KWB::InterfaceRef<QV::IScopeRender>(new CountingScope(alive)));
  // The temporary reference is gone by now; the hook's own keeps the count at 1.
  EXPECT_EQ(alive, 1);
  KWB::InterfaceRef<QV::IScopeRender> renderer = QV::GetScopeRenderer();
  ASSERT_TRUE(renderer);
  QV::SetScopeRenderer({});
  EXPECT_EQ(alive, 1);  // still ours
  renderer.Reset();
  EXPECT_EQ(alive, 0);
  // The hook must end empty, or the first check fails when the test repeats in one process.
  EXPECT_FALSE(QV::GetScopeRenderer());
}

}  // namespace

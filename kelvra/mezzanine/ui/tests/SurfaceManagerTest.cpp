// The Direct3D 9 surface manager on the processor device, judged by the
// device calls it makes (the device's call log) and by what reaches the
// windows' present targets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "mezzanine/ui/UITexture.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"

namespace {

using namespace displaytest;
using ::testing::ElementsAre;
namespace hooks = d3d9::testing;

// Sets up a simulated display with windows and surfaces, drives frames through the surface
// manager, and compares the logged device calls and the resulting window pixels with exact
// expectations. DrawFrame runs a complete frame around a paint callback and gathers the last
// answer, the bands and the monitors. Tests that need to look between steps call BeginPass,
// BeginScene, drawing and EndScene themselves, in that order. Failures are injected through the
// shared hooks, which must be in place before the step they are to affect, and ClearCalls marks
// where a new stretch of the log begins.
std::uint32_t StripeColour(int i) { return 0xFF000000u | static_cast<std::uint32_t>(i * 20) << 8 | 0x40u; }

// Horizontal stripes of 100 pixels, each its own colour.
void PaintStripes(UISurfaceManager* m, float width, int count) {
  for (int i = 0; i < count; ++i) {
    // Rectangles are left, top, right, bottom in surface coordinates, so stripe 3 covers rows 300
    // to 399. The painter ignores bands: the same calls are repeated for each one, and the manager
    // must shift and clip them.
    const float rc[4] = {0, 100.0f * i, width, 100.0f * (i + 1)};
    m->FillRect(StripeColour(i), rc);
  }
}

TEST(SurfaceManagerTest, TallWindowDrawsInBandsOfItsSwapChain) {
  Display d;
  hooks::GetHooks().identifierFails = true;  // the device is not sized to the monitor
  hooks::GetHooks().record = true;
  auto target = d.Window(1, 0, 0, 1920, 1080);
  TestSurface s(1, 1920, 1080);
  auto* m = d.Manager();
  const Region region = WholeRegion(1920, 1080);
  const FrameResult r = DrawFrame(m, &s, region, [&] { PaintStripes(m, 1920, 11); });
  EXPECT_EQ(r.last, 1);
  // Band tops are 307 rows apart, and the last band gets what remains: 1080 - 921 = 159 rows.
  EXPECT_EQ(r.bands, (std::vector<std::int32_t>{0, 307, 614, 921}));
  EXPECT_THAT(CallsStartingWith("CreateDevice"), ElementsAre("CreateDevice 0 22 0x0"));
  EXPECT_THAT(CallsStartingWith("CreateAdditionalSwapChain"),
              ElementsAre("CreateAdditionalSwapChain 1920x307"));
  // The first rectangle is the source in the swap chain, the second the destination in the window.
  // Each band is drawn at the top of the same chain, so the source starts at row 0 while the
  // destination moves down.
  EXPECT_THAT(CallsStartingWith("Present"),
              ElementsAre("Present 1 0,0,1920,307 0,0,1920,307", "Present 1 0,0,1920,307 0,307,1920,614",
                          "Present 1 0,0,1920,307 0,614,1920,921", "Present 1 0,0,1920,159 0,921,1920,1080"));
  // The rows sit on both sides of the band edges and of one stripe edge. Row 307 lies inside
  // stripe 3, so a band drawn without its offset would show stripe 0 there.
  for (std::uint32_t y : {0u, 99u, 100u, 306u, 307u, 613u, 614u, 920u, 921u, 1000u, 1079u})
    EXPECT_EQ(target->Pixel(1919, y), StripeColour(static_cast<int>(y / 100)) | 0xFF000000u) << "row " << y;

  // A second frame keeps the swap chain.
  hooks::ClearCalls();
  EXPECT_EQ(DrawFrame(m, &s, region, [&] { PaintStripes(m, 1920, 11); }).bands.size(), 4u);
  EXPECT_TRUE(CallsStartingWith("CreateAdditionalSwapChain").empty());
}

TEST(SurfaceManagerTest, SmallSwapChainsAreAtLeast32Pixels) {
  Display d;
  hooks::GetHooks().identifierFails = true;
  hooks::GetHooks().record = true;
  auto target = d.Window(1, 40, 30, 10, 10);
  TestSurface s(1, 10, 10);
  auto* m = d.Manager();
  const FrameResult r = DrawFrame(m, &s, WholeRegion(10, 10), [&] { PaintStripes(m, 10, 1); });
  EXPECT_EQ(r.bands, (std::vector<std::int32_t>{0}));
  // The chain is enlarged to 32 in both directions, but the window is still 10 x 10 and needs just
  // one band.
  EXPECT_THAT(CallsStartingWith("CreateAdditionalSwapChain"), ElementsAre("CreateAdditionalSwapChain 32x32"));
  EXPECT_EQ(target->Pixel(9, 9), StripeColour(0));
}

TEST(SurfaceManagerTest, WindowAcrossTwoMonitorsIsDrawnOncePerMonitor) {
  Display d({{1, 0, 0, 1920, 1080}, {2, 1920, 0, 3840, 1080}});
  hooks::GetHooks().record = true;
  // The window spans columns 1800 to 2199 and the first monitor ends at 1920, so 120 columns fall
  // on the first monitor and 280 on the second.
  auto target = d.Window(7, 1800, 100, 400, 300);
  TestSurface s(7, 400, 300);
  auto* m = d.Manager();
  // Vertical stripes of 50 pixels.
  auto paint = [&] {
    for (int i = 0; i < 8; ++i) {
      const float rc[4] = {50.0f * i, 0, 50.0f * (i + 1), 300};
      m->FillRect(StripeColour(i), rc);
    }
  };
  const FrameResult r = DrawFrame(m, &s, WholeRegion(400, 300), paint);
  EXPECT_EQ(r.last, 1);
  EXPECT_EQ(r.monitors, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_THAT(CallsStartingWith("CreateDevice"),
              ElementsAre("CreateDevice 0 22 1920x1080", "CreateDevice 1 22 1920x1080"));
  // The second monitor's part is drawn from column 0 of its own back buffer and lands at column
  // 120 of the window.
  EXPECT_THAT(CallsStartingWith("Present"),
              ElementsAre("Present 7 0,0,120,300 0,0,120,300", "Present 7 0,0,280,300 120,0,400,300"));
  // The monitor split at column 120 falls inside stripe 2 (100 to 149), so 119 and 120 must match;
  // a wrong horizontal offset would break that.
  for (std::uint32_t x : {0u, 49u, 50u, 119u, 120u, 150u, 399u})
    EXPECT_EQ(target->Pixel(x, 150), StripeColour(static_cast<int>(x / 50))) << "column " << x;
}

TEST(SurfaceManagerTest, RegionOutsideEveryMonitorAnswersOne) {
  Display d;
  hooks::GetHooks().record = true;
  // Position 5000,5000 lies beyond the monitor, so the frame ends with the same answer as a
  // finished one, without a band or a device.
  d.Window(3, 5000, 5000, 64, 48);
  TestSurface s(3, 64, 48);
  const FrameResult r = DrawFrame(d.Manager(), &s, WholeRegion(64, 48), [] {});
  EXPECT_EQ(r.last, 1);
  EXPECT_TRUE(r.bands.empty());
  EXPECT_TRUE(CallsStartingWith("CreateDevice").empty());
}

TEST(SurfaceManagerTest, CreationIsRetriedOnceInTheDisplayFormat) {
  Display d;
  hooks::GetHooks().record = true;
  hooks::GetHooks().displayFormat = d3d9::D3DFMT_A8R8G8B8;
  // Refuses only the format tried first, X8R8G8B8 (22 in the log), so the second attempt succeeds
  // with the display's A8R8G8B8 (21).
  hooks::GetHooks().createDevice = [](d3d9::UINT, const d3d9::D3DPRESENT_PARAMETERS& pp) {
    return pp.BackBufferFormat == d3d9::D3DFMT_X8R8G8B8 ? d3d9::D3DERR_NOTAVAILABLE : d3d9::D3D_OK;
  };
  d.Window(1, 0, 0, 64, 48);
  {
    // The inner scope destroys this surface before the second half. With no surface left the
    // devices go too, so the next frame has to create one again.
    TestSurface s(1, 64, 48);
    EXPECT_EQ(DrawFrame(d.Manager(), &s, WholeRegion(64, 48), [] {}).last, 1);
  }
  EXPECT_THAT(CallsStartingWith("CreateDevice"),
              ElementsAre("CreateDevice 0 22 1920x1080", "CreateDevice 0 21 1920x1080"));
  // Both formats refused: the failure reaches the pass.
  hooks::GetHooks().createDevice = [](d3d9::UINT, const d3d9::D3DPRESENT_PARAMETERS&) {
    return d3d9::D3DERR_NOTAVAILABLE;
  };
  TestSurface again(1, 64, 48);
  EXPECT_EQ(DrawFrame(d.Manager(), &again, WholeRegion(64, 48), [] {}).last, d3d9::D3DERR_NOTAVAILABLE);
}

// A solid texture drawn over the whole window through stage 0.
struct TexturedWindow {
  UISurfaceManager* m;
  // Holds the reference returned by CreateTexture until the destructor releases it. In the tests
  // this object is declared after the display and the surface, and so is destroyed before them.
  qd::ui::UITexture* texture;
  TexturedWindow(UISurfaceManager* manager, std::uint32_t colour) : m(manager) {
    const std::uint32_t format = d3d9::D3DFMT_A8R8G8B8;
    texture = m->CreateTexture(4, 4, &format, 1, 0);
    SetColour(colour);
  }
  ~TexturedWindow() { texture->Release(); }
  void SetColour(std::uint32_t colour) {
    std::int32_t pitch = 0;
    std::uint8_t* p = texture->Lock(&pitch, true);
    // The pitch is in bytes and may exceed 4 * 4, so rows are stepped by it and not by the width.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) std::memcpy(p + y * pitch + 4 * x, &colour, 4);
    texture->Unlock();
  }
  void Paint(float w, float h) {
    m->SetStageCount(1);
    m->SetTexture(0, texture, 0x5);
    const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    // Texture coordinates are in texels, not 0 to 1: the far corner of the 4 x 4 texture is 4,4.
    const float uv[4][1][2] = {{{0, 0}}, {{4, 0}}, {{0, 4}}, {{4, 4}}};
    // Two triangles share the diagonal between corners 1 and 2, giving six vertices for a triangle
    // list.
    for (int i : {0, 1, 2, 1, 3, 2}) m->AddVertex(corners[i], 0xFFFFFFFF, uv[i], 1);
  }
};

TEST(SurfaceManagerTest, LostAndUnresetDevicesRecover) {
  for (bool monitorSized : {true, false}) {
    SCOPED_TRACE(monitorSized ? "monitor-sized" : "own swap chain");
    Display d;
    hooks::GetHooks().identifierFails = !monitorSized;
    hooks::GetHooks().record = true;
    auto target = d.Window(1, 0, 0, 64, 48);
    TestSurface s(1, 64, 48);
    auto* m = d.Manager();
    TexturedWindow w(m, 0xFF3366CC);
    const Region region = WholeRegion(64, 48);
    auto frame = [&] { return DrawFrame(m, &s, region, [&] { w.Paint(64, 48); }).last; };
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(target->Pixel(10, 10), 0xFF3366CCu);

    // Lost: the reset fails, the device goes, and none can be made while lost.
    hooks::LoseAdapter(0);
    EXPECT_EQ(frame(), d3d9::D3DERR_DEVICELOST);
    EXPECT_EQ(frame(), d3d9::D3DERR_DEVICELOST);
    hooks::RestoreAdapter(0);
    // Written while no device exists. The texture keeps its own pixels, so the new colour must
    // reach the device made by the next frame.
    w.SetColour(0xFF10A020);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(target->Pixel(10, 10), 0xFF10A020u);

    // Not reset: a reset in the display format at the next pass; a
    // monitor-sized device is then made anew within the same pass.
    hooks::LoseAdapter(0);
    // No frame is drawn between loss and return, so the manager still holds the old device, which
    // now accepts a reset.
    hooks::RestoreAdapter(0);
    hooks::ClearCalls();
    EXPECT_EQ(frame(), 1);
    EXPECT_THAT(CallsStartingWith("Reset"), ElementsAre("Reset 0 22"));
    // The two modes recover differently after the reset: a monitor-sized device is replaced, while
    // the other is kept and only gets a new swap chain. The texture is created again once in both.
    EXPECT_EQ(CallsStartingWith("CreateDevice").size(), monitorSized ? 1u : 0u);
    EXPECT_EQ(CallsStartingWith("CreateAdditionalSwapChain").size(), monitorSized ? 0u : 1u);
    EXPECT_THAT(CallsStartingWith("CreateTexture"), ElementsAre("CreateTexture 4x4 21 00000000 1"));
    EXPECT_EQ(target->Pixel(63, 47), 0xFF10A020u);
  }
}

TEST(SurfaceManagerTest, BatchFillsAt990AndFlushesOnlyOnChange) {
  Display d;
  hooks::GetHooks().record = true;
  d.Window(1, 0, 0, 64, 48);
  TestSurface s(1, 64, 48);
  auto* m = d.Manager();
  TexturedWindow w(m, 0xFFFFFFFF);
  const Region region = WholeRegion(64, 48);
  std::int32_t cookie = -1;
  // An answer of 0 means there is a band to draw. Unlike in DrawFrame, the pass is held open here
  // so the batch can be examined between calls.
  ASSERT_EQ(m->BeginPass(&cookie, region, &s), 0);
  m->BeginScene();
  m->SetStageCount(0);
  const float p[2] = {1, 1};
  // At 989 vertices the batch still takes more. A six-vertex quad started there ends at 995,
  // within the 1000 places, so checking between quads is enough.
  for (int i = 0; i < 989; ++i) m->AddVertex(p, 0xFFFFFFFF, nullptr, 0);
  EXPECT_FALSE(m->IsBatchFull());
  m->AddVertex(p, 0xFFFFFFFF, nullptr, 0);
  EXPECT_TRUE(m->IsBatchFull());  // the buffer holds 1000
  m->FlushBatch();
  EXPECT_FALSE(m->IsBatchFull());

  // Cleared after the flush, so the draw of the 990 untextured vertices does not count below.
  hooks::ClearCalls();
  w.Paint(64, 48);
  m->SetTexture(0, w.texture, 0x5);  // the same texture and flags: nothing to flush
  EXPECT_TRUE(CallsStartingWith("DrawPrimitive").empty());
  // Different flags change the state the six waiting vertices depend on, so they must be drawn
  // first: a triangle list (4) from vertex 0 with 2 triangles.
  m->SetTexture(0, w.texture, 0x4);
  EXPECT_THAT(CallsStartingWith("DrawPrimitive"), ElementsAre("DrawPrimitive 4 0 2"));
  m->EndScene();
  // Going from no stage to one changes the vertex layout and so needs a new buffer. Format 0x144
  // is a transformed position (16 bytes), a diffuse colour (4) and one texture coordinate pair
  // (8): 28 bytes, times 1000 vertices.
  EXPECT_THAT(CallsStartingWith("CreateVertexBuffer"), ElementsAre("CreateVertexBuffer 28000 00000144"));

  // Every scene starts without stages, so its first textured drawing makes a
  // new buffer.
  hooks::ClearCalls();
  m->BeginScene();
  w.Paint(64, 48);
  m->EndScene();
  EXPECT_THAT(CallsStartingWith("CreateVertexBuffer"), ElementsAre("CreateVertexBuffer 28000 00000144"));
}

TEST(SurfaceManagerTest, VerticesAreDroppedWithoutABuffer) {
  struct Case {
    const char* name;
    bool failCreate;
    bool failLock;
  };
  for (const Case c : {Case{"creation fails", true, false}, Case{"lock fails", false, true}}) {
    SCOPED_TRACE(c.name);
    Display d;
    hooks::GetHooks().record = true;
    d.Window(1, 0, 0, 64, 48);
    TestSurface s(1, 64, 48);
    auto* m = d.Manager();
    TexturedWindow w(m, 0xFF00FF00);
    std::int32_t cookie = -1;
    ASSERT_EQ(m->BeginPass(&cookie, WholeRegion(64, 48), &s), 0);
    m->BeginScene();
    // The hooks are set after BeginScene, so the failure strikes when the first vertices need a
    // buffer.
    if (c.failCreate)
      hooks::GetHooks().createVertexBuffer = [](d3d9::UINT) { return d3d9::D3DERR_OUTOFVIDEOMEMORY; };
    if (c.failLock) hooks::GetHooks().lockVertexBuffer = [] { return d3d9::D3DERR_INVALIDCALL; };
    hooks::ClearCalls();
    // 3000 quads make 18000 vertices, far more than a buffer's 1000, with no flush between them.
    // Dropped vertices must not be counted, or the batch would report itself full.
    for (int i = 0; i < 3000; ++i) w.Paint(64, 48);
    EXPECT_FALSE(m->IsBatchFull());
    m->FlushBatch();
    m->EndScene();
    EXPECT_TRUE(CallsStartingWith("DrawPrimitive").empty());
    // Once buffers can be had again, drawing resumes.
    hooks::GetHooks().createVertexBuffer = nullptr;
    hooks::GetHooks().lockVertexBuffer = nullptr;
    m->BeginScene();
    w.Paint(64, 48);
    m->EndScene();
    EXPECT_EQ(CallsStartingWith("DrawPrimitive").size(), 1u);
  }
}

TEST(SurfaceManagerTest, RasterQueriesAndTextureFormats) {
  Display d;
  d.Window(1, 0, 0, 64, 48);
  TestSurface s(1, 64, 48);
  auto* m = d.Manager();
  const std::uint32_t preferred[3] = {d3d9::D3DFMT_A8L8, d3d9::D3DFMT_A8, d3d9::D3DFMT_A8R8G8B8};
  // The list is in order of preference and the first format the device supports wins: A8L8 is
  // passed over, A8 taken. The answer is the format itself, or -1 when none fits or the list is
  // empty.
  EXPECT_EQ(m->ChooseTextureFormat(preferred, 3), static_cast<std::int32_t>(d3d9::D3DFMT_A8));
  EXPECT_EQ(m->ChooseTextureFormat(preferred, 1), -1);
  EXPECT_EQ(m->ChooseTextureFormat(preferred, 0), -1);
  std::int32_t cookie = -1;
  ASSERT_EQ(m->BeginPass(&cookie, WholeRegion(64, 48), &s), 0);
  hooks::GetHooks().rasterFails = true;
  EXPECT_EQ(m->GetScanLine(), 0u);
  EXPECT_TRUE(m->IsInVerticalBlank());
  // The argument is a monitor's id, not its index: id 1 is entry 0 of the table. An unknown id
  // gives null.
  EXPECT_EQ(m->GetMonitorDevice(1), d.Manager()->deviceTable->monitors[0].device);
  EXPECT_EQ(m->GetMonitorDevice(99), nullptr);
}

}  // namespace

namespace {

// A surface the manager does not know (no widest window): the swap chain is
// sized without dividing by a width of 0.
TEST(SurfaceManagerTest, SwapChainOfAnUnregisteredSurface) {
  Display d;
  hooks::GetHooks().identifierFails = true;
  hooks::GetHooks().record = true;
  d.Window(1, 0, 0, 64, 2000);
  TestSurface keeper(2, 8, 8);  // keeps the devices while the other surface is out
  TestSurface s(1, 64, 2000);
  auto* m = d.Manager();
  m->RemoveSurface(&s);
  const FrameResult r = DrawFrame(m, &s, WholeRegion(64, 2000), [] {});
  EXPECT_EQ(r.last, 1);
  // Without a widest window the width drops to the lower limit of 32, while the height still
  // covers the full 2000 rows.
  EXPECT_THAT(CallsStartingWith("CreateAdditionalSwapChain"),
              ElementsAre("CreateAdditionalSwapChain 32x2000"));
  // Balances the RemoveSurface above, so the surface is registered again when its destructor runs.
  m->AddSurface(&s);
}

// Nothing draws in 3-D yet; the pipeline sets its viewport inside the band
// and draws its triangles with the vertex colour.
TEST(SurfaceManagerTest, ThreeDimensionalBatch) {
  Display d;
  hooks::GetHooks().record = true;
  auto target = d.Window(1, 0, 0, 64, 48);
  TestSurface s(1, 64, 48);
  auto* m = d.Manager();
  std::int32_t cookie = -1;
  ASSERT_EQ(m->BeginPass(&cookie, WholeRegion(64, 48), &s), 0);
  m->BeginScene();
  const float outside[4] = {0, 60, 64, 80};
  // The rectangle starts at row 60 and the surface ends at 48, so nothing is visible. A refused
  // Begin3D needs no End3D, and the next one may follow directly.
  EXPECT_EQ(m->Begin3D(&s, outside), -1);  // below the band
  const float rect[4] = {-16, 8, 48, 40};  // partly left of the surface
  ASSERT_EQ(m->Begin3D(&s, rect), 0);
  d3d9::D3DVIEWPORT9 vp;
  m->deviceTable->currentDevice->GetViewport(&vp);
  // The viewport is the rectangle cut to the surface: columns -16 to 48 become 0 to 48, while rows
  // 8 to 40 are kept whole.
  EXPECT_EQ(vp.X, 0u);
  EXPECT_EQ(vp.Width, 48u);
  EXPECT_EQ(vp.Y, 8u);
  EXPECT_EQ(vp.Height, 32u);
  // The projection makes up for the cut: 64 columns wanted over 48 visible stretch x by 4/3, so
  // the picture keeps its size instead of being squeezed into the viewport.
  EXPECT_FLOAT_EQ(m->projectionScaleX, 64.0f / 48.0f);
  // The offset is -1/3. The full rectangle's centre is column -16 + 32 = 16, and in a viewport of
  // 48 columns that is 2 * 16 / 48 - 1 = -1/3.
  EXPECT_FLOAT_EQ(m->projectionOffsetX, -(64.0f / 48.0f) * 16.0f / 64.0f);
  // One triangle straight in front of the eye, in 92-byte records.
  struct V {
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
    // Fills the record up: 24 bytes of position and normal, 4 of colour and 8 of texture
    // coordinates make 36, and 56 more give 92.
    std::uint8_t rest[56];
  } a{}, b{}, c{};
  // The corners run clockwise as seen from the eye, which Direct3D by default takes as the front
  // face, and the normals point back at the eye.
  a = {-1, -1, 5, 0, 0, -1, 0xFF20C040, 0, 0, {}};
  b = {0, 1, 5, 0, 0, -1, 0xFF20C040, 0, 0, {}};
  c = {1, -1, 5, 0, 0, -1, 0xFF20C040, 0, 0, {}};
  static_assert(sizeof(V) == 92);
  hooks::ClearCalls();
  m->AddTriangle(&a, &b, &c);
  EXPECT_FALSE(m->IsTriangleBatchFull());
  // Draws the waiting triangle, so it must come before EndScene.
  m->End3D(&s);
  EXPECT_THAT(CallsStartingWith("DrawPrimitive"), ElementsAre("DrawPrimitive 4 0 1"));
  m->EndScene();
  const float whole[4] = {0, 0, 64, 48};
  // Without DrawFrame the test presents the band itself, after the scene has ended; until then the
  // window's pixels cannot be checked.
  m->PresentRect(&s, whole);
  EXPECT_EQ(target->Pixel(16, 24), 0xFF20C040u);  // the middle of the 3-D rectangle
  EXPECT_EQ(target->Pixel(60, 2), 0xFF000000u);   // outside it, the cleared back buffer
}

}  // namespace

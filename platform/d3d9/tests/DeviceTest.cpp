/*
 * Tests a Direct3D 9 device that draws in software, from adapters, resource limits and locks
 * through presenting, device loss and raster status to shader checks and drawing. The drawing
 * tests share a pattern: choose stripe threads, lane kernels and code generation, draw the same
 * scene on a fresh device, read the back buffer and demand bytes equal to a reference drawn with
 * the SSE2 kernels and no generated code. Those choices are process-wide, so such tests put them
 * back at the end. Hooks inject failures and are reset by the monitor fixture that each Fixture
 * holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "base/Clock.h"
#include "d3d9/CaptureTarget.h"
#include "d3d9/LaneJit.h"
#include "d3d9/Lanes.h"
#include "d3d9/PresentTarget.h"
#include "d3d9/Rasterizer.h"
#include "d3d9/ShadePlan.h"
#include "d3d9/tests/D3D9TestSupport.h"

namespace {

using namespace d3d9test;
using ::testing::HasSubstr;
using A = Assembler;
namespace hooks = d3d9::testing;

// The field order is fixed by kFvf: position with rhw (16 bytes), diffuse colour (4), one texture
// coordinate pair (8), 28 bytes in all. Change both together.
struct Vertex {
  float x, y, z, rhw;
  std::uint32_t diffuse;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Makes a handle out of a plain number; no window is created, the value only serves as a key for
// present targets.
HWND Window(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

struct Fixture {
  // Declared before d3d so that the monitors are installed when Direct3DCreate9 runs. The
  // destructor body releases d3d before this member removes them again.
  MonitorFixture monitors;
  IDirect3D9* d3d = Direct3DCreate9(31);
  explicit Fixture(std::vector<base::MonitorInfo> m = {{1, 0, 0, 1920, 1080}}) : monitors(std::move(m)) {}
  ~Fixture() { d3d->Release(); }
};

// Draws vertices with the bound states in one scene.
void Draw(IDirect3DDevice9* dev, const std::vector<Vertex>& vertices) {
  IDirect3DVertexBuffer9* vb = nullptr;
  const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
  // A failed ASSERT returns from Draw only; the calling test carries on.
  ASSERT_EQ(dev->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC, kFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  void* p;
  // Offset 0 and size 0 lock the whole buffer.
  vb->Lock(0, 0, &p, D3DLOCK_DISCARD);
  std::memcpy(p, vertices.data(), bytes);
  vb->Unlock();
  dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
  dev->SetFVF(kFvf);
  dev->BeginScene();
  // Three vertices make a triangle; one or two left over at the end are not drawn.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size() / 3)), D3D_OK);
  dev->EndScene();
  // Unbinds the buffer before the test drops its reference, so the next draw starts with no stream
  // set.
  dev->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, std::uint32_t colour) {
  // Direct3D 9 puts pixel centres at whole coordinates, so moving the edges by half a pixel makes
  // the quad cover exactly x0 to x1 - 1. Quad(3, 2, 61, 29) has its sides at 2.5 and 60.5 and
  // fills columns 3 to 60.
  const Vertex a{x0 - 0.5f, y0 - 0.5f, 0, 1, colour, 0, 0}, b{x1 - 0.5f, y0 - 0.5f, 0, 1, colour, 1, 0};
  const Vertex c{x0 - 0.5f, y1 - 0.5f, 0, 1, colour, 0, 1}, d{x1 - 0.5f, y1 - 0.5f, 0, 1, colour, 1, 1};
  // Two triangles with the same winding that share the diagonal from b to c.
  return {a, b, c, b, d, c};
}

std::uint32_t PixelAt(const std::vector<std::uint8_t>& pixels, UINT width, UINT x, UINT y) {
  std::uint32_t v;
  // Read as a little-endian word, the bytes B, G, R, A give 0xAARRGGBB, the form in which the
  // tests write colours.
  std::memcpy(&v, pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
  return v;
}

// An A8R8G8B8 texture of pseudo-random bytes (a linear congruential run from
// `seed`), so every sample a program takes differs from its neighbours.
IDirect3DTexture9* NoiseTexture(IDirect3DDevice9* dev, UINT width, UINT height, std::uint32_t seed) {
  IDirect3DTexture9* t = nullptr;
  dev->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  std::uint32_t x = seed;
  // Fills whole rows including any padding past the width, so the picture depends on the pitch as
  // well as the seed. Only the top byte of the state is used, since the low bits of such a
  // generator repeat quickly. Equal arguments must give equal textures, or the byte comparisons
  // would mean nothing.
  for (int i = 0; i < lr.Pitch * static_cast<int>(height); ++i)
    static_cast<std::uint8_t*>(lr.pBits)[i] = static_cast<std::uint8_t>((x = x * 69069 + 1) >> 24);
  t->UnlockRect(0);
  return t;
}

TEST(DeviceTest, AdaptersAreTheMonitors) {
  Fixture f({{11, 0, 0, 1920, 1080}, {12, 1920, 0, 3200, 1024}});
  ASSERT_EQ(f.d3d->GetAdapterCount(), 2u);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(f.d3d->GetAdapterDisplayMode(1, &mode), D3D_OK);
  // The second monitor spans 1920 to 3200, so its width is 1280: rectangles hold edges, not sizes.
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 1024u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(f.d3d->GetAdapterMonitor(1), 12u);
  // With two monitors the valid adapters are 0 and 1; index 2 is the first one past the end.
  EXPECT_EQ(f.d3d->GetAdapterDisplayMode(2, &mode), D3DERR_INVALIDCALL);
  D3DADAPTER_IDENTIFIER9 id;
  EXPECT_EQ(f.d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  hooks::GetHooks().identifierFails = true;
  EXPECT_LT(f.d3d->GetAdapterIdentifier(0, 0, &id), 0);
  hooks::GetHooks().failCreate = true;
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  // Cleared first, so that the null for version 32 comes from the version check and not from the
  // hook.
  hooks::GetHooks().failCreate = false;
  EXPECT_EQ(Direct3DCreate9(32), nullptr);
}

TEST(DeviceTest, FormatsSizesAndCaps) {
  Fixture f;
  for (D3DFORMAT ok : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8})
    EXPECT_EQ(f.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, ok), D3D_OK)
        << ok;
  for (D3DFORMAT refused : {D3DFMT_A4R4G4B4, D3DFMT_A8L8, D3DFMT_A4L4, D3DFMT_R5G6B5})
    EXPECT_EQ(f.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, refused),
              D3DERR_NOTAVAILABLE)
        << refused;

  // One texture request with the result it must get. pow2Only goes into the hook, the other fields
  // go to CreateTexture.
  struct Case {
    bool pow2Only;
    UINT width, height, levels;
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    HRESULT expected;
  };
  // Rows come largely in pairs around one rule: 720x480 passes until only powers of two are
  // allowed, 8192 is the widest size and 8193 is refused, and a dynamic texture is accepted in the
  // default pool but not in the managed one.
  const Case cases[] = {
      {false, 720, 480, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, D3D_OK},
      {true, 720, 480, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {true, 1024, 512, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, D3D_OK},
      {false, 8192, 4, 1, D3DFMT_A8, 0, D3DPOOL_MANAGED, D3D_OK},
      {false, 8193, 4, 1, D3DFMT_A8, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {false, 0, 4, 1, D3DFMT_A8, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {false, 64, 64, 2, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {false, 64, 64, 1, D3DFMT_A4R4G4B4, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {false, 64, 64, 1, D3DFMT_A8R8G8B8, D3DUSAGE_DYNAMIC, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {false, 64, 64, 1, D3DFMT_A8R8G8B8, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3D_OK},
      {false, 64, 64, 1, D3DFMT_A8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pow2 " +
                 std::to_string(c.pow2Only));
    // Set before the device is made, and each case gets a device of its own, so no case sees the
    // setting of the one before.
    hooks::GetHooks().pow2Only = c.pow2Only;
    IDirect3DDevice9* dev = MakeDevice(f.d3d, 64, 64);
    ASSERT_NE(dev, nullptr);
    D3DCAPS9 caps;
    dev->GetDeviceCaps(&caps);
    EXPECT_EQ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0, c.pow2Only);
    EXPECT_EQ(caps.MaxTextureWidth, 8192u);
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &t, nullptr),
              c.expected);
    // The out pointer must agree with the result: set on success, still null on every refusal.
    EXPECT_EQ(t != nullptr, c.expected == D3D_OK);
    if (t) t->Release();
    dev->Release();
  }
}

TEST(DeviceTest, LocksStayInsideTheirResource) {
  Fixture f;
  IDirect3DDevice9* dev = MakeDevice(f.d3d, 32, 32);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(10, 6, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT lr, whole;
  // Right and bottom are exclusive. In a 10x6 texture a right edge of 10 just fits, while 11 is
  // one column too far.
  const RECT inside{2, 1, 10, 6}, outside{2, 1, 11, 6};
  EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->LockRect(0, &lr, &inside, 0), D3D_OK);
  EXPECT_EQ(t->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL);  // one lock at a time
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
  // The inner lock began at column 2 of row 1, which is one pitch plus 2 * 4 = 8 bytes into the
  // texture. The pointer from the finished lock is used for its address only.
  EXPECT_EQ(static_cast<std::uint8_t*>(lr.pBits) - static_cast<std::uint8_t*>(whole.pBits), whole.Pitch + 8);
  // Ten pixels need 40 bytes, so the rows must be padded to reach a multiple of 16, at least 48.
  EXPECT_EQ(whole.Pitch % 16, 0);
  t->UnlockRect(0);
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
  t->Release();

  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(280, 0, kFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  void* p = nullptr;
  // 200 + 81 is one byte past the 280 of the buffer; the 80 bytes tried below end exactly at it.
  EXPECT_EQ(vb->Lock(200, 81, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(vb->Lock(200, 80, &p, 0), D3D_OK);
  vb->Unlock();
  hooks::GetHooks().lockVertexBuffer = [] { return D3DERR_INVALIDCALL; };
  EXPECT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
  // p was filled by the successful lock above, so null here shows that a failing lock clears the
  // pointer.
  EXPECT_EQ(p, nullptr);
  vb->Release();
  dev->Release();
}

TEST(DeviceTest, DrawingNeedsASceneAFormatAndEnoughVertices) {
  Fixture f;
  IDirect3DDevice9* dev = MakeDevice(f.d3d, 32, 32);
  IDirect3DVertexBuffer9* vb = nullptr;
  // Room for six vertices, that is two triangles starting at vertex 0.
  dev->CreateVertexBuffer(6 * sizeof(Vertex), 0, kFvf, D3DPOOL_DEFAULT, &vb, nullptr);
  dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
  dev->SetFVF(kFvf);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
  dev->BeginScene();
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  // Two triangles from vertex 1 would read vertices 1 to 6, and 6 does not exist.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL);  // past the buffer
  // An empty draw inside a scene is a success, not an error.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3D_OK);
  dev->SetFVF(D3DFVF_DIFFUSE);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no position
  dev->SetFVF(kFvf);
  // kFvf describes 28 bytes a vertex, so a stride of 8 would make vertices overlap.
  dev->SetStreamSource(0, vb, 0, 8);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // stride below the vertex
  dev->EndScene();
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  dev->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  dev->Release();
}

TEST(DeviceTest, PresentHandsTheRectangleToTheWindowsTarget) {
  Fixture f;
  // Held in a shared_ptr so that the test can still read the records after unregistering the
  // window.
  auto target = std::make_shared<CaptureTarget>(200, 100);
  RegisterPresentTarget(Window(7), target);
  // A back buffer of size 0 takes the window's client size.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = 1;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(f.d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(7), 0x26, &pp, &dev), D3D_OK);
  // CreateDevice writes the size it chose back into the caller's structure, here the target's
  // 200x100.
  EXPECT_EQ(pp.BackBufferWidth, 200u);
  EXPECT_EQ(pp.BackBufferHeight, 100u);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
  const D3DRECT band{10, 5, 30, 25};
  dev->Clear(1, &band, D3DCLEAR_TARGET, 0xFFC08040, 1.0f, 0);
  // Source and destination are both 20x20, so the band is moved without scaling.
  const RECT src{10, 5, 30, 25}, dst{150, 60, 170, 80};
  EXPECT_EQ(dev->Present(&src, &dst, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(target->Records().size(), 1u);
  EXPECT_EQ(target->Records()[0].x, 150);
  EXPECT_EQ(target->Records()[0].width, 20u);
  EXPECT_EQ(target->Pixel(150, 60), 0xFFC08040u);
  // Last pixel of the destination: 150 + 20 - 1 = 169 and 60 + 20 - 1 = 79.
  EXPECT_EQ(target->Pixel(169, 79), 0xFFC08040u);
  EXPECT_EQ(target->Pixel(149, 60), 0u);  // outside the rectangle: untouched
  // A window named in the call wins; an unregistered window is no failure.
  EXPECT_EQ(dev->Present(nullptr, nullptr, Window(8), nullptr), D3D_OK);
  // Still one record: the present to window 8 must not fall back to the device's own window.
  EXPECT_EQ(target->Records().size(), 1u);
  UnregisterPresentTarget(Window(7));
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(target->Records().size(), 1u);
  dev->Release();
}

// A target that keeps what a discarding swap chain hands over and gives
// back `giveBack`, remembering the pixels it was shown.
class TakingTarget : public PresentTarget {
 public:
  // A back buffer of size 0 takes this size, 16x8.
  bool ClientSize(std::uint32_t* w, std::uint32_t* h) override { return *w = 16, *h = 8, true; }
  void Present(const PresentedRect& rect) override {
    // A null handOver means that the device keeps its buffer for this present. The flag is
    // rewritten on each call, so it describes the latest one.
    offered = rect.handOver != nullptr;
    // Copied before the early return, so the first pixel is known whether or not a block is
    // offered.
    std::memcpy(&first, rect.pixels, 4);
    if (!offered || !take) return;
    rect.handOver->taken = true;
    // giveBack may be null; the device then has to find itself a new block. Otherwise the
    // ownership of giveBack moves to the device.
    rect.handOver->replacement = giveBack;
    kept.push_back(rect.handOver->block);
    bytes = rect.handOver->bytes;
  }
  ~TakingTarget() override {
    // Taken blocks belong to this target from then on. They are released with std::free, so the
    // device must allocate back buffers in a way that free accepts.
    for (std::uint8_t* b : kept) std::free(b);
  }
  bool take = true, offered = false;
  std::uint8_t* giveBack = nullptr;
  std::uint32_t first = 0;
  std::size_t bytes = 0;
  std::vector<std::uint8_t*> kept;
};

TEST(DeviceTest, ADiscardingSwapChainHandsItsBackBufferOverAndDrawsIntoTheReplacement) {
  Fixture f;
  auto target = std::make_shared<TakingTarget>();
  RegisterPresentTarget(Window(9), target);
  for (D3DSWAPEFFECT effect : {D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_COPY}) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = effect;
    pp.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(f.d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(9), 0x26, &pp, &dev), D3D_OK);
    // The target lives through both passes and already holds two blocks when the copy pass starts,
    // so that pass compares with this count and not with zero.
    const std::size_t keptBefore = target->kept.size();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Only a discarding chain may give its buffer away, because after a copying present the
    // application can still rely on the contents.
    EXPECT_EQ(target->offered, effect == D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(target->first, 0xFF102030u);
    if (effect == D3DSWAPEFFECT_DISCARD) {
      // The taken block keeps its picture while the device draws into a new
      // one; then into the block given back.
      ASSERT_EQ(target->kept.size(), 1u);
      std::uint8_t* shown = target->kept[0];
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1.0f, 0);
      std::uint32_t word;
      std::memcpy(&word, shown, 4);
      // The clear above went to another block, so the picture already handed over is unchanged.
      EXPECT_EQ(word, 0xFF102030u);
      // Uses the size the device reported for its own block, so the replacement is just as large.
      target->giveBack = static_cast<std::uint8_t*>(std::aligned_alloc(64, target->bytes));
      std::uint8_t* given = target->giveBack;
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      EXPECT_EQ(target->first, 0xFF405060u);
      // Cleared at once, because the device now owns the block and must not be given it a second
      // time.
      target->giveBack = nullptr;
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF708090, 1.0f, 0);
      IDirect3DSurface9* bb = nullptr;
      ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(bb->LockRect(&locked, nullptr, 0), D3D_OK);
      // An equal address proves that the device draws in the returned block itself and not in a
      // copy.
      EXPECT_EQ(locked.pBits, given);
      std::memcpy(&word, given, 4);
      EXPECT_EQ(word, 0xFF708090u);
      // A locked back buffer is not offered.
      EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      // The previous present left this flag true, so false shows that the target was called again
      // and was offered nothing. Giving the block away would pull it from under the lock still
      // held.
      EXPECT_FALSE(target->offered);
      bb->UnlockRect();
      bb->Release();
    } else {
      EXPECT_EQ(target->kept.size(), keptBefore);  // nothing was taken
    }
    dev->Release();
  }
  UnregisterPresentTarget(Window(9));
}

TEST(DeviceTest, LostDevicesRecoverOnlyThroughReset) {
  Fixture f;
  // Switched on before the first device is made, so the call log checked at the end is complete.
  hooks::GetHooks().record = true;
  IDirect3DDevice9* dev = MakeDevice(f.d3d, 64, 64);
  ASSERT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  IDirect3DSwapChain9* chain = nullptr;
  D3DPRESENT_PARAMETERS extra{};
  extra.BackBufferWidth = 40;
  extra.BackBufferHeight = 32;
  extra.Windowed = 1;
  // This second chain is what blocks the reset further down until it is released.
  ASSERT_EQ(dev->CreateAdditionalSwapChain(&extra, &chain), D3D_OK);

  hooks::LoseAdapter(0);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.Windowed = 1;
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // While the adapter is still lost, neither a reset nor a new device can succeed.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
  EXPECT_EQ(MakeDevice(f.d3d, 64, 64), nullptr);

  hooks::RestoreAdapter(0);
  // Getting the adapter back is not enough: the device moves from lost to not reset and stays
  // there until Reset succeeds.
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Resources of the default pool must go before a reset.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  chain->Release();
  // Nothing stands in the way of a reset now, so this failure can only come from the hook.
  hooks::GetHooks().reset = [](UINT) { return D3DERR_NOTAVAILABLE; };
  EXPECT_EQ(dev->Reset(&pp), D3DERR_NOTAVAILABLE);
  hooks::GetHooks().reset = nullptr;
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  const auto calls = hooks::Calls();
  EXPECT_THAT(calls, ::testing::Contains(HasSubstr("CreateAdditionalSwapChain 40x32")));
  // Counts entries that start with "Reset". The log holds refused calls as well: one while lost,
  // one with the chain alive, one failed by the hook and the one that worked make four.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("Reset", 0) == 0; }),
            4);
  dev->Release();
  EXPECT_EQ(hooks::LiveDevices(), 0);
}

TEST(DeviceTest, RasterStatusFollowsTheProcessClock) {
  // The monitor's height of 720 supplies the visible lines used in the table below.
  Fixture f({{1, 0, 0, 1280, 720}});
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  IDirect3DDevice9* dev = MakeDevice(f.d3d, 16, 16);
  D3DRASTER_STATUS st;
  // 60 Hz, 720 visible lines and 45 blank: line = time into the frame * 765 / 16666 us.
  const struct {
    std::int64_t us;
    BOOL blank;
    UINT line;
  } cases[] = {{0, 0, 0}, {8333, 0, 382}, {16666 * 3 + 16000, 1, 0}, {16666 + 100, 0, 4}};
  for (const auto& c : cases) {
    // The times are not in ascending order, so the answer has to follow from the current time
    // alone.
    clock.Set(c.us);
    ASSERT_EQ(dev->GetRasterStatus(0, &st), D3D_OK);
    EXPECT_EQ(st.InVBlank, c.blank) << c.us;
    EXPECT_EQ(st.ScanLine, c.line) << c.us;
  }
  hooks::GetHooks().rasterFails = true;
  EXPECT_LT(dev->GetRasterStatus(0, &st), 0);
  dev->Release();
}

TEST(DeviceTest, ProgramsOutsidePs20AreRefused) {
  Fixture f;
  IDirect3DDevice9* dev = MakeDevice(f.d3d, 16, 16);
  // Returns a fresh assembler by value for each use, with t0 and s0 already declared, so the
  // programs do not share tokens.
  auto body = [] { return A().DclTexcoord(0).DclSampler(0); };
  std::vector<std::pair<const char*, std::vector<std::uint32_t>>> bad = {
      {"dp3", body().Op(8, {A::R(0), A::t(0), A::t(0)}).End()},
      {"undeclared t1", body().Op(D3DSIO_MOV, {A::Out(), A::t(1)}).End()},
      {"undeclared s1", body().Texld(A::R(0), A::t(0), 1).End()},
      {"r12", body().Op(D3DSIO_MOV, {A::R(12), A::t(0)}).End()},
      {"c32", body().Op(D3DSIO_MOV, {A::Out(), A::c(32)}).End()},
      {"rcp without replicate", body().Op(D3DSIO_RCP, {A::R(0), A::t(0)}).End()},
      {"abs modifier", body().Op(D3DSIO_MOV, {A::Out(), A::t(0) | (0xBu << 24)}).End()},
      {"saturate", body().Op(D3DSIO_MOV, {A::Out() | (1u << 20), A::t(0)}).End()},
      {"relative", body().Op(D3DSIO_MOV, {A::Out(), A::c(0) | D3DSHADER_ADDRMODE_RELATIVE}).End()},
      {"texldp",
       body().Op(D3DSIO_TEXLD | (1u << 16), {A::R(0), A::t(0), shader::Src(D3DSPR_SAMPLER, 0)}).End()},
      {"wrong length", body().Op(D3DSIO_ADD, {A::R(0), A::t(0)}).End()},
  };
  auto ps30 = A().End();
  // The assembler always writes version 2.0, so the first token is replaced afterwards.
  ps30[0] = D3DPS_VERSION(3, 0);
  bad.emplace_back("ps_3_0", ps30);
  for (const auto& [why, tokens] : bad) {
    // Starts as a non-null value that is never dereferenced, so null after the call proves that
    // the failing call cleared it.
    IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
    EXPECT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3DERR_INVALIDCALL) << why;
    EXPECT_EQ(ps, nullptr) << why;
  }
  IDirect3DPixelShader9* ps = nullptr;
  // Built from the same declarations as the refused programs, which shows that the prologue is not
  // what causes the refusals.
  const auto good = body().Texld(A::R(0), A::t(0), 0).Op(D3DSIO_MOV, {A::Out(), A::r(0)}).End();
  EXPECT_EQ(dev->CreatePixelShader(good.data(), &ps), D3D_OK);
  ps->Release();
  dev->Release();
}

// A large draw through a program with every instruction and operand form:
// every stripe count, both processor levels, the generated code and two
// threads drawing at once give the same bytes as the SSE2 lane routines on
// one thread.
TEST(DeviceTest, StripesProcessorLevelsAndGeneratedCodeDrawTheSameBytes) {
  Fixture f;
  const UINT w = 640, h = 360;
  auto render = [&](int threads, const raster::KernelTable* kernels, bool generate) {
    // These three settings belong to the process, not to a device, so they are made before the
    // device exists and stay in force after it is released.
    SetStripeThreads(threads);
    raster::ForceKernels(kernels);
    raster::SetCodeGeneration(generate);
    IDirect3DDevice9* dev = MakeDevice(f.d3d, w, h);
    // Size and seed are the same on every call, so each render samples identical texels.
    IDirect3DTexture9* t = NoiseTexture(dev, 97, 61, 5);
    dev->SetTexture(0, t);
    const auto tokens = A().Def(4, 0.0625f, 0.5f, -0.25f, 1)
                            .DclTexcoord(0)
                            .DclDiffuse()
                            .DclSampler(0)
                            .Texld(A::R(0), A::t(0), 0)
                            .Op(D3DSIO_MAD, {A::R(1), A::r(0), A::c(0), A::v(0, "-zyxw")})
                            .Op(D3DSIO_FRC, {A::R(1, 0x3), A::r(1, "-xyzw")})
                            .Op(D3DSIO_CMP, {A::R(1, 0x4), A::r(0, "-y"), A::c(4), A::r(1, "x")})
                            .Op(D3DSIO_CMP, {A::R(2), A::c(4, "z"), A::r(1), A::c(4, "-y")})
                            .Op(D3DSIO_MAX, {A::R(3), A::r(2, "-wzyx"), A::t(0, "xyxy")})
                            .Op(D3DSIO_MAD, {A::R(4, 0x1), A::v(0, "x"), A::c(0, "y"), A::c(4, "w")})
                            .Op(D3DSIO_RCP, {A::R(4, 0x2), A::r(4, "x")})
                            .Op(D3DSIO_MUL, {A::R(5), A::r(3), A::r(4, "yyyy")})
                            .Op(D3DSIO_MAX, {A::R(6, 0x1), A::r(1, "x"), A::c(4, "y")})
                            .Op(D3DSIO_MUL, {A::R(6, 0x2), A::r(5, "y"), A::c(4, "y")})
                            .Op(D3DSIO_ADD, {A::R(8, 0x4), A::r(1, "z"), A::c(4, "-w")})
                            .Op(D3DSIO_MAX, {A::R(9, 0x8), A::r(1, "y"), A::t(0, "x")})
                            .Op(D3DSIO_MOV, {A::Out(0x3), A::r(6)})
                            .Op(D3DSIO_MOV, {A::Out(0x4), A::r(8, "-z")})
                            .Op(D3DSIO_MOV, {A::Out(0x8), A::r(9)})
                            .End();
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
    dev->SetPixelShader(ps);
    const float c0[4] = {1.7f, -0.3f, 2.2f, 0.6f};
    dev->SetPixelShaderConstantF(0, c0, 1);
    // The extra triangle below need not wind the same way as the quad, so culling is off.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    std::vector<Vertex> v = Quad(0, 0, w, h, 0xFF00FF00);
    // A translucent triangle with corners outside the 640x360 target on three sides and at
    // fractional positions. It exercises clipping and uneven spans, and blends over the quad.
    v.push_back({-40.3f, 12.7f, 0, 1, 0x80FF0000, -0.2f, 0.1f});
    v.push_back({700.1f, 300.4f, 0, 1, 0x2000FFFF, 1.3f, 0.9f});
    v.push_back({120.6f, 380.2f, 0, 1, 0xFF0000FF, 0.4f, 1.2f});
    Draw(dev, v);
    const auto pixels = ReadBackBuffer(dev);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ps->Release();
    t->Release();
    dev->Release();
    return pixels;
  };
  const auto reference = render(1, &raster::Sse2Kernels(), false);
  // The AVX2 kernels and the code generated with them are used only where the processor has the
  // instructions; elsewhere just the SSE2 comparisons run.
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (int threads : {1, 2, 3, 4}) {
    // The run with one thread repeats the reference setup, so it also shows that a render is
    // repeatable.
    EXPECT_EQ(render(threads, &raster::Sse2Kernels(), false), reference) << threads << " threads, sse2";
    if (avx2) {
      EXPECT_EQ(render(threads, &raster::Avx2Kernels(), false), reference) << threads << " threads, avx2";
      EXPECT_EQ(render(threads, &raster::Avx2Kernels(), true), reference) << threads << " threads, generated";
    }
  }
  // Two devices drawing at once on two threads: one of them has the stripe
  // threads, the other draws alone, and neither picture changes.
  std::vector<std::uint8_t> mine, theirs;
  std::thread other([&] {
    // Both threads ask for the same three settings, so neither changes the process-wide choice the
    // other depends on.
    for (int i = 0; i < 6; ++i) theirs = render(3, &raster::Sse2Kernels(), false);
  });
  for (int i = 0; i < 6; ++i) mine = render(3, &raster::Sse2Kernels(), false);
  // Must come before theirs is read, as the other thread writes it until then.
  other.join();
  EXPECT_EQ(mine, reference);
  EXPECT_EQ(theirs, reference);
  // Later tests would otherwise keep running with the forced kernels and thread count.
  SetStripeThreads(1);
  raster::ForceKernels(nullptr);
  raster::SetCodeGeneration(true);
}

// A program whose colour needs no blending with the destination stores it
// from its generated code; every output mode and target format draws what
// the lane routines of both processor levels draw: colours outside 0 .. 1
// and NaN, spans that end inside a group of eight, blends an opaque alpha
// makes copies and one it does not.
TEST(DeviceTest, ProgramsStoringTheirOwnColourDrawTheSameBytes) {
  Fixture f;
  const struct {
    D3DFORMAT format;
    bool blend;
    DWORD src, dst;
    float alpha;
    // Whether the generated code is expected to write the pixels itself. That holds without
    // blending, for ONE/ZERO, and for SRCALPHA/INVSRCALPHA once alpha is 1 or more, since the
    // destination's share is then zero. Alpha 0.5 and ONE/ONE still need the destination.
    bool storesItself;
    // Alpha from a product with a value blue needs too, instead of a
    // constant: what an opaque target's store leaves out must not take a
    // colour channel's operations with it.
    bool alphaFromBlue = false;
  } cases[] = {
      {D3DFMT_X8R8G8B8, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0.3f, true},
      {D3DFMT_A8R8G8B8, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0.3f, true},
      {D3DFMT_X8R8G8B8, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1.0f, true},
      {D3DFMT_A8R8G8B8, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 2.0f, true},
      {D3DFMT_A8R8G8B8, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0.5f, false},
      {D3DFMT_X8R8G8B8, true, D3DBLEND_ONE, D3DBLEND_ZERO, 0.25f, true},
      {D3DFMT_A8R8G8B8, true, D3DBLEND_ONE, D3DBLEND_ONE, 1.0f, false},
      {D3DFMT_X8R8G8B8, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0.7f, true, true},
      {D3DFMT_A8R8G8B8, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0.7f, true, true},
  };
  // r2.x is a value minus itself, so 0, and 0 times the reciprocal of 0 is NaN in IEEE arithmetic.
  // Blue takes that r2.z where the texel's z is at least 0.5 and the scaled colour elsewhere, so
  // both kinds of pixel occur.
  auto program = [](bool alphaFromBlue) {
    A a;
    a.DclTexcoord(0)
        .DclSampler(0)
        .Texld(A::R(0), A::t(0), 0)
        .Op(D3DSIO_MAD, {A::R(1), A::r(0), A::c(1), A::c(2)})
        .Op(D3DSIO_ADD, {A::R(2, 0x1), A::r(0, "x"), A::r(0, "-x")})
        .Op(D3DSIO_RCP, {A::R(2, 0x2), A::r(2, "x")})
        .Op(D3DSIO_MUL, {A::R(2, 0x4), A::r(2, "y"), A::r(2, "x")})
        .Op(D3DSIO_ADD, {A::R(3), A::r(0, "z"), A::c(2, "-w")})
        .Op(D3DSIO_MOV, {A::Out(0x3), A::r(1)})
        .Op(D3DSIO_CMP, {A::Out(0x4), A::r(3, "x"), A::r(2, "z"), A::r(1, "z")});
    // This form of alpha reads r3.x, which blue's compare needs too. If alpha is left out of the
    // store, r3 must still be computed.
    if (alphaFromBlue)
      a.Op(D3DSIO_MUL, {A::Out(0x8), A::r(3, "x"), A::c(0, "w")});
    else
      a.Op(D3DSIO_MOV, {A::Out(0x8), A::c(0, "w")});
    return a.End();
  };
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (const auto& c : cases) {
    const auto tokens = program(c.alphaFromBlue);
    // One row each for c0, c1 and c2. Only w of c0 is used, as the alpha source. Scaling by c1 and
    // adding c2 takes red from -0.2 to 1.5, green from -0.1 to 0.3 and blue from -0.5 to 2.0, so
    // values on both sides of the range get clamped.
    const float constants[3][4] = {{0, 0, 0, c.alpha}, {1.7f, -0.4f, 2.5f, 0}, {-0.2f, 0.3f, -0.5f, 0.5f}};
    auto render = [&](const raster::KernelTable* kernels, bool generate) {
      raster::ForceKernels(kernels);
      raster::SetCodeGeneration(generate);
      IDirect3DDevice9* dev = MakeDevice(f.d3d, 64, 32, nullptr, 0, c.format);
      // A background that is neither black nor opaque, so a wrong blend or a lost alpha byte shows
      // up in the comparison.
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80336699, 1.0f, 0);
      IDirect3DTexture9* t = NoiseTexture(dev, 13, 7, 9);
      dev->SetTexture(0, t);
      IDirect3DPixelShader9* ps = nullptr;
      EXPECT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
      dev->SetPixelShader(ps);
      dev->SetPixelShaderConstantF(0, &constants[0][0], 3);
      dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
      dev->SetRenderState(D3DRS_SRCBLEND, c.src);
      dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
      // Covers columns 3 to 60, 58 pixels a row: seven groups of eight and two over. The triangle
      // added next gives spans of varying length.
      std::vector<Vertex> v = Quad(3, 2, 61, 29, 0xFFFFFFFF);
      v.push_back({-4.3f, 30.7f, 0, 1, 0xFFFFFFFF, -0.2f, 1.1f});
      v.push_back({40.1f, 1.4f, 0, 1, 0xFFFFFFFF, 1.3f, -0.1f});
      v.push_back({63.6f, 31.2f, 0, 1, 0xFFFFFFFF, 0.4f, 0.7f});
      Draw(dev, v);
      const auto pixels = ReadBackBuffer(dev);
      dev->SetPixelShader(nullptr);
      dev->SetTexture(0, nullptr);
      ps->Release();
      t->Release();
      dev->Release();
      return pixels;
    };
    const std::string name = std::to_string(c.format) + (c.blend ? " blend " : " ") + std::to_string(c.src) +
                             "/" + std::to_string(c.dst) + " alpha " + std::to_string(c.alpha) +
                             (c.alphaFromBlue ? " from blue" : "");
    const auto reference = render(&raster::Sse2Kernels(), false);
    // Also skips the plan check below, which is built with the AVX2 kernels.
    if (!avx2) continue;
    EXPECT_EQ(render(&raster::Avx2Kernels(), false), reference) << name;
    EXPECT_EQ(render(&raster::Avx2Kernels(), true), reference) << name;

    // The generated code stores the colour exactly where the mode allows.
    raster::IrProgram program;
    std::string error;
    std::size_t count = 0;
    ASSERT_TRUE(raster::CompilePixelShader(tokens.data(), tokens.size(), &program, &error, &count)) << error;
    // Static storage starts as zero, and only the first three registers are filled, so the rest
    // read as 0.
    static float all[raster::kConstantRegisters][4];
    std::memcpy(all, constants, sizeof constants);
    raster::OutputMode mode;
    // Repeats by hand the render states set in render above. When a case gains a new blend factor,
    // extend these mappings too, or the plan will be built for another mode than the one drawn.
    mode.blend = c.blend;
    mode.src = c.src == D3DBLEND_ONE ? raster::BlendFactor::One : raster::BlendFactor::SrcAlpha;
    mode.dst = c.dst == D3DBLEND_ZERO  ? raster::BlendFactor::Zero
               : c.dst == D3DBLEND_ONE ? raster::BlendFactor::One
                                       : raster::BlendFactor::InvSrcAlpha;
    mode.padOpaque = c.format == D3DFMT_X8R8G8B8;
    raster::ShadePlan plan;
    ASSERT_TRUE(raster::BuildPlan(program, all, raster::Avx2Kernels(), &plan, &mode));
    EXPECT_EQ(plan.storesPixels, c.storesItself) << name;
  }
  raster::ForceKernels(nullptr);
  raster::SetCodeGeneration(true);
}

// A draw large enough to write its pixels past the caches, into a target
// whose every other row starts 16 bytes past a 32-byte boundary, from a left
// edge between two boundaries, alone and on stripe threads: the same bytes
// as the lane routines, and outside the quad the target keeps its colour.
TEST(DeviceTest, LargeDrawsWritingPastTheCachesDrawTheSameBytes) {
  Fixture f;
  // 516 * 4 = 2064 is 64 * 32 + 16, so each row starts 16 bytes further from a 32-byte boundary
  // than the row before.
  const UINT w = 516, h = 520;  // rows of 2064 bytes
  // Stops the test if the threshold ever rises above 516 * 519 = 267804 pixels, because the draw
  // would then be too small to take the streaming path.
  ASSERT_GE(std::int64_t{w} * (h - 1), raster::kStreamPixels);
  const auto tokens = A().DclTexcoord(0)
                          .DclSampler(0)
                          .Texld(A::R(0), A::t(0), 0)
                          .Op(D3DSIO_MAD, {A::R(1), A::r(0), A::c(1), A::c(2)})
                          .Op(D3DSIO_MOV, {A::Out(), A::r(1)})
                          .End();
  const float constants[3][4] = {{0, 0, 0, 1}, {1.7f, -0.4f, 2.5f, 1}, {-0.2f, 0.3f, -0.5f, 0}};
  auto render = [&](int threads, const raster::KernelTable* kernels, bool generate) {
    SetStripeThreads(threads);
    raster::ForceKernels(kernels);
    raster::SetCodeGeneration(generate);
    IDirect3DDevice9* dev = MakeDevice(f.d3d, w, h);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    IDirect3DTexture9* t = NoiseTexture(dev, 301, 207, 3);
    dev->SetTexture(0, t);
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
    dev->SetPixelShader(ps);
    dev->SetPixelShaderConstantF(0, &constants[0][0], 3);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // After Quad's half-pixel shift the sides lie at 2.8 and 509.9 and the top at 0.5, so columns
    // 3 to 509 and rows 1 to 519 are covered. The first pixel of a row is 12 bytes in, off any
    // 16-byte boundary.
    Draw(dev, Quad(3.3f, 1, static_cast<float>(w) - 5.6f, static_cast<float>(h), 0xFFFFFFFF));
    const auto pixels = ReadBackBuffer(dev);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ps->Release();
    t->Release();
    dev->Release();
    return pixels;
  };
  const auto reference = render(1, &raster::Sse2Kernels(), false);
  // Column 2 is just left of the quad and row 0 just above it, so both must keep the clear colour;
  // (3, 1) below is the first pixel drawn.
  EXPECT_EQ(PixelAt(reference, w, 2, 5), 0xFF336699u);
  EXPECT_EQ(PixelAt(reference, w, 7, 0), 0xFF336699u);
  EXPECT_NE(PixelAt(reference, w, 3, 1), 0xFF336699u);
  if (__builtin_cpu_supports("avx2")) {
    for (int threads : {1, 3}) EXPECT_EQ(render(threads, &raster::Avx2Kernels(), true), reference) << threads;

    // The run that stores the colour comes with streaming stores too.
    raster::IrProgram program;
    std::string error;
    std::size_t count = 0;
    ASSERT_TRUE(raster::CompilePixelShader(tokens.data(), tokens.size(), &program, &error, &count)) << error;
    static float all[raster::kConstantRegisters][4];
    std::memcpy(all, constants, sizeof constants);
    raster::OutputMode mode;
    raster::ShadePlan plan;
    ASSERT_TRUE(raster::BuildPlan(program, all, raster::Avx2Kernels(), &plan, &mode));
    ASSERT_TRUE(plan.storesPixels);
    // Guards the calls to back() that follow, which need at least one operation.
    ASSERT_FALSE(plan.ops.empty());
    EXPECT_EQ(plan.ops.back().code, raster::LaneCode::Run);
    // The last operation must carry a streaming form of its code, or the large draws above would
    // have compared only the ordinary stores.
    EXPECT_NE(plan.ops.back().streamCode, nullptr);
  }
  SetStripeThreads(1);
  raster::ForceKernels(nullptr);
  raster::SetCodeGeneration(true);
}

// Nothing draws in 3-D yet; the small pipeline transforms, tests depth and
// takes the vertex colour.
TEST(DeviceTest, ThreeDimensionalListsTestDepth) {
  Fixture f;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 40;
  pp.BackBufferHeight = 40;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.Windowed = 1;
  // Asks the device for a depth buffer of its own, which the test on D3DRS_ZENABLE and the clear
  // below rely on.
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(f.d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x26, &pp, &dev), D3D_OK);
  // Matches the vertex format used below: position without rhw, so the vertices go through the
  // transforms, then the colour.
  struct V3 {
    float x, y, z;
    std::uint32_t colour;
  };
  // Identity world and view; the projection halves x and y, so the square
  // (-1..1) covers the middle half of the target.
  D3DMATRIX proj{};
  // With the last diagonal entry at 1 and nothing off the diagonal, w stays 1 and z passes through
  // unchanged. x = -1 becomes -0.5, which is column 10 of 40, and x = 1 becomes column 30.
  proj.m[0][0] = 0.5f, proj.m[1][1] = 0.5f, proj.m[2][2] = 1.0f, proj.m[3][3] = 1.0f;
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // Takes the second argument alone, so the pixel colour is the vertex colour and no texture is
  // needed.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Depth starts at 1.0, farther than all three squares, so the first one drawn at a pixel passes
  // the test.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  auto square = [](float z, std::uint32_t c, float x0, float x1) {
    return std::vector<V3>{{x0, 1, z, c}, {x1, 1, z, c},  {x0, -1, z, c},
                           {x1, 1, z, c}, {x1, -1, z, c}, {x0, -1, z, c}};
  };
  // The order matters: blue is drawn last though it is farthest, so without a depth test it would
  // cover red in the right half.
  std::vector<V3> v = square(0.7f, 0xFFFF0000, -1, 1);  // far, red, whole square
  auto near = square(0.2f, 0xFF00FF00, -1, 0);          // near, green, left half
  auto farther = square(0.9f, 0xFF0000FF, 0, 1);        // farther, blue, right half: hidden
  v.insert(v.end(), near.begin(), near.end());
  v.insert(v.end(), farther.begin(), farther.end());
  IDirect3DVertexBuffer9* vb = nullptr;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
  dev->CreateVertexBuffer(static_cast<UINT>(v.size() * sizeof(V3)), 0, fvf, D3DPOOL_DEFAULT, &vb, nullptr);
  void* p;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, v.data(), v.size() * sizeof(V3));
  vb->Unlock();
  dev->SetStreamSource(0, vb, 0, sizeof(V3));
  dev->SetFVF(fvf);
  dev->BeginScene();
  // Three squares of two triangles each, 18 vertices in one call.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 6), D3D_OK);
  dev->EndScene();
  const auto pixels = ReadBackBuffer(dev);
  // Column 12 lies in the left half (10 to 19) and column 28, tested next, in the right half (20
  // to 29).
  EXPECT_EQ(PixelAt(pixels, 40, 12, 20), 0xFF00FF00u);  // near green in front of red
  EXPECT_EQ(PixelAt(pixels, 40, 28, 20), 0xFFFF0000u);  // red in front of the farther blue
  EXPECT_EQ(PixelAt(pixels, 40, 5, 5), 0xFF000000u);    // outside the square
  EXPECT_EQ(PixelAt(pixels, 40, 10, 10), 0xFF00FF00u);  // the square's top-left pixel
  // The square ends at column 30 and row 30 without filling them; its last pixel is (29, 29).
  EXPECT_EQ(PixelAt(pixels, 40, 30, 30), 0xFF000000u);  // right and bottom edges exclusive
  dev->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  dev->Release();
}

}  // namespace

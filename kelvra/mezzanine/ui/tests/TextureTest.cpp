#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "d3d9/D3D9.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "picture/PixelFormat.h"

namespace {

using namespace displaytest;
using qd::ui::UITexture;
using ::testing::ElementsAre;
namespace hooks = d3d9::testing;
namespace fmt = qd::bitmap::fmt;

// A manager with a device: the first pass over a small window makes it.
struct WithDevice {
  Display display;
  TestSurface* surface = nullptr;
  UISurfaceManagerDX9* m = nullptr;
  d3d9::IDirect3DDevice9* device = nullptr;

  explicit WithDevice(bool pow2Only = false) {
    hooks::GetHooks().pow2Only = pow2Only;
    hooks::GetHooks().record = true;
    display.Window(1, 0, 0, 64, 48);
    surface = new TestSurface(1, 64, 48);
    m = display.Manager();
    std::int32_t cookie = -1;
    EXPECT_EQ(m->BeginPass(&cookie, WholeRegion(64, 48), surface), 0);
    device = m->deviceTable->currentDevice;
  }
  ~WithDevice() { delete surface; }

  UITexture* Texture(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint32_t mode = 0) {
    return m->CreateTexture(w, h, &format, 1, mode);
  }
};

TEST(TextureTest, PowerOfTwoDevicesGetRoundedTexturesAndScales) {
  for (bool pow2 : {true, false}) {
    WithDevice d(pow2);
    UITexture* t = d.Texture(720, 480, d3d9::D3DFMT_A8R8G8B8);
    ASSERT_NE(t, nullptr);
    hooks::ClearCalls();
    float u = 0, v = 0;
    ASSERT_EQ(t->Prepare(d.device, &u, &v), 0);
    if (pow2) {
      EXPECT_THAT(CallsStartingWith("CreateTexture"), ElementsAre("CreateTexture 1024x512 21 00000000 1"));
      EXPECT_EQ(u, 1.0f / 1024);
      EXPECT_EQ(v, 1.0f / 512);
    } else {
      EXPECT_THAT(CallsStartingWith("CreateTexture"), ElementsAre("CreateTexture 720x480 21 00000000 1"));
      EXPECT_EQ(u, 1.0f / 720);
    }
    t->Release();
  }
}

TEST(TextureTest, OnlyTheDirtyRectangleIsUploaded) {
  WithDevice d;
  UITexture* t = d.Texture(64, 32, d3d9::D3DFMT_A8R8G8B8);
  float u, v;
  hooks::ClearCalls();
  t->Prepare(d.device, &u, &v);  // first use: the whole image
  const float rect[4] = {10, 5, 20, 9}, other[4] = {12, 20, 14, 22};
  std::int32_t pitch = 0;
  std::uint8_t* p = t->LockRect(rect, true, &pitch);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x7F, 4);
  t->Unlock();
  t->LockRect(other, true, &pitch);
  t->Unlock();
  t->Prepare(d.device, &u, &v);  // the union of both rectangles
  t->Prepare(d.device, &u, &v);  // nothing changed: nothing uploaded
  EXPECT_THAT(CallsStartingWith("LockRect"), ElementsAre("LockRect 0,0,64,32", "LockRect 10,5,20,22"));
  // The uploaded texel carries the written byte.
  d3d9::D3DLOCKED_RECT locked;
  d3d9::IDirect3DTexture9* tex = t->GetD3DTexture(d.device);
  ASSERT_NE(tex, nullptr);
  tex->LockRect(0, &locked, nullptr, 0);
  EXPECT_EQ(static_cast<std::uint8_t*>(locked.pBits)[5 * locked.Pitch + 40], 0x7F);
  tex->UnlockRect(0);
  t->Release();
}

TEST(TextureTest, LockRectClipsToTheImage) {
  WithDevice d;
  UITexture* t = d.Texture(64, 32, d3d9::D3DFMT_A8R8G8B8);
  std::int32_t pitch = 0;
  std::uint8_t* whole = t->Lock(&pitch, false);
  t->Unlock();
  const float partly[4] = {-5, -3, 10, 10}, outside[4] = {70, 40, 90, 50}, empty[4] = {8, 8, 8, 20};
  EXPECT_EQ(t->LockRect(partly, true, &pitch), whole);
  t->Unlock();
  for (const float* r : {outside, empty}) {
    EXPECT_EQ(t->LockRect(r, true, &pitch), nullptr);
    // Nothing stays locked: another thread gets the pixels at once.
    std::atomic<bool> got{false};
    std::thread other([&] {
      if (t->pixelLock.TryLock()) {
        got = true;
        t->pixelLock.Unlock();
      }
    });
    other.join();
    EXPECT_TRUE(got);
  }
  qd::bitmap::bitmap_t frame;
  EXPECT_FALSE(t->LockFrameRect(outside, &frame, false));
  ASSERT_TRUE(t->LockFrameRect(partly, &frame, false));
  EXPECT_EQ(frame.width, 10u);
  EXPECT_EQ(frame.height, 10u);
  t->Unlock();
  t->Release();
}

TEST(TextureTest, SizesTheDevicesCannotHoldFailInit) {
  WithDevice d;  // the device takes 8192 x 8192 at most
  struct Case {
    std::uint32_t w, h, format;
    bool ok;
  } cases[] = {
      {8192, 4, d3d9::D3DFMT_A8R8G8B8, true},      {8193, 4, d3d9::D3DFMT_A8R8G8B8, false},
      {4, 40000, d3d9::D3DFMT_A8, false},          {0, 4, d3d9::D3DFMT_A8R8G8B8, false},
      {16, 16, qd::bitmap::FourCC("????"), false},
  };
  for (const Case& c : cases) {
    UITexture* t = d.Texture(c.w, c.h, c.format);
    EXPECT_EQ(t != nullptr, c.ok) << c.w << "x" << c.h;
    if (t) t->Release();
  }
  // The next format of the list is tried.
  const std::uint32_t formats[2] = {qd::bitmap::FourCC("????"), d3d9::D3DFMT_A8};
  UITexture* t = d.m->CreateTexture(16, 16, formats, 2, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, d3d9::D3DFMT_A8);
  t->Release();
}

TEST(TextureTest, VideoRingsClampAndHandOutFramesInTurn) {
  WithDevice d;
  UITexture* t = d.Texture(0, 0, fmt::YUY2, UITexture::kVideo);
  ASSERT_NE(t, nullptr);
  t->ConfigureVideo(720, 480, fmt::UYVY, 0, 1);
  EXPECT_EQ(t->ringSize, 3u);
  EXPECT_EQ(t->format, fmt::YUY2);  // uyvy is held as YUY2
  EXPECT_EQ(t->monitor, 1u);        // the first monitor
  const std::uint8_t* pixels = t->pixels;
  t->ConfigureVideo(720, 480, fmt::YUY2, 1, 2);  // the same after clamping: nothing happens
  EXPECT_EQ(t->pixels, pixels);
  qd::bitmap::bitmap_t frame;
  std::vector<std::int32_t> handed;
  for (int i = 0; i < 4; ++i) handed.push_back(t->BeginFrameWrite(&frame));
  EXPECT_EQ(handed, (std::vector<std::int32_t>{0, 1, 2, 0}));
  EXPECT_EQ(frame.planes[0], t->pixels);
  EXPECT_EQ(frame.rowBytes[0], 1440);
  std::int32_t pitch;
  const float rect[4] = {0, 0, 8, 8};
  EXPECT_EQ(t->LockRect(rect, true, &pitch), nullptr);  // not a plain picture
  t->ConfigureVideo(720, 480, fmt::YUY2, 1, 40);
  EXPECT_EQ(t->ringSize, 16u);
  // A plain texture hands out no frames.
  UITexture* plain = d.Texture(8, 8, d3d9::D3DFMT_A8R8G8B8);
  EXPECT_EQ(plain->BeginFrameWrite(&frame), -1);
  plain->Release();
  t->Release();
}

// A 4:2:2 frame is uploaded as luma-chroma-alpha texels of the frame shown.
// The first `count` bytes of the Direct3D texture a video ring's shown
// frame is uploaded into; empty when it cannot be uploaded.
std::vector<int> UploadedBytes(WithDevice& d, UITexture* t, std::size_t count) {
  float u, v;
  if (t->Prepare(d.device, &u, &v) != 0) return {};
  d3d9::IDirect3DTexture9* tex = t->GetD3DTexture(d.device);
  if (tex == nullptr) return {};
  d3d9::D3DLOCKED_RECT locked;
  tex->LockRect(0, &locked, nullptr, 0);
  const std::uint8_t* texel = static_cast<std::uint8_t*>(locked.pBits);
  std::vector<int> bytes(texel, texel + count);
  tex->UnlockRect(0);
  return bytes;
}

TEST(TextureTest, VideoFramesUploadAsLumaChromaAlpha) {
  WithDevice d;
  UITexture* t = d.Texture(0, 0, fmt::YUY2, UITexture::kVideo);
  t->ConfigureVideo(4, 2, fmt::YUY2, 0, 3);
  qd::bitmap::bitmap_t frame;
  for (int f = 0; f < 2; ++f) {
    t->BeginFrameWrite(&frame);
    for (std::uint32_t y = 0; y < 2; ++y) {
      std::uint8_t* row = frame.planes[0] + y * frame.rowBytes[0];
      const std::uint8_t pair[8] = {
          static_cast<std::uint8_t>(16 + f), 100, 200, 150, 60, 110, 70, 120};  // Y0 U Y1 V, Y2 U Y3 V
      std::memcpy(row, pair, 8);
    }
    t->MarkFrameDirty();
  }
  t->SetDisplayIndex(1);
  EXPECT_EQ(UploadedBytes(d, t, 8), (std::vector<int>{150, 100, 17, 255, 150, 100, 200, 255}));
  t->Release();
}

// A video ring of an importer's BGRA pictures goes up as the same
// luma-chroma-alpha texels the shader reads, not as its bytes: black and
// white come out as black and white.
TEST(TextureTest, BgraVideoFramesUploadAsLumaChromaAlpha) {
  WithDevice d;
  UITexture* t = d.Texture(0, 0, fmt::A8R8G8B8, UITexture::kVideo);
  t->ConfigureVideo(2, 1, fmt::A8R8G8B8, 0, 3);
  qd::bitmap::bitmap_t frame;
  t->BeginFrameWrite(&frame);
  const std::uint8_t pixels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
  std::memcpy(frame.planes[0], pixels, sizeof pixels);
  t->MarkFrameDirty();
  t->SetDisplayIndex(0);
  EXPECT_EQ(UploadedBytes(d, t, 8), (std::vector<int>{128, 128, 16, 255, 128, 128, 234, 255}));
  t->Release();
}

// The frames of a ring share one Direct3D texture: it holds the frame shown,
// uploaded again when another frame is shown or the shown one is written,
// and never when the same frame is drawn again.
TEST(TextureTest, RingFramesShareOneTextureThatFollowsTheFrameShown) {
  WithDevice d;
  UITexture* t = d.Texture(0, 0, fmt::YUY2, UITexture::kVideo);
  t->ConfigureVideo(4, 2, fmt::YUY2, 0, 3);
  qd::bitmap::bitmap_t frame;
  auto write = [&](std::uint8_t luma) {
    const std::int32_t index = t->BeginFrameWrite(&frame);
    for (std::uint32_t y = 0; y < 2; ++y) {
      const std::uint8_t pair[8] = {luma, 100, luma, 150, luma, 110, luma, 120};
      std::memcpy(frame.planes[0] + y * frame.rowBytes[0], pair, 8);
    }
    t->MarkFrameDirty();
    return index;
  };
  hooks::ClearCalls();
  struct Step {
    int show;  // ring frame shown (-1: write the next frame first and show it)
    int luma;  // the luma the texture holds after the draw
    bool uploads;
  };
  write(20), write(30), write(40);  // frames 0, 1, 2
  const Step steps[] = {{1, 30, true}, {1, 30, false}, {0, 20, true},
                        {2, 40, true}, {-1, 50, true}, {0, 50, false}};
  d3d9::IDirect3DTexture9* first = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(&step - steps);
    t->SetDisplayIndex(step.show >= 0 ? step.show : write(50));
    hooks::ClearCalls();
    float u, v;
    ASSERT_EQ(t->Prepare(d.device, &u, &v), 0);
    const auto calls = hooks::Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("LockRect", 0) == 0; }),
              step.uploads ? 1 : 0);
    d3d9::IDirect3DTexture9* tex = t->GetD3DTexture(d.device);
    ASSERT_NE(tex, nullptr);
    if (first == nullptr) first = tex;
    EXPECT_EQ(tex, first);
    d3d9::D3DLOCKED_RECT locked;
    tex->LockRect(0, &locked, nullptr, 0);
    EXPECT_EQ(static_cast<std::uint8_t*>(locked.pBits)[2], step.luma);
    tex->UnlockRect(0);
  }
  t->Release();
}

TEST(TextureTest, LargeBitmapsAreHalvedUntilTheyFit) {
  WithDevice d;
  const struct {
    std::uint32_t w, h, tw, th;
  } cases[] = {
      {4000, 100, 1000, 100}, {100, 4000, 100, 2000}, {3000, 3000, 750, 750}, {1024, 1025, 1024, 512}};
  for (const auto& c : cases) {
    qd::bitmap::bitmap_t b;
    b.width = c.w;
    b.height = c.h;
    b.fourcc = d3d9::D3DFMT_A8R8G8B8;
    b.bytesPerPixel = 4;
    b.SetStride(16);
    ASSERT_TRUE(b.Allocate());
    for (std::uint32_t y = 0; y < c.h; ++y)
      std::memset(b.planes[0] + static_cast<std::size_t>(y) * b.rowBytes[0], static_cast<int>(y % 256),
                  static_cast<std::size_t>(c.w) * 4);
    UITexture* t = d.m->CreateTextureFromBitmap(b, 0);
    ASSERT_NE(t, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(t->width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(t->height, c.th) << c.w << "x" << c.h;
    t->Release();
  }
}

TEST(TextureTest, PngFilesLoadToTheirPixelsOnceByName) {
  qd::imageio::RegisterImageIOClasses();
  WithDevice d;
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/Marker_5x3.png";
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "im = Image.new('RGBA', (5, 3))\n"
      "im.putdata([(x * 50, y * 100, 255 - x * 40, 255 - y * 60) for y in range(3) for x in range(5)])\n"
      "im.save(sys.argv[1])\n";
  const std::string py = std::string(tmp ? tmp : "/tmp") + "/make_png.py";
  std::ofstream(py) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + py + " " + path).c_str()), 0);
  const std::u16string name(path.begin(), path.end());
  UITexture* t = d.m->LoadTexture(name.c_str(), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 5u);
  EXPECT_EQ(t->format, d3d9::D3DFMT_A8R8G8B8);
  std::int32_t pitch = 0;
  const std::uint8_t* p = t->Lock(&pitch, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* px = p + y * pitch + 4 * x;
      EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{255 - x * 40, y * 100, x * 50, 255 - y * 60}))
          << x << "," << y;
    }
  t->Unlock();
  // The same path in another letter case is the same texture.
  std::u16string shouted = name;
  for (char16_t& c : shouted)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  UITexture* again = d.m->LoadTexture(shouted.c_str(), 0);
  EXPECT_EQ(again, t);
  EXPECT_EQ(t->Release(), 1);
  EXPECT_EQ(again->Release(), 0);
  EXPECT_EQ(d.m->LoadTexture(u"/no/such/picture.png", 0), nullptr);
}

// The program's first windows come before its codecs are registered: a
// manager that found no image manager then makes one at its first load.
TEST(TextureTest, AManagerMadeBeforeTheCodecsLoadsPicturesOnceTheyAreThere) {
  WithDevice d;
  if (d.m->imageIO != nullptr) d.m->imageIO->Release();
  d.m->imageIO = nullptr;  // as made before the registration
  qd::imageio::RegisterImageIOClasses();
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/Late_2x2.png";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                         "Image.new('RGBA', (2, 2), (10, 20, 30, 255)).save(sys.argv[1])\" " +
                         path)
                            .c_str()),
            0);
  const std::u16string name(path.begin(), path.end());
  UITexture* t = d.m->LoadTexture(name.c_str(), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(d.m->imageIO, nullptr);
  EXPECT_EQ(t->width, 2u);
  EXPECT_EQ(t->Release(), 0);
}

// Tables of 16 devices: a 17th is refused and nothing is written past them.
TEST(TextureTest, SeventeenthDeviceIsRefused) {
  WithDevice d;
  d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(31);
  std::vector<d3d9::IDirect3DDevice9*> devices;
  for (int i = 0; i < 17; ++i) {
    d3d9::D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 8;
    pp.BackBufferFormat = d3d9::D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    d3d9::IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, nullptr, 0x26, &pp, &dev), 0);
    devices.push_back(dev);
  }
  // The manager's own device holds one entry of its table already.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(d.m->AddDevice(devices[i], d3d9::D3DFMT_A8R8G8B8), 0) << i;
  EXPECT_LT(d.m->AddDevice(devices[15], d3d9::D3DFMT_A8R8G8B8), 0);
  EXPECT_EQ(d.m->GetTextureFormat(devices[15], 0), 0u);
  UITexture* t = d.Texture(8, 8, d3d9::D3DFMT_A8R8G8B8);
  float u, v;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t->Prepare(devices[i], &u, &v), 0) << i;
  EXPECT_LT(t->Prepare(devices[16], &u, &v), 0);
  EXPECT_EQ(t->GetD3DTexture(devices[16]), nullptr);
  // A device that goes away gives its slot back.
  d.m->ForgetDevice(devices[3]);
  EXPECT_EQ(t->Prepare(devices[16], &u, &v), 0);
  EXPECT_NE(t->GetD3DTexture(devices[16]), nullptr);
  t->Release();
  for (auto* dev : devices) dev->Release();
  d3d->Release();
}

TEST(TextureTest, SubTexturesHoldTheirTexture) {
  WithDevice d;
  UITexture* t = d.Texture(8, 8, d3d9::D3DFMT_A8R8G8B8);
  const float rect[4] = {1, 2, 5, 6};
  qd::ui::UISubTexture* sub = t->CreateSubTexture(rect);
  EXPECT_EQ(t->Release(), 1);  // the sub-texture's reference remains
  EXPECT_EQ(sub->rect[2], 5.0f);
  EXPECT_EQ(sub->texture->width, 8u);
  sub->Release();
}

}  // namespace

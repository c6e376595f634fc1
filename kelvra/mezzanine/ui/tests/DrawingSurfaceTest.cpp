// The drawing surface: what fills, lines and textured rectangles hand the
// manager, read back from the vertices they emit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "mezzanine/ui/tests/RecordingManager.h"

namespace {

using namespace displaytest;
using qd::ui::UISurfaceBase;
using Quad = RecordingManager::EmittedQuad;

// Starts the log of device calls and empties it, so that a later CallsStartingWith sees just what
// this test draws. It has to follow the construction of the Scene, whose Display resets the hooks.
void hooksOn() {
  d3d9::testing::GetHooks().record = true;
  d3d9::testing::ClearCalls();
}

// One window-sized surface on a recording manager; `draw` runs inside a pass.
struct Scene {
  // Declared first so that it is destroyed last: its destructor shuts the surface managers down,
  // and the surface must be gone by then.
  Display display;
  std::shared_ptr<d3d9::CaptureTarget> target;
  std::unique_ptr<TestSurface> surface;
  RecordingManager* m = nullptr;

  Scene() {
    // Has to precede the first request for a manager. The driver registered here decides what that
    // request builds, and the static_cast below relies on it being a RecordingManager.
    RecordingManager::Install();
    target = display.Window(1, 0, 0, 200, 100);
    surface = std::make_unique<TestSurface>(1, 200, 100);
    m = static_cast<RecordingManager*>(display.Manager());
  }
  ~Scene() { surface.reset(); }

  // Empties the vertex log first, so each call leaves its own vertices to be read after the frame
  // has ended. DrawFrame paints once per pass, so the expected strings count on the frame taking a
  // single pass.
  void Draw(const std::function<void()>& draw) {
    m->vertices.clear();
    DrawFrame(m, surface.get(), WholeRegion(200, 100), draw);
  }
  // The caller releases the texture.
  qd::ui::UITexture* Texture(std::uint32_t w, std::uint32_t h) {
    const std::uint32_t argb = d3d9::D3DFMT_A8R8G8B8;
    return m->CreateTexture(w, h, &argb, 1, qd::ui::UITexture::kPlain);
  }
};

// %g prints whole numbers without a decimal point and halves as 48.5, so expectations can be
// written as plain text and compared exactly.
std::string Str(const float r[4]) {
  char b[96];
  std::snprintf(b, sizeof b, "(%g,%g,%g,%g)", r[0], r[1], r[2], r[3]);
  return b;
}
std::string Str(const Quad& q) { return Str(q.dest) + "<-" + Str(q.src); }
// A space follows every quad, including the last, which is why the expected strings end in one. No
// quads give an empty string.
std::string Str(const std::vector<Quad>& qs) {
  std::string s;
  for (const Quad& q : qs) s += Str(q) + " ";
  return s;
}

// The expected strings follow from simple sums. Clipping: 20 units of destination show 20 of
// source, so the 10 cut off on the left move the source's left edge from 0 to 10. Nine parts: 100
// x 40 less the 4-pixel borders leaves a 92 x 32 centre, filled from the 8 x 8 middle of the
// source. Tiles: 40 x 20 takes columns of 16, 16 and 8 and rows of 16 and 4. They are counted from
// 0, not from the destination, so one starting at x = 8 begins 8 pixels into the source.
TEST(DrawingSurfaceTest, TexturedRectanglesAreClippedMirroredTiledAndCutInNine) {
  struct Case {
    const char* name;
    float sub[4];
    float dest[4];
    std::uint32_t flags;
    // Four border widths for the nine-part cases, two values for the tiled ones; when empty,
    // DrawTexture gets a null pointer.
    std::vector<float> extra;
    std::string expected;
  } cases[] = {
      {"half outside on the left keeps the right half of the source",
       {0, 0, 20, 10},
       {-10, 0, 10, 10},
       4,
       {},
       "(0,0,10,10)<-(10,0,20,10) "},
      {"both mirrors turn the source by 180 degrees",
       {0, 0, 16, 16},
       {20, 20, 36, 36},
       0x24 | 0x40,
       {},
       "(20,20,36,36)<-(16,16,0,0) "},
      {"nine parts keep 4-pixel corners and stretch the centre",
       {0, 0, 16, 16},
       {0, 0, 100, 40},
       4,
       {4, 4, 4, 4},
       "(0,0,4,4)<-(0,0,4,4) (4,0,96,4)<-(4,0,12,4) (96,0,100,4)<-(12,0,16,4) (0,4,4,36)<-(0,4,4,12) "
       "(4,4,96,36)<-(4,4,12,12) (96,4,100,36)<-(12,4,16,12) (0,36,4,40)<-(0,12,4,16) "
       "(4,36,96,40)<-(4,12,12,16) (96,36,100,40)<-(12,12,16,16) "},
      {"nine parts without the centre",
       {0, 0, 16, 16},
       {0, 0, 100, 40},
       4 | 0x100,
       {4, 0, 4, 0},
       "(0,0,4,40)<-(0,0,4,16) (96,0,100,40)<-(12,0,16,16) "},
      {"tiles repeat the source and are cut to the destination",
       {0, 0, 16, 16},
       {0, 0, 40, 20},
       4 | 0x80,
       {0, 0},
       "(0,0,16,16)<-(0,0,16,16) (16,0,32,16)<-(0,0,16,16) (32,0,40,16)<-(0,0,8,16) "
       "(0,16,16,20)<-(0,0,16,4) (16,16,32,20)<-(0,0,16,4) (32,16,40,20)<-(0,0,8,4) "},
      {"tiles keep their pattern when the destination moves",
       {0, 0, 16, 16},
       {8, 0, 24, 16},
       4 | 0x80,
       {0, 0},
       "(8,0,16,16)<-(8,0,16,16) (16,0,24,16)<-(0,0,8,16) "},
      {"an empty source has no tile to repeat", {5, 5, 5, 21}, {0, 0, 40, 20}, 4 | 0x80, {0, 0}, ""},
      {"a destination outside the surface draws nothing", {0, 0, 16, 16}, {300, 0, 340, 20}, 4, {}, ""},
  };
  Scene s;
  qd::ui::UITexture* texture = s.Texture(32, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case cuts its own part out of the shared texture and gives it back before the next; the
    // texture itself is released after the last of them.
    qd::ui::UISubTexture* sub = texture->CreateSubTexture(c.sub);
    s.Draw([&] {
      s.surface->DrawTexture(sub, c.dest, 0xFFFFFFFF, c.flags, c.extra.empty() ? nullptr : c.extra.data());
    });
    EXPECT_EQ(Str(s.m->Quads()), c.expected);
    sub->Release();
  }
  texture->Release();
}

// A vertex without texture coordinates is logged with zeros, hence the (0,0,0,0) sources. Centring
// puts half the thickness on each side: thickness 2 at y = 7 covers 6 to 8, and thickness 3 at x =
// 50 covers 48.5 to 51.5.
TEST(DrawingSurfaceTest, FillsAndLinesBecomeRectangles) {
  struct Case {
    const char* name;
    std::function<void(UISurfaceBase&)> draw;
    std::string expected;
  } cases[] = {
      {"a vertical line of thickness 1 fills one column",
       [](UISurfaceBase& s) {
         // Thickness 1 is not centred here: the line fills 5 to 6, a whole pixel column, and not
         // 4.5 to 5.5.
         const float a[2] = {5, 5}, b[2] = {5, 20};
         s.DrawLine(a, b, 1, 0x8000FF00);
       },
       "(5,5,6,20)<-(0,0,0,0) "},
      {"a thick horizontal line is centred, its ends in either order",
       [](UISurfaceBase& s) { s.DrawHorizontalLine(30, 10, 7, 2, 0x8000FF00); }, "(10,6,30,8)<-(0,0,0,0) "},
      {"an odd thickness straddles the coordinate",
       [](UISurfaceBase& s) { s.DrawVerticalLine(50, 40, 10, 3, 0x8000FF00); },
       "(48.5,10,51.5,40)<-(0,0,0,0) "},
      {"a transparent fill draws nothing",
       [](UISurfaceBase& s) {
         // The colour is white but its alpha byte is 0, and that alone suppresses the fill.
         const float r[4] = {0, 0, 50, 50};
         s.FillRect(r, 0x00FFFFFF);
       },
       ""},
      {"a fill is clipped to the surface",
       [](UISurfaceBase& s) {
         const float r[4] = {150, -20, 260, 30};
         s.FillRect(r, 0x80FFFFFF);
       },
       "(150,0,200,30)<-(0,0,0,0) "},
  };
  Scene s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Draw([&] { c.draw(*s.surface); });
    EXPECT_EQ(Str(s.m->Quads()), c.expected);
  }
}

// Sum of the areas of the emitted triangles.
float Area(const std::vector<RecordingManager::Vertex>& v) {
  // Half the absolute cross product of two edges, so the winding of a triangle does not matter.
  // Overlapping triangles would count twice, which lets the sum expose an area painted more than
  // once.
  float area = 0;
  for (std::size_t i = 0; i + 3 <= v.size(); i += 3)
    area += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) -
                      (v[i + 2].x - v[i].x) * (v[i + 1].y - v[i].y)) /
            2;
  return area;
}

TEST(DrawingSurfaceTest, DiagonalLinesAndTransformedSurfacesAreClippedAsTriangles) {
  Scene s;
  // A diagonal line of thickness 2 and length 10 covers 20 square pixels.
  s.Draw([&] {
    // The ends differ by 6 and 8, which gives the length of 10.
    const float a[2] = {10, 10}, b[2] = {16, 18};
    s.surface->DrawLine(a, b, 2, 0xFFFF0000);
  });
  ASSERT_EQ(s.m->vertices.size(), 6u);
  EXPECT_NEAR(Area(s.m->vertices), 20.0f, 1e-3);

  // A child that scales by 2 and is not absolute: its 10 x 10 square covers
  // 20 x 20 of the window, cut by the child's clip to 15 x 12.
  s.Draw([&] {
    UISurfaceBase child(s.surface.get());
    child.absolute = 0;
    // m[0] and m[4] scale x and y. The identity flag is kept apart from the matrix, so writing the
    // entries directly means clearing it by hand.
    child.transform.m[0] = child.transform.m[4] = 2;
    child.transform.identity = false;
    // In the child's own units: 7.5 x 6 doubled is the 15 x 12 expected in the window.
    const float clip[4] = {0, 0, 7.5f, 6};
    child.Restrict(clip);
    const float r[4] = {0, 0, 10, 10};
    child.FillRect(r, 0xFF0000FF);
  });
  ASSERT_FALSE(s.m->vertices.empty());
  // Clipping may cut the square into triangles in more than one way, so the test checks the total
  // area and the bounds instead of exact vertices.
  EXPECT_NEAR(Area(s.m->vertices), 15.0f * 12.0f, 1e-3);
  for (const auto& v : s.m->vertices) {
    EXPECT_GE(v.x, 0);
    EXPECT_LE(v.x, 15);
    EXPECT_LE(v.y, 12);
  }
}

TEST(DrawingSurfaceTest, OpaqueFillsOfWholePixelsClearTheSamePixelsTheTrianglesWould) {
  Scene s;
  hooksOn();
  s.Draw([&] {
    UISurfaceBase child(s.surface.get());
    const float clip[4] = {0, 0, 150, 100};
    child.Restrict(clip);
    const float whole[4] = {10, 10, 190, 30}, half[4] = {10.5f, 50, 20.5f, 60};
    child.FillRect(whole, 0xFF204080);  // cut to the child's clip, then cleared
    child.FillRect(half, 0xFF204080);   // half pixels: drawn as triangles
  });
  // Six vertices are one rectangle, the half-pixel one; the whole-pixel fill reached the device as
  // a Clear.
  EXPECT_EQ(s.m->vertices.size(), 6u);
  EXPECT_EQ(CallsStartingWith("Clear 1 10,10,150,30").size(), 1u);
  // Right and bottom edges are exclusive: 149 is filled, 150 is not. For the half-pixel square,
  // pixel 10 has its centre at 10.5, on the left edge, and is filled, while pixel 20 has its
  // centre on the right edge at 20.5 and is not.
  for (auto [x, y, inside] : {std::tuple{10, 10, true},
                              {149, 29, true},
                              {150, 20, false},
                              {9, 20, false},
                              {9, 50, false},
                              {10, 50, true},
                              {19, 59, true},
                              {20, 55, false}})
    EXPECT_EQ(s.target->Pixel(x, y) == 0xFF204080u, inside) << x << "," << y;
}

TEST(DrawingSurfaceTest, ASurfaceWithoutOpacityIsClippedAwayAndDrawsNothing) {
  Scene s;
  s.Draw([&] {
    UISurfaceBase child(s.surface.get());
    child.opacity = 0;
    const float r[4] = {0, 0, 10, 10};
    // The rectangle lies well inside the surface, so only the opacity of 0 can make this true; the
    // parent still reports the same rectangle as visible below.
    EXPECT_TRUE(child.IsClippedAway(r));
    child.FillRect(r, 0xFFFFFFFF);
    const float a[2] = {0, 0}, b[2] = {9, 9};
    child.DrawLine(a, b, 1, 0xFFFFFFFF);
    EXPECT_TRUE(s.surface->IsVisible(r));
    // Starts exactly at the surface's width of 200: touching the edge does not count as visible.
    const float outside[4] = {200, 0, 210, 10};
    EXPECT_TRUE(s.surface->IsClippedAway(outside));
  });
  EXPECT_TRUE(s.m->vertices.empty());
}

}  // namespace

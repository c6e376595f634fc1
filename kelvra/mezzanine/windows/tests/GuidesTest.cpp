// Where the picture goes (view port) and the guides drawn over it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "mezzanine/ui/tests/RecordingManager.h"
#include "mezzanine/windows/VideoOverlay.h"
#include "mezzanine/windows/ViewPort.h"

namespace {

using kelvra::mezzanine::VideoOverlay;
using kelvra::mezzanine::ViewPort;
using namespace displaytest;

// One decimal hides float rounding, so rectangles compare as text; 56.25 reads 56.2 in the
// expected values.
std::string Str(const float r[4]) {
  char b[128];
  std::snprintf(b, sizeof b, "(%.1f,%.1f,%.1f,%.1f)", r[0], r[1], r[2], r[3]);
  return b;
}

// The cases reach each branch of the layout: fit, overscan, and at a fixed scale a picture cut on
// both axes, on neither, in height only and in width only.
TEST(GuidesTest, TheViewPortFitsOverscansAndZooms) {
  struct Case {
    const char* name;
    float zoom;
    float bounds[4];
    std::string picture, source;
    float displayWidth, displayHeight;
  } cases[] = {
      {"Fit: 533.3 x 400, centred",
       -1,
       {0, 0, 800, 400},
       "(133.3,0.0,666.7,400.0)",
       "(0.0,0.0,0.0,0.0)",
       533.33f,
       400},
      {"Overscan: the middle 90 %",
       0,
       {0, 0, 800, 400},
       "(133.3,0.0,666.7,400.0)",
       "(36.0,24.0,684.0,456.0)",
       533.33f,
       400},
      {"200 %: the picture fills the box",
       2,
       {0, 0, 640, 480},
       "(0.0,0.0,640.0,480.0)",
       "(0.0,0.0,360.0,240.0)",
       1280,
       960},
      {"200 % panned", 2, {100, 50, 740, 530}, "(0.0,0.0,640.0,480.0)", "(56.2,25.0,416.2,265.0)", 1280, 960},
      {"100 % in a larger box: centred, whole source",
       1,
       {0, 0, 1000, 600},
       "(180.0,60.0,820.0,540.0)",
       "(0.0,0.0,0.0,0.0)",
       640,
       480},
      {"100 % taller than the box",
       1,
       {0, 0, 1000, 300},
       "(180.0,0.0,820.0,300.0)",
       "(0.0,0.0,720.0,300.0)",
       640,
       480},
      {"400 % wider than the box",
       4,
       {0, 0, 1000, 3000},
       "(0.0,540.0,1000.0,2460.0)",
       "(0.0,0.0,281.2,480.0)",
       2560,
       1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewPort v;
    v.SetSource(720, 480, 1.3333334f);
    v.SetZoom(c.zoom);
    // Bounds come after the zoom because their origin counts as the pan only at a fixed scale; a
    // SetZoom after them would lay out from 0 and lose the panned case's offset.
    v.SetBounds(c.bounds);
    const ViewPort::Geometry g = v.GetGeometry();
    EXPECT_EQ(Str(g.pictureRect), c.picture);
    EXPECT_EQ(Str(g.sourceRect), c.source);
    EXPECT_NEAR(g.displayWidth, c.displayWidth, 0.01);
    EXPECT_NEAR(g.displayHeight, c.displayHeight, 0.01);
  }
}

// The rectangles the overlay fills over a 1280 x 720 picture.
struct OverlayScene {
  Display display;
  std::unique_ptr<TestSurface> surface;
  RecordingManager* m;
  OverlayScene() {
    // Comes before the manager is fetched, since the cast below needs it to be a RecordingManager.
    RecordingManager::Install();
    display.Window(1, 0, 0, 1280, 720);
    surface = std::make_unique<TestSurface>(1, 1280, 720);
    m = static_cast<RecordingManager*>(display.Manager());
  }
  std::vector<std::string> Draw(const VideoOverlay& overlay) {
    // Without this, rectangles of earlier frames would be returned again with the new ones.
    m->vertices.clear();
    const float bounds[4] = {0, 0, 1280, 720}, size[2] = {1280, 720};
    DrawFrame(m, surface.get(), WholeRegion(1280, 720),
              [&] { overlay.Draw(bounds, bounds, size, surface.get()); });
    std::vector<std::string> out;
    for (const auto& q : m->Quads()) out.push_back(Str(q.dest));
    return out;
  }
};

// Each step takes the previous guide's flag away first, so the expected lists hold one guide
// alone, in drawing order.
TEST(GuidesTest, MaskThirdsAndSafeAreaLieWhereTheyShould) {
  OverlayScene s;
  VideoOverlay o;
  EXPECT_TRUE(s.Draw(o).empty());

  o.AddFlags(VideoOverlay::kMask);
  // The mask starts at 4:3: 720 rows leave 960 columns, so 160 are covered on each side. At 2.35
  // the bars move to top and bottom, (720 - 1280 / 2.35) / 2 = 87.7 high.
  EXPECT_EQ(s.Draw(o), (std::vector<std::string>{"(0.0,0.0,160.0,720.0)", "(1120.0,0.0,1280.0,720.0)"}));
  o.SetMaskAspect(2.35f);
  EXPECT_EQ(s.Draw(o), (std::vector<std::string>{"(0.0,0.0,1280.0,87.7)", "(0.0,632.3,1280.0,720.0)"}));

  // Thirds 0.1665 of the picture each side of the centre, 1 pixel inside;
  // lines 2 pixels wide.
  o.RemoveFlags(VideoOverlay::kMask);
  o.AddFlags(VideoOverlay::kThirdsGrid);
  // 0.1665 of 1280 is 213.1, so the outer edges lie at 640 - 213.1 = 426.9 and 853.1, and the
  // width goes inwards.
  const std::vector<std::string> thirds = {"(426.9,0.0,428.9,720.0)", "(851.1,0.0,853.1,720.0)",
                                           "(0.0,240.1,1280.0,242.1)", "(0.0,477.9,1280.0,479.9)"};
  EXPECT_EQ(s.Draw(o), thirds);
  o.SetThirdsOffset(33.3f);
  // The offset is the percentage between both lines, 33.3 being twice 16.65, so the picture stays
  // the same.
  EXPECT_EQ(s.Draw(o), thirds);

  // The safe area covers 90 %: its sides at 5 % and 95 %, then the cross.
  o.RemoveFlags(VideoOverlay::kThirdsGrid);
  o.AddFlags(VideoOverlay::kSafeArea);
  o.SetSafeAreaSize(90);
  // The cross spans 8 % of each dimension, 102.4 by 57.6, around (640, 360), with its lines just
  // left of and above that point.
  EXPECT_EQ(s.Draw(o), (std::vector<std::string>{"(64.0,36.0,66.0,684.0)", "(1214.0,36.0,1216.0,684.0)",
                                                 "(64.0,36.0,1216.0,38.0)", "(64.0,682.0,1216.0,684.0)",
                                                 "(638.0,331.2,640.0,388.8)", "(588.8,358.0,691.2,360.0)"}));
  // Brackets: four corners and four edge marks of two lines each, four
  // centre ticks and the centre square's four sides.
  o.RemoveFlags(VideoOverlay::kSafeArea);
  o.AddFlags(VideoOverlay::kFrameBrackets);
  const std::vector<std::string> brackets = s.Draw(o);
  // Stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(brackets.size(), 24u);
  // The corner is a quarter into the picture; each arm is 4 % of its dimension long (28.8 and
  // 51.2) and straddles the edge by a pixel either way.
  EXPECT_EQ(brackets[0], "(319.0,180.0,321.0,208.8)");  // top-left corner, down from (320, 180)
  EXPECT_EQ(brackets[1], "(320.0,179.0,371.2,181.0)");  // and to the right
}

}  // namespace

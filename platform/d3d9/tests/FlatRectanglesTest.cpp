// The table fill of flat-coloured rectangles must write the very bytes the
// rasteriser writes for the same triangles, for every output mode, over any
// destination, with edges between pixel centres and rectangles cut by the
// clip; and it must leave a draw of any other kind to the rasteriser.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "d3d9/D3D9Types.h"
#include "d3d9/FlatRectangles.h"
#include "d3d9/ShadePlan.h"
#include "d3d9/ShaderProgram.h"
#include "d3d9/TestHooks.h"

namespace {

using namespace d3d9;
using namespace d3d9::raster;

constexpr std::int32_t kW = 67, kH = 41;

struct Target {
  std::vector<std::uint32_t> pixels;
  explicit Target(std::uint32_t seed) : pixels(static_cast<std::size_t>(kW) * kH) {
    std::mt19937 random(seed);
    for (std::uint32_t& p : pixels) p = random();
  }
};

// Two triangles over (x0, y0)-(x1, y1) in pixel-centre coordinates, split
// along either diagonal.
void AddRect(std::vector<RasterVertex>& v, float x0, float y0, float x1, float y1, std::uint32_t colour,
             bool otherDiagonal = false, float u = 0.25f) {
  RasterVertex c[4];
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int k = 0; k < 4; ++k) {
    c[k].x = xs[k], c[k].y = ys[k], c[k].diffuse = colour;
    c[k].tex[0][0] = u, c[k].tex[0][1] = 0.5f;
  }
  const int a[6] = {0, 1, 2, 1, 3, 2}, b[6] = {0, 1, 3, 0, 3, 2};
  for (int i : otherDiagonal ? b : a) v.push_back(c[i]);
}

struct Program {
  ShadePlan plan;
  Program(std::uint32_t colourOp, std::uint32_t arg1, std::uint32_t arg2, std::uint32_t factor) {
    const StageSetup stage{
        colourOp,      arg1,          arg2, colourOp == D3DTOP_DISABLE ? D3DTOP_DISABLE : D3DTOP_MODULATE,
        D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,    factor};
    static const float constants[kConstantRegisters][4] = {};
    EXPECT_TRUE(BuildPlan(BuildFixedFunction(stage), constants, ActiveKernels(), &plan));
  }
};

DrawCall Call(Target& t, const ShadePlan& plan, const SamplerView* samplers, const OutputMode& mode) {
  DrawCall call;
  call.target = RasterTarget{reinterpret_cast<std::uint8_t*>(t.pixels.data()), kW * 4, kW, kH};
  call.clip[0] = 3, call.clip[1] = 2, call.clip[2] = kW - 5, call.clip[3] = kH;
  call.plan = &plan;
  call.samplers = samplers;
  call.output = mode;
  return call;
}

TEST(FlatRectanglesTest, WritesTheRasterisersBytesInEveryOutputMode) {
  // A small texture the modulating program reads at a fixed coordinate.
  std::vector<std::uint32_t> texels(16 * 16);
  std::mt19937 random(7);
  for (std::uint32_t& t : texels) t = random();
  SamplerView samplers[8];
  samplers[0].texels = reinterpret_cast<const std::uint8_t*>(texels.data());
  samplers[0].pitch = 64, samplers[0].width = 16, samplers[0].height = 16, samplers[0].kind = 1;

  std::vector<RasterVertex> v;
  AddRect(v, -0.5f, -0.5f, 9.5f, 40.5f, 0x90000000);  // a mask bar, cut by the clip
  AddRect(v, 20.3f, 4.5f, 22.7f, 30.1f, 0x7FCFCFCF);  // a line between centres
  AddRect(v, 10.0f, 10.0f, 60.0f, 12.0f, 0x7FCFCFCF, true);
  AddRect(v, 30.5f, 2.5f, 80.5f, 50.5f, 0x40FFFFFF);      // reaching past the target
  AddRect(v, 12.25f, 20.75f, 12.75f, 25.0f, 0xFF336699);  // covers no column
  AddRect(v, 40.0f, 15.0f, 50.0f, 35.0f, 0x00FFFFFF, false, 0.75f);

  const Program programs[] = {{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, 0xFFFFFFFF},
                              {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFFFFFF},
                              {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x80402010}};
  const OutputMode modes[] = {{false, BlendFactor::One, BlendFactor::Zero, true},
                              {true, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, true},
                              {true, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, false},
                              {true, BlendFactor::One, BlendFactor::One, false},
                              {true, BlendFactor::InvSrcAlpha, BlendFactor::SrcAlpha, true}};
  int run = 0;
  for (const Program& p : programs) {
    for (const OutputMode& mode : modes) {
      SCOPED_TRACE("program " + std::to_string(&p - programs) + " mode " + std::to_string(&mode - modes));
      Target expected(static_cast<std::uint32_t>(run)), actual(static_cast<std::uint32_t>(run));
      ++run;
      DrawTriangles(Call(expected, p.plan, samplers, mode), v.data(), v.size() / 3);
      ASSERT_TRUE(DrawFlatRectangles(Call(actual, p.plan, samplers, mode), v.data(), v.size() / 3));
      for (std::size_t i = 0; i < expected.pixels.size(); ++i)
        ASSERT_EQ(actual.pixels[i], expected.pixels[i]) << "pixel " << i % kW << "," << i / kW;
    }
  }
}

// Both ways of filling (the answers worked out with AVX2, the tables
// elsewhere) against the rasteriser, for colours of every kind of alpha,
// over a destination that holds each value 0..255 in every channel.
TEST(FlatRectanglesTest, BothWaysWriteTheRasterisersBytesForEveryValueTheyMeet) {
  constexpr std::int32_t kRampW = 256 + 13, kRampH = 8;
  struct Ramp {
    std::vector<std::uint32_t> pixels;
    Ramp() : pixels(static_cast<std::size_t>(kRampW) * kRampH) {
      // Row y shifts the channels apart, so no two channels of a pixel agree.
      for (std::int32_t y = 0; y < kRampH; ++y)
        for (std::int32_t x = 0; x < kRampW; ++x) {
          std::uint32_t p = 0;
          for (std::uint32_t k = 0; k < 4; ++k)
            p |= ((static_cast<std::uint32_t>(x) + k * 67u * static_cast<std::uint32_t>(y + 1)) & 0xFF)
                 << (8 * k);
          pixels[static_cast<std::size_t>(y) * kRampW + x] = p;
        }
    }
  };
  auto call = [](Ramp& r, const ShadePlan& plan, const OutputMode& mode) {
    DrawCall c;
    c.target = RasterTarget{reinterpret_cast<std::uint8_t*>(r.pixels.data()), kRampW * 4, kRampW, kRampH};
    c.clip[2] = kRampW, c.clip[3] = kRampH;
    c.plan = &plan;
    c.output = mode;
    return c;
  };
  const Program p{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, 0xFFFFFFFF};
  const OutputMode modes[] = {{true, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, true},
                              {true, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, false},
                              {true, BlendFactor::One, BlendFactor::One, false},
                              {true, BlendFactor::InvSrcAlpha, BlendFactor::SrcAlpha, false},
                              {true, BlendFactor::Zero, BlendFactor::SrcAlpha, false}};
  const std::uint32_t colours[] = {0x90000000, 0x7FCFCFCF, 0x40FFFFFF, 0x01FF8001, 0x80808080,
                                   0xC0123456, 0xFEFDFCFB, 0xFF000000, 0x33E0A070};
  for (const bool tablesOnly : {true, false}) {
    d3d9::testing::GetHooks().flatTablesOnly = tablesOnly;
    for (const OutputMode& mode : modes) {
      for (const std::uint32_t colour : colours) {
        SCOPED_TRACE(std::string(tablesOnly ? "tables" : "worked out") + " mode " +
                     std::to_string(&mode - modes) + " colour " + std::to_string(colour));
        std::vector<RasterVertex> v;
        AddRect(v, -0.5f, -0.5f, kRampW - 0.5f, kRampH - 0.5f, colour);
        AddRect(v, 2.5f, 1.5f, 9.5f, 6.5f, colour ^ 0x00FF00FF, true);  // a second colour, few pixels
        Ramp expected, actual;
        DrawTriangles(call(expected, p.plan, mode), v.data(), v.size() / 3);
        ASSERT_TRUE(DrawFlatRectangles(call(actual, p.plan, mode), v.data(), v.size() / 3));
        for (std::size_t i = 0; i < expected.pixels.size(); ++i)
          ASSERT_EQ(actual.pixels[i], expected.pixels[i]) << "pixel " << i % kRampW << "," << i / kRampW;
      }
    }
  }
  d3d9::testing::ResetHooks();
}

TEST(FlatRectanglesTest, LeavesOtherDrawsToTheRasteriser) {
  const Program p{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, 0xFFFFFFFF};
  const OutputMode mode{true, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, true};
  std::vector<RasterVertex> flat;
  AddRect(flat, 1, 1, 20, 20, 0x80FF0000);
  struct Case {
    const char* name;
    std::vector<RasterVertex> vertices;
  };
  std::vector<Case> cases;
  {
    auto v = flat;
    v[4].diffuse = 0x80FF0001;  // a gradient
    cases.push_back({"colour changes", v});
  }
  {
    auto v = flat;
    v[1].tex[0][0] = 0.5f;  // texture coordinates change
    cases.push_back({"coordinates change", v});
  }
  {
    auto v = flat;
    v[4].x = 10;  // not a rectangle
    cases.push_back({"not a rectangle", v});
  }
  {
    auto v = flat;
    v.resize(3);  // one triangle
    cases.push_back({"odd triangle", v});
  }
  {
    auto v = flat;
    AddRect(v, 5, 5, 9, 9, 0x80FF0000);
    v[6].x = 1e7f;  // beyond the snapped range
    cases.push_back({"far away", v});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target t(1);
    const std::vector<std::uint32_t> before = t.pixels;
    EXPECT_FALSE(
        DrawFlatRectangles(Call(t, p.plan, nullptr, mode), c.vertices.data(), c.vertices.size() / 3));
    EXPECT_EQ(t.pixels, before);
  }
  // With depth or culling the rasteriser draws triangles one by one.
  Target t(1);
  DrawCall call = Call(t, p.plan, nullptr, mode);
  call.cull = 1;
  EXPECT_FALSE(DrawFlatRectangles(call, flat.data(), 2));
}

}  // namespace

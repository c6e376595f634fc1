// The device's pictures against a numpy rasteriser (reference_raster.py) that
// shares no code with it: small fixtures for the fill rule, bilinear clamped
// sampling, the texture-stage operations, blending and every form of every
// pixel-program instruction the device runs. Any difference of any byte fails.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "d3d9/Lanes.h"
#include "d3d9/tests/D3D9TestSupport.h"

namespace {

using namespace d3d9test;
using A = Assembler;

// Field order and sizes must match kFvf, because the vertex buffer and the JSON both take this
// struct as raw memory: four floats, one colour and two floats make 28 bytes, or seven 32-bit
// words.
struct Vertex {
  float x, y, z, rhw;
  std::uint32_t diffuse;
  float u, v;
};
// XYZRHW positions are already in pixels, so no transform runs; TEX1 without a size flag means one
// pair of floats, which are u and v.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Width 0 means no texture: Draw then creates and binds none, and the JSON has no texture entry.
// The bytes are packed tightly, row after row, with no padding.
struct Texture {
  UINT width = 0, height = 0;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  std::vector<std::uint8_t> bytes;
};

// The name becomes part of a file name, a shell argument and a JSON string, none of them quoted or
// escaped, and it is looked up in the report. It therefore has to be unique within a batch and
// free of spaces and quotes.
struct Scenario {
  std::string name;
  UINT width = 24, height = 16;
  DWORD clear = 0xFF204060;
  std::vector<Vertex> vertices;
  bool blend = false;
  DWORD srcBlend = D3DBLEND_SRCALPHA, dstBlend = D3DBLEND_INVSRCALPHA;
  // With these defaults the stage passes the diffuse colour and alpha through, so a scenario
  // without a texture needs no further setup.
  DWORD colorOp = D3DTOP_SELECTARG2, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_DIFFUSE;
  DWORD alphaOp = D3DTOP_SELECTARG2, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_DIFFUSE;
  DWORD textureFactor = 0xFFFFFFFF;
  Texture texture;
  // Empty tokens leave the fixed-function stage in charge. Constants count in fours from register
  // c0; a group short of four floats would be dropped by the division in Draw.
  std::vector<std::uint32_t> tokens;
  std::vector<float> constants;
};

// Two triangles of an axis-aligned rectangle, in the order the drawing
// surface emits them, with the usual half-pixel shift.
void Quad(Scenario& s, float x0, float y0, float x1, float y1, std::uint32_t colour, float u0 = 0,
          float v0 = 0, float u1 = 1, float v1 = 1) {
  // Pixel centres lie at whole coordinates, so the shift makes a rectangle cover whole pixels: x
  // from 2 to 22 becomes 1.5 to 21.5 and takes columns 2 to 21, with no centre on an edge.
  const Vertex a{x0 - 0.5f, y0 - 0.5f, 0, 1, colour, u0, v0}, b{x1 - 0.5f, y0 - 0.5f, 0, 1, colour, u1, v0};
  const Vertex c{x0 - 0.5f, y1 - 0.5f, 0, 1, colour, u0, v1}, d{x1 - 0.5f, y1 - 0.5f, 0, 1, colour, u1, v1};
  // Both triangles wind the same way and repeat b and c bit for bit, so the diagonal is the same
  // line for each.
  s.vertices.insert(s.vertices.end(), {a, b, c, b, d, c});
}

// Unlike Quad, this applies no half-pixel shift: whole coordinates fall exactly on pixel centres.
// Texture coordinates come from the position over the default 24 by 16 target, so a vertex outside
// it also gets u or v outside 0 to 1.
void Triangle(Scenario& s, float x0, float y0, float x1, float y1, float x2, float y2, std::uint32_t c0,
              std::uint32_t c1, std::uint32_t c2) {
  s.vertices.push_back({x0, y0, 0, 1, c0, x0 / 24, y0 / 16});
  s.vertices.push_back({x1, y1, 0, 1, c1, x1 / 24, y1 / 16});
  s.vertices.push_back({x2, y2, 0, 1, c2, x2 / 24, y2 / 16});
}

// The bytes are repeatable noise, not a checkerboard, so a wrongly chosen texel is likely to show.
// The same seed and size give the same bytes.
Texture Checker(UINT w, UINT h, D3DFORMAT format, std::uint32_t seed) {
  Texture t{w, h, format, {}};
  const UINT bpp = format == D3DFMT_A8 ? 1 : 4;
  std::uint32_t x = seed;
  for (UINT i = 0; i < w * h * bpp; ++i) {
    // Unsigned overflow wraps modulo 2^32, as this generator needs. The top byte is kept because
    // the low bits of such a sequence repeat after very few steps.
    x = x * 1664525u + 1013904223u;
    t.bytes.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  return t;
}

// Holds one Direct3D object for the whole batch, while each Draw makes and releases its own
// device, so no render state carries over from one scenario to the next.
class Renderer {
 public:
  Renderer() : d3d_(Direct3DCreate9(31)) {}
  ~Renderer() { d3d_->Release(); }

  // Draws the scenario and writes its file for the reference; returns the path.
  std::string Draw(const Scenario& s) {
    IDirect3DDevice9* dev = MakeDevice(d3d_, s.width, s.height);
    EXPECT_NE(dev, nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, s.clear, 1.0f, 0);
    dev->BeginScene();
    // The scenarios mix both windings, so culling would remove triangles that the reference is
    // told to draw; the JSON says the same with cull 0.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend);
    dev->SetRenderState(D3DRS_SRCBLEND, s.srcBlend);
    dev->SetRenderState(D3DRS_DESTBLEND, s.dstBlend);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, s.textureFactor);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, s.colorOp);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, s.colorArg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, s.colorArg2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, s.alphaOp);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, s.alphaArg1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, s.alphaArg2);
    IDirect3DTexture9* tex = nullptr;
    if (s.texture.width) {
      EXPECT_EQ(dev->CreateTexture(s.texture.width, s.texture.height, 1, 0, s.texture.format, D3DPOOL_MANAGED,
                                   &tex, nullptr),
                D3D_OK);
      D3DLOCKED_RECT lr;
      tex->LockRect(0, &lr, nullptr, 0);
      // Rows are copied one at a time because the locked pitch may be larger than the packed row.
      const UINT row = s.texture.width * (s.texture.format == D3DFMT_A8 ? 1 : 4);
      for (UINT y = 0; y < s.texture.height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, s.texture.bytes.data() + y * row,
                    row);
      tex->UnlockRect(0);
      dev->SetTexture(0, tex);
    }
    IDirect3DPixelShader9* ps = nullptr;
    if (!s.tokens.empty()) {
      EXPECT_EQ(dev->CreatePixelShader(s.tokens.data(), &ps), D3D_OK) << s.name;
      dev->SetPixelShader(ps);
      if (!s.constants.empty())
        dev->SetPixelShaderConstantF(0, s.constants.data(), static_cast<UINT>(s.constants.size() / 4));
    }
    // Locking with offset and size 0 maps the whole buffer, and the discard flag requires the
    // dynamic usage given here.
    IDirect3DVertexBuffer9* vb = nullptr;
    const UINT bytes = static_cast<UINT>(s.vertices.size() * sizeof(Vertex));
    dev->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC, kFvf, D3DPOOL_DEFAULT, &vb, nullptr);
    void* p;
    vb->Lock(0, 0, &p, D3DLOCK_DISCARD);
    std::memcpy(p, s.vertices.data(), bytes);
    vb->Unlock();
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->SetFVF(kFvf);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(s.vertices.size() / 3)), D3D_OK);
    dev->EndScene();
    // The pixels have to be read before the device is released below; they become the output array
    // that the reference compares with its own.
    const std::vector<std::uint8_t> out = ReadBackBuffer(dev);
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    if (tex) tex->Release();
    if (ps) ps->Release();
    dev->Release();

    // The JSON repeats each state set above as its numeric value. A state added to the device
    // calls has to be added here too, or the reference would draw a different scene.
    std::ostringstream j;
    j << "{\"name\":\"" << s.name << "\",\"width\":" << s.width << ",\"height\":" << s.height
      << ",\"clear\":" << s.clear << ",\"fvf\":" << kFvf << ",\"stride\":" << sizeof(Vertex)
      << ",\"cull\":0,\"blend\":" << (s.blend ? 1 : 0) << ",\"srcBlend\":" << s.srcBlend
      << ",\"dstBlend\":" << s.dstBlend << ",\"stage\":{\"colorOp\":" << s.colorOp
      << ",\"colorArg1\":" << s.colorArg1 << ",\"colorArg2\":" << s.colorArg2 << ",\"alphaOp\":" << s.alphaOp
      << ",\"alphaArg1\":" << s.alphaArg1 << ",\"alphaArg2\":" << s.alphaArg2
      << ",\"texcoordIndex\":0,\"textureFactor\":" << s.textureFactor << "}";
    j << ",\"words\":[";
    // Vertices go out as raw 32-bit words, so the reference gets the exact float bits with no
    // rounding through decimal text.
    const auto* words = reinterpret_cast<const std::uint32_t*>(s.vertices.data());
    for (std::size_t i = 0; i < s.vertices.size() * sizeof(Vertex) / 4; ++i) j << (i ? "," : "") << words[i];
    j << "]";
    if (s.texture.width) {
      j << ",\"texture\":{\"width\":" << s.texture.width << ",\"height\":" << s.texture.height
        << ",\"format\":" << s.texture.format << ",\"bytes\":[";
      // The conversion to int matters: a stream prints a uint8_t as a character, not as a number.
      for (std::size_t i = 0; i < s.texture.bytes.size(); ++i) j << (i ? "," : "") << int{s.texture.bytes[i]};
      j << "]}";
    }
    if (!s.tokens.empty()) {
      j << ",\"tokens\":[";
      for (std::size_t i = 0; i < s.tokens.size(); ++i) j << (i ? "," : "") << s.tokens[i];
      j << "]";
    }
    // Nine significant digits are enough to bring any 32-bit float back exactly. The numbers
    // written before this point are integers, so the setting affects just the constants.
    j.precision(9);
    j << ",\"constants\":[";
    for (std::size_t i = 0; i < s.constants.size(); ++i) j << (i ? "," : "") << s.constants[i];
    j << "],\"output\":[";
    for (std::size_t i = 0; i < out.size(); ++i) j << (i ? "," : "") << int{out[i]};
    j << "]}";
    const std::string path = TempPath("raster_" + s.name + ".json");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path reaches the script.
    std::ofstream(path) << j.str();
    return path;
  }

 private:
  IDirect3D9* d3d_;
};

// Draws every scenario and asks the reference about all of them at once.
void ExpectReferenceAgrees(const std::vector<Scenario>& scenarios) {
  // Declared before the renderer, so it is destroyed after it and outlives the Direct3D object and
  // the devices.
  MonitorFixture monitors;
  Renderer renderer;
  std::string command = "/usr/bin/python3 " + SourcePath("platform/d3d9/tests/reference_raster.py");
  // Drawing happens while the command line is built: each call renders, writes its file and adds
  // its path as an argument.
  for (const Scenario& s : scenarios) command += " " + renderer.Draw(s);
  int status = 0;
  // Error output is merged into the report, so a Python traceback appears in the failure message.
  const std::string report = Run(command + " 2>&1", &status);
  // The newline is part of the search, otherwise "OK fan" would also be found in "OK fan_blend"
  // and hide a failure. The exit status is checked as well, in case the script fails after
  // printing its lines.
  for (const Scenario& s : scenarios)
    EXPECT_NE(report.find("OK " + s.name + "\n"), std::string::npos) << s.name << "\n" << report;
  EXPECT_EQ(status, 0) << report;
}

// Packs into the A8R8G8B8 order although alpha is the last argument: Rgba(255, 128, 0, 40) gives
// 0x28FF8000. Nothing is masked, so each value must be 0 to 255 or it would spill into its
// neighbour.
std::uint32_t Rgba(int r, int g, int b, int a) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
         static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

TEST(ReferenceRasterTest, FillRuleOwnsEverySharedPixelOnce) {
  std::vector<Scenario> all;
  // A fan around a point, alternating windings; half-transparent, so a pixel
  // drawn by two triangles would show it.
  for (bool blend : {false, true}) {
    // The opaque run shows gaps between triangles, as the clear colour would come through; the
    // blended run also shows pixels drawn twice.
    Scenario s;
    s.name = blend ? "fan_blend" : "fan";
    s.blend = blend;
    const float cx = 11.5f, cy = 7.25f;
    for (int k = 0; k < 9; ++k) {
      // The end angle of one triangle is computed by the same expression as the start angle of the
      // next, so neighbours share identical vertices. At k = 8 the end angle is a full turn, which
      // closes the fan.
      const double a0 = k * 2 * M_PI / 9, a1 = (k + 1) * 2 * M_PI / 9;
      const float x0 = cx + 9 * static_cast<float>(std::cos(a0)),
                  y0 = cy + 6.5f * static_cast<float>(std::sin(a0));
      const float x1 = cx + 9 * static_cast<float>(std::cos(a1)),
                  y1 = cy + 6.5f * static_cast<float>(std::sin(a1));
      const std::uint32_t c = Rgba(40 + 20 * k, 200 - 15 * k, 30 * (k % 3), 128);
      // Swapping the two outer vertices on odd k reverses the winding, so each shared edge is met
      // from triangles of opposite orientation and ownership must not depend on vertex order.
      if (k % 2)
        Triangle(s, cx, cy, x0, y0, x1, y1, c, c, c);
      else
        Triangle(s, cx, cy, x1, y1, x0, y0, c, c, c);
    }
    all.push_back(s);
  }
  // Edges through pixel centres, horizontal and vertical, with a shared
  // diagonal; different colours keep the two halves from merging.
  {
    Scenario s;
    s.name = "centres";
    s.blend = true;
    const std::uint32_t a = Rgba(250, 10, 10, 140), b = Rgba(10, 250, 10, 140);
    // The shared diagonal is x + y = 14, which runs through centres such as (7, 7). Each of those
    // belongs to exactly one triangle: a gap shows the clear colour, a double draw blends twice at
    // alpha 140.
    Triangle(s, 2, 2, 12, 2, 2, 12, a, a, a);
    Triangle(s, 12, 2, 12, 12, 2, 12, b, b, b);
    // The same test along the other diagonal, from (14, 1) to (22, 9). On that edge this triangle
    // is plain a while the next one runs from b to a, so the colour tells which of them owned a
    // pixel, except at the end (22, 9).
    Triangle(s, 14, 1, 22, 1, 22, 9, a, b, a);
    Triangle(s, 14, 1, 22, 9, 14, 9, b, a, b);
    all.push_back(s);
  }
  // Slivers narrower than a pixel and vertices a 1/256 pixel either side of
  // a centre.
  {
    Scenario s;
    s.name = "slivers";
    const std::uint32_t w = Rgba(255, 255, 255, 255);
    // Covers no centre at all: at y = 1 its left edge is already near x = 1.007, and at the bottom
    // it spans just 1.2 to 1.6. It must leave the picture untouched.
    Triangle(s, 1.0f, 0.5f, 1.6f, 15.5f, 1.2f, 15.5f, w, w, w);
    // The last vertex lies 1/512 below the top edge, half a step on a 1/256 grid, so the rounding
    // of that tie decides whether the triangle has any area there.
    Triangle(s, 3.0f - 1.0f / 256, 2.0f, 9.0f + 1.0f / 256, 2.0f, 6.0f, 2.0f + 1.0f / 512, w, w, w);
    // The upper edge crosses row 4 at x = 7: centres 4 to 6 lie just inside, 7 exactly on the edge
    // and 8 onwards outside. The left edge runs through the centres of column 4.
    Triangle(s, 4.0f, 4.0f - 1.0f / 256, 10.0f, 4.0f + 1.0f / 256, 4.0f, 9.0f, w, Rgba(0, 0, 255, 255), w);
    Triangle(s, 12.499f, 3.5f, 20.501f, 3.501f, 16.0f, 12.4999f, w, w, Rgba(255, 0, 0, 255));
    all.push_back(s);
  }
  // Colours interpolated across a triangle that leaves the target.
  {
    Scenario s;
    s.name = "gouraud";
    // Two vertices lie beyond the sides and one below the bottom, so the colours at the first
    // visible pixels must be worked out from a start outside the target.
    Triangle(s, -6.3f, 1.2f, 30.7f, 4.9f, 9.1f, 21.6f, Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255),
             Rgba(0, 0, 255, 255));
    all.push_back(s);
  }
  ExpectReferenceAgrees(all);
}

TEST(ReferenceRasterTest, BilinearClampedSampling) {
  std::vector<Scenario> all;
  const struct {
    const char* name;
    D3DFORMAT format;
    float u0, v0, u1, v1;
  } cases[] = {
      {"sample_a8r8g8b8", D3DFMT_A8R8G8B8, 0.0f, 0.0f, 1.0f, 1.0f},
      {"sample_clamped", D3DFMT_A8R8G8B8, -0.35f, -0.2f, 1.45f, 1.3f},
      {"sample_x8r8g8b8", D3DFMT_X8R8G8B8, 0.1f, 0.9f, 0.8f, 0.05f},
      {"sample_a8", D3DFMT_A8, -0.1f, 0.0f, 1.2f, 1.0f},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.name = c.name;
    s.texture = Checker(3, 2, c.format, 7);
    s.colorOp = D3DTOP_SELECTARG1;
    s.alphaOp = D3DTOP_SELECTARG1;
    // Blending carries the sampled alpha into the colour bytes. That matters for the formats
    // lacking channels: X8R8G8B8 samples as opaque, and A8 samples as black with its alpha, so it
    // darkens the background.
    s.blend = true;
    Quad(s, 1, 1, 21, 14, 0xFFFFFFFF, c.u0, c.v0, c.u1, c.v1);
    all.push_back(s);
  }
  // At its own size a picture samples texel centres (weights 256 and 0).
  {
    Scenario s;
    s.name = "sample_centred";
    s.texture = Checker(20, 12, D3DFMT_A8R8G8B8, 5);
    s.colorOp = D3DTOP_SELECTARG1;
    s.alphaOp = D3DTOP_SELECTARG1;
    // Twenty by twelve pixels for twenty by twelve texels: the first column has its centre 0.5
    // pixel inside the left edge, so u is 0.5 / 20, the middle of texel 0.
    Quad(s, 2, 2, 22, 14, 0xFFFFFFFF);
    all.push_back(s);
  }
  // Minified through single triangles (no merging): every texel rule off the
  // axes.
  Scenario s;
  s.name = "sample_triangles";
  s.texture = Checker(37, 23, D3DFMT_A8R8G8B8, 11);
  s.colorOp = D3DTOP_SELECTARG1;
  Triangle(s, 0.3f, 0.2f, 23.7f, 3.1f, 5.2f, 15.8f, 0, 0, 0);
  // Replacing these two coordinates makes u run past 1 and v fall below 0, so clamping is met at
  // the right and top of the texture, with both coordinates changing along a row.
  s.vertices[1].u = 1.7f;
  s.vertices[2].v = -0.4f;
  all.push_back(s);
  ExpectReferenceAgrees(all);
}

// A picture drawn at its own size takes its texels as they lie; anything a
// little off that must still filter, and texels past an edge are clamped. On
// both processor levels, whose vector widths split the rows differently.
TEST(ReferenceRasterTest, OwnSizeTexelsAndOffsetsFromThem) {
  // Shifts in u for a 40-texel row: half a texel, then a quarter and three quarters of one 1/256
  // weight step. Rounded to the nearest step, the quarter becomes 0 and leaves the texels as they
  // are, while the three quarters becomes 1 and must filter.
  const float half = 0.5f / 40, tiny = 0.25f / 256 / 40, small = 0.75f / 256 / 40;
  const struct {
    const char* name;
    D3DFORMAT format;
    // The past-the-edge cases keep one texel per pixel: u from 0 to 1.2 over 48 pixels is 48
    // texels, of which the last 8 are clamped; -0.1 to 1.1 clamps 4 on each side.
    float x0, x1, u0, v0, u1, v1;
    // A shear of 0.0015625 over 6 texel rows is 2.4/256 of a texel at the right edge. The weight
    // rounds to 1/256 once it passes half a step, about 8 pixels into the 40. The stretched case
    // drifts by the same amount in u.
    float shear = 0;  // added to v on the right
  } cases[] = {
      {"own_size", D3DFMT_A8R8G8B8, 3, 43, 0, 0, 1, 1},
      {"own_size_x8", D3DFMT_X8R8G8B8, 5, 45, 0, 0, 1, 1},
      {"own_size_past_right", D3DFMT_A8R8G8B8, 0, 48, 0, 0, 1.2f, 1},
      {"own_size_past_left", D3DFMT_A8R8G8B8, 0, 48, -0.1f, 0, 1.1f, 1},
      {"half_texel_u", D3DFMT_A8R8G8B8, 3, 43, half, 0, 1 + half, 1},
      {"half_texel_v", D3DFMT_A8R8G8B8, 3, 43, 0, 0.5f / 6, 1, 1 + 0.5f / 6},
      {"quarter_weight_rounds_away", D3DFMT_A8R8G8B8, 3, 43, tiny, 0, 1 + tiny, 1},
      {"three_quarter_weight_filters", D3DFMT_A8R8G8B8, 3, 43, small, 0, 1 + small, 1},
      {"mirrored", D3DFMT_A8R8G8B8, 3, 43, 1, 0, 0, 1},
      // Weights that reach 1/256 only some texels into the row.
      {"stretched_by_a_hair", D3DFMT_A8R8G8B8, 3, 43, 0, 0, 1 + 0.06f / 256, 1},
      {"sheared_by_a_hair", D3DFMT_A8R8G8B8, 3, 43, 0, 0, 1, 1, 0.0015625f},
  };
  const raster::KernelTable* levels[] = {&raster::Sse2Kernels(), &raster::Avx2Kernels()};
  for (const raster::KernelTable* level : levels) {
    // The AVX2 kernels would stop on an illegal instruction on a processor without them, so that
    // level is skipped there.
    if (level == &raster::Avx2Kernels() && !__builtin_cpu_supports("avx2")) continue;
    raster::ForceKernels(level);
    std::vector<Scenario> all;
    for (const auto& c : cases) {
      Scenario s;
      // The level's name keeps the files of the two runs apart and shows in a failure which
      // kernels drew the picture.
      s.name = std::string(c.name) + "_" + level->name;
      s.width = 48;
      s.height = 8;
      s.texture = Checker(40, 6, c.format, 13);
      s.colorOp = D3DTOP_SELECTARG1;
      s.alphaOp = D3DTOP_SELECTARG1;
      s.blend = true;
      Quad(s, c.x0, 1, c.x1, 7, 0xFFFFFFFF, c.u0, c.v0, c.u1, c.v1);
      // Comparing floats for equality works because Quad copies u1 unchanged into the right-hand
      // vertices. Both triangles get the same shift there, so they still agree along the diagonal.
      for (Vertex& v : s.vertices)
        if (v.u == c.u1) v.v += c.shear;
      all.push_back(s);
    }
    ExpectReferenceAgrees(all);
  }
  // The forced level outlasts the loop, so it is lifted here for the tests that run afterwards in
  // the same process.
  raster::ForceKernels(nullptr);
}

TEST(ReferenceRasterTest, StageOperationsAndBlending) {
  std::vector<Scenario> all;
  const DWORD colourOps[] = {D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE,
                             D3DTOP_BLENDTEXTUREALPHA};
  const DWORD alphaOps[] = {D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_DISABLE};
  int n = 0;
  // Fifteen pairs of operations, each with its own texture seed. With the colour operation
  // disabled the whole stage is off, so the three alpha operations must all give the plain diffuse
  // colour.
  for (DWORD co : colourOps) {
    for (DWORD ao : alphaOps) {
      Scenario s;
      s.name = "stage_" + std::to_string(co) + "_" + std::to_string(ao);
      s.texture = Checker(4, 4, D3DFMT_A8R8G8B8, 3 + n++);
      s.colorOp = co;
      s.alphaOp = ao;
      s.blend = true;
      // Gouraud colours and alphas across two unmerged triangles.
      Triangle(s, 0, 0, 24, 0, 0, 16, Rgba(255, 128, 0, 255), Rgba(30, 60, 90, 40), Rgba(0, 200, 255, 180));
      // At (24, 0) this triangle has other colours than the first one, so the two cannot be
      // treated as one rectangle with a single gradient.
      Triangle(s, 24, 0, 24, 16, 0, 16, Rgba(90, 60, 30, 10), Rgba(255, 255, 255, 255),
               Rgba(0, 200, 255, 180));
      all.push_back(s);
    }
  }
  {
    Scenario s;
    s.name = "stage_tfactor";
    s.colorOp = D3DTOP_MODULATE;
    s.colorArg1 = D3DTA_TFACTOR;
    s.alphaOp = D3DTOP_SELECTARG1;
    s.alphaArg1 = D3DTA_TFACTOR;
    // Alpha 128, red 255, green 128, blue 64. Multiplied by the diffuse (200, 100, 50) this gives
    // about (200, 50, 12.5), blended at alpha 128; no texture is bound.
    s.textureFactor = 0x80FF8040;
    s.blend = true;
    Quad(s, 2, 2, 22, 14, Rgba(200, 100, 50, 255));
    all.push_back(s);
  }
  // Blend factors other than the usual pair.
  const DWORD factors[][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                              {D3DBLEND_ONE, D3DBLEND_ONE},
                              {D3DBLEND_ZERO, D3DBLEND_SRCALPHA},
                              {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA}};
  for (const auto& f : factors) {
    Scenario s;
    s.name = "blend_" + std::to_string(f[0]) + "_" + std::to_string(f[1]);
    s.blend = true;
    s.srcBlend = f[0];
    s.dstBlend = f[1];
    // Alpha runs from 0 through 100 to 255, so the factors that use it take their whole range.
    // With ONE and ONE the sum must saturate: blue 255 over the cleared 96 stays at 255.
    Triangle(s, 0, 0, 24, 0, 0, 16, Rgba(255, 128, 0, 0), Rgba(30, 60, 90, 100), Rgba(0, 200, 255, 255));
    all.push_back(s);
  }
  ExpectReferenceAgrees(all);
}

// Each program reads a texture, the colour and both texture coordinates and
// puts different instructions into the four channels, with swizzles, masks,
// negation, local and device constants.
TEST(ReferenceRasterTest, EveryInstructionForm) {
  std::vector<Scenario> all;
  // Programs that keep these triangles get colours and coordinates varying over the whole target,
  // with vertices just outside it.
  auto base = [&](const std::string& name) {
    Scenario s;
    s.name = name;
    s.texture = Checker(5, 3, D3DFMT_A8R8G8B8, 21);
    Triangle(s, -1, -1, 25, 0, 0, 17, Rgba(255, 20, 130, 200), Rgba(10, 240, 60, 30),
             Rgba(120, 90, 250, 255));
    Triangle(s, 25, 0, 24, 17, 0, 17, Rgba(5, 5, 5, 5), Rgba(250, 250, 250, 250), Rgba(120, 90, 250, 255));
    // Three registers: c0 is the first four values, c1 the next four and c2 the last. The programs
    // below choose their operands from these, so changing a value can change which branch of a
    // compare is taken.
    s.constants = {0.25f, -0.5f, 2.0f, 0.75f, 1.5f, 0.125f, -3.0f, 0.5f, 7.3f, 3.1f, -0.6f, 0.05f};
    return s;
  };
  {
    Scenario s = base("ops_mov_add_mul");
    // The write masks 1, 2, 4 and 8 stand for x, y, z and w, so the last four instructions each
    // fill one output channel. Two negations cancel on the way to alpha: r1.w is minus red, times
    // -0.5 gives half of red, then multiplied by the texture's alpha.
    s.tokens = A().DclTexcoord(0)
                   .DclDiffuse()
                   .DclSampler(0)
                   .Texld(A::R(0), A::t(0), 0)
                   .Op(D3DSIO_MOV, {A::R(1), A::v(0, "-wzyx")})
                   .Op(D3DSIO_ADD, {A::R(2, 0x3), A::r(0, "yx"), A::c(0)})
                   .Op(D3DSIO_MUL, {A::R(3), A::r(1), A::c(1, "-zzyw")})
                   .Op(D3DSIO_ADD, {A::Out(0x1), A::r(2), A::r(1, "-x")})
                   .Op(D3DSIO_MOV, {A::Out(0x2), A::r(2, "y")})
                   .Op(D3DSIO_ADD, {A::Out(0x4), A::r(3, "z"), A::c(0, "w")})
                   .Op(D3DSIO_MUL, {A::Out(0x8), A::r(3), A::r(0)})
                   .End();
    all.push_back(s);
  }
  {
    Scenario s = base("ops_mad_frc_cmp");
    // Two compares have a fixed result. r6 is green minus green, so it tests exactly 0, which
    // counts as not negative and must yield c0.w, 0.75. c2.z is -0.6, so r4 always takes r1, the
    // fraction of 5.3 u + 0.5.
    s.tokens = A().Def(5, 5.3f, -2.0f, 0.5f, 1.0f)
                   .DclTexcoord(0)
                   .DclDiffuse()
                   .DclSampler(0)
                   .Texld(A::R(0, 0xB), A::t(0, "yxzw"), 0)
                   .Op(D3DSIO_MAD, {A::R(1), A::t(0, "x"), A::c(5, "x"), A::c(0, "-y")})
                   .Op(D3DSIO_FRC, {A::R(1), A::r(1)})
                   .Op(D3DSIO_MAD, {A::R(2), A::v(0), A::r(0, "-wwzx"), A::c(2, "z")})
                   .Op(D3DSIO_CMP, {A::R(3), A::r(2, "-x"), A::r(0), A::v(0, "zyxw")})
                   .Op(D3DSIO_CMP, {A::R(4), A::c(2, "z"), A::r(3), A::r(1)})
                   .Op(D3DSIO_ADD, {A::R(6), A::v(0, "y"), A::v(0, "-y")})
                   .Op(D3DSIO_MOV, {A::Out(0x1), A::r(4)})
                   .Op(D3DSIO_CMP, {A::Out(0x4), A::r(6, "x"), A::c(0, "w"), A::c(1, "y")})
                   .Op(D3DSIO_MAD, {A::Out(0xA), A::r(1, "xxyy"), A::r(2), A::c(5, "z")})
                   .End();
    all.push_back(s);
  }
  {
    Scenario s = base("ops_max_rcp");
    // The first reciprocal never meets zero: its input is 7.3 times blue plus 2. Multiplied by 7.3
    // it gives 3.65 at blue 0, which must clamp to 1, and about 0.785 at full blue. The second is
    // a constant, -1 / 1.5.
    s.tokens = A().DclTexcoord(0)
                   .DclDiffuse()
                   .Op(D3DSIO_MAX, {A::R(0), A::v(0), A::t(0, "xyxy")})
                   .Op(D3DSIO_MAD, {A::R(1), A::v(0, "z"), A::c(2, "x"), A::c(0, "z")})
                   .Op(D3DSIO_RCP, {A::R(2, 0x1), A::r(1, "x")})
                   .Op(D3DSIO_RCP, {A::R(2, 0x6), A::c(1, "-x")})
                   .Op(D3DSIO_MAX, {A::R(3), A::r(2, "-y"), A::r(0, "-x")})
                   .Op(D3DSIO_MUL, {A::Out(0x1), A::r(2, "x"), A::c(2, "x")})
                   .Op(D3DSIO_ADD, {A::Out(0x2), A::r(3, "x"), A::c(0, "x")})
                   .Op(D3DSIO_MOV, {A::Out(0xC), A::r(0)})
                   .End();
    all.push_back(s);
  }
  {
    // The monitor's picture program: conversion through a colour matrix with
    // zebra stripes (as the video windows build it), over YA14-like texels.
    Scenario s = base("ops_video_program");
    // With the constants below, the stripe test is always negative, as a fraction below 1 has
    // 2.018 taken off, so r7 is the texel with x scaled by 2.5. Texels with x of 0.42 or more skip
    // that: 0.5 stays 0.5, while 0.3 becomes 0.75 before the offsets and the matrix.
    s.tokens = A().Def(11, 0, 0, 0, 1)
                   .Def(12, 0.0625f, 0.5f, 0.5f, 1)
                   .Def(13, 2.5f, 0.5f, 0, 0)
                   .DclTexcoord(0)
                   .DclSampler(0)
                   .Texld(A::R(0), A::t(0), 0)
                   .Op(D3DSIO_MUL, {A::R(3, 1), A::t(0, "x"), A::c(1, "y")})
                   .Op(D3DSIO_MUL, {A::R(3, 2), A::t(0, "y"), A::c(1, "y")})
                   .Op(D3DSIO_ADD, {A::R(3, 1), A::r(3, "x"), A::r(3, "y")})
                   .Op(D3DSIO_ADD, {A::R(3, 1), A::r(3, "x"), A::c(1, "x")})
                   .Op(D3DSIO_FRC, {A::R(3, 1), A::r(3, "x")})
                   .Op(D3DSIO_ADD, {A::R(3, 1), A::r(3, "x"), A::c(1, "-z")})
                   .Op(D3DSIO_MOV, {A::R(9), A::r(0)})
                   .Op(D3DSIO_MUL, {A::R(9, 1), A::r(9, "x"), A::c(13, "x")})
                   .Op(D3DSIO_CMP, {A::R(7), A::r(3, "x"), A::r(0), A::r(9)})
                   .Op(D3DSIO_ADD, {A::R(1), A::c(2, "x"), A::r(0, "-x")})
                   .Op(D3DSIO_MUL, {A::R(1), A::r(1), A::c(2, "w")})
                   .Op(D3DSIO_CMP, {A::R(8), A::c(2, "w"), A::r(0), A::r(7)})
                   .Op(D3DSIO_CMP, {A::R(4), A::r(1, "x"), A::r(0), A::r(8)})
                   .Op(D3DSIO_ADD, {A::R(4, 1), A::r(4, "x"), A::c(12, "-x")})
                   .Op(D3DSIO_ADD, {A::R(4, 2), A::r(4, "y"), A::c(12, "-y")})
                   .Op(D3DSIO_ADD, {A::R(4, 4), A::r(4, "z"), A::c(12, "-z")})
                   .Op(D3DSIO_MUL, {A::R(5), A::r(4, "x"), A::c(0)})
                   .Op(D3DSIO_MAD, {A::R(5), A::r(4, "y"), A::c(1), A::r(5)})
                   .Op(D3DSIO_MAD, {A::R(5), A::r(4, "z"), A::c(2), A::r(5)})
                   .Op(D3DSIO_MOV, {A::R(5, 8), A::c(11, "w")})
                   .Op(D3DSIO_MOV, {A::Out(), A::r(5)})
                   .End();
    // Replaces the base's values with four registers. c1 and c2 serve twice, as matrix terms and
    // as inputs of the stripe and threshold tests, so an edit changes both.
    s.constants = {1.164f, 1.164f,  1.164f, 0,     0.0f, -0.391f, 2.018f, 0,
                   0.42f,  -0.813f, 0.0f,   -1.0f, 0.3f, 32.0f,   0.3f,   0};
    all.push_back(s);
  }
  {
    // Coordinates a program computes need not run in order across a span:
    // a sawtooth wraps inside groups of pixels, and a texel row chosen by a
    // compare jumps.
    Scenario s = base("ops_dependent_read");
    s.width = 48;
    s.texture = Checker(20, 3, D3DFMT_A8R8G8B8, 17);
    // The base's triangles are laid out for a 24-pixel target, so they are replaced by one
    // rectangle over all 48 columns.
    s.vertices.clear();
    Quad(s, 0, 0, 48, 16, 0xFFFFFFFF);
    // The fraction of 2.6 u wraps between columns 17 and 18 and again between 36 and 37, neither
    // on a multiple of four. Where it is 0.5 or more, v jumps to 0.9; elsewhere v keeps the
    // interpolated value.
    s.tokens = A().Def(6, 2.6f, 1.0f, -0.5f, 0.9f)
                   .DclTexcoord(0)
                   .DclSampler(0)
                   .Op(D3DSIO_MUL, {A::R(0, 0x3), A::t(0), A::c(6, "xy")})
                   .Op(D3DSIO_FRC, {A::R(0, 0x1), A::r(0, "x")})
                   .Op(D3DSIO_ADD, {A::R(1), A::r(0, "x"), A::c(6, "z")})
                   .Op(D3DSIO_CMP, {A::R(0, 0x2), A::r(1, "x"), A::c(6, "w"), A::r(0, "y")})
                   .Texld(A::R(2), A::r(0), 0)
                   .Op(D3DSIO_MOV, {A::Out(), A::r(2)})
                   .End();
    all.push_back(s);
  }
  ExpectReferenceAgrees(all);
}

}  // namespace

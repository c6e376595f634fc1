// The pixel-shader effect: the programs it writes, their cache, the colour
// matrix and the constants it loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "d3d9/ShaderTokens.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "mezzanine/ui/tests/RecordingManager.h"
#include "mezzanine/windows/ShaderEffect.h"

namespace {

using kelvra::mezzanine::ShaderEffect;
using namespace displaytest;

// Only the first p.count entries of the program are copied, so the size of the result is the
// program's length in tokens.
std::vector<std::uint32_t> Tokens(std::uint32_t flags) {
  qd::shader::Program p;
  ShaderEffect::BuildProgram(flags, &p);
  return std::vector<std::uint32_t>(p.tokens, p.tokens + p.count);
}

// The sequence must occur as one unbroken run, so an instruction's opcode and operands have to
// match together and in order.
bool Contains(const std::vector<std::uint32_t>& t, const std::vector<std::uint32_t>& seq) {
  return std::search(t.begin(), t.end(), seq.begin(), seq.end()) != t.end();
}

// The opcodes of the instructions after the version token.
std::vector<std::uint32_t> Opcodes(const std::vector<std::uint32_t>& t) {
  std::vector<std::uint32_t> ops;
  // The top byte of an instruction token holds the number of operand tokens after it, so
  // 0x03000005 is stepped over by 1 + 3 = 4. The walk has to start on an instruction, or operands
  // would be read as opcodes.
  for (std::size_t i = 1; i < t.size(); i += 1 + (t[i] >> 24)) ops.push_back(t[i] & 0xFFFF);
  return ops;
}

TEST(ShaderEffectTest, ProgramsAreWrittenTokenByToken) {
  const auto zebras = Tokens(1 | 2 | 4 | 32);
  EXPECT_EQ(zebras.size(), 164u);
  EXPECT_TRUE(Contains(zebras, {0x03000005, 0x80010003, 0xB0000000, 0xA0550004}));  // mul r3.x, t0.x, c4.y
  EXPECT_TRUE(Contains(zebras, {0x03000002, 0x80010003, 0x80000003, 0xA1AA0004}));  // add r3.x, r3.x, -c4.z

  const auto plain = Tokens(1 | 32);
  // The version token, five DEFs of 6 tokens, two DCLs of 3, five instructions of 4 (TEXLD, ADD,
  // MUL), three MADs of 5 and two MOVs of 3 make 1 + 30 + 6 + 20 + 15 + 6 = 78. The assertion also
  // guards the fixed indexes below.
  ASSERT_EQ(plain.size(), 78u);
  EXPECT_EQ(plain[0], 0xFFFF0200u);
  using namespace d3d9;
  EXPECT_EQ(Opcodes(plain), (std::vector<std::uint32_t>{
                                D3DSIO_DEF, D3DSIO_DEF, D3DSIO_DEF, D3DSIO_DEF, D3DSIO_DEF, D3DSIO_DCL,
                                D3DSIO_DCL, D3DSIO_TEXLD, D3DSIO_ADD, D3DSIO_ADD, D3DSIO_ADD, D3DSIO_MUL,
                                D3DSIO_MAD, D3DSIO_MAD, D3DSIO_MAD, D3DSIO_MOV, D3DSIO_MOV}));
  // The definitions: the last made comes first, c15 down to c11.
  EXPECT_EQ(plain[2], 0xA00F000Fu);
  // The fifth DEF starts at 1 + 4 * 6 = 25, so its destination register is token 26.
  EXPECT_EQ(plain[26], 0xA00F000Bu);
  // Without conversion and with fill colour and normalising (the scope's
  // trace without conversion): no mad, three max-and-rcp steps.
  EXPECT_EQ(Opcodes(Tokens(1 | 16 | 0x400 | 0x800)).size(), 5u + 3 + 3 + 7 + 1);
}

TEST(ShaderEffectTest, ZebraLevelsAreStudioLevelsSharedByAll) {
  const ShaderEffect::Zebra before = ShaderEffect::GetZebra();
  EXPECT_FLOAT_EQ(before.pattern[1], 32);
  EXPECT_FLOAT_EQ(before.pattern[2], 0.3f);
  // Flag 2 sets levels[0] and its direction levels[2], flag 4 sets levels[1] and levels[3]. A
  // percentage p becomes (16 + 2.19 * p) / 256: 100 gives 235 / 256 = 0.91796875 and 0 gives 16 /
  // 256 = 0.0625. The direction is 1 for true and -1 for false.
  ShaderEffect::SetZebraLevel(2, 100, true);
  ShaderEffect::SetZebraLevel(4, 0, false);
  ShaderEffect::Zebra z = ShaderEffect::GetZebra();
  EXPECT_EQ(z.levels[0], 0.91796875f);
  EXPECT_EQ(z.levels[2], 1.0f);
  EXPECT_EQ(z.levels[1], 0.0625f);
  EXPECT_EQ(z.levels[3], -1.0f);
  ShaderEffect::SetZebraLevel(2 | 4, 50, true);
  z = ShaderEffect::GetZebra();
  EXPECT_EQ(z.levels[0], z.levels[1]);
  EXPECT_EQ(z.levels[3], 1.0f);
  // This inverts the conversion: 0.125 is 32 / 256, and (32 - 16) * 100 / 219 is about 7.3
  // percent. The levels are shared, so values left changed would carry over into later tests of
  // the same process.
  ShaderEffect::SetZebraLevel(2, (0.125f * 256 - 16) * 100 / 219, false);  // back to the defaults
  ShaderEffect::SetZebraLevel(4, (0.8203125f * 256 - 16) * 100 / 219, true);
}

TEST(ShaderEffectTest, WindowsShareProgramsByTheWholeFlagWord) {
  Display display;
  RecordingManager::Install();
  TestSurface surface(1, 64, 64);
  qd::ui::UISurfaceManager* m = display.Manager();
  ShaderEffect a, b;
  a.AddFlags(32);
  b.AddFlags(32);
  a.Apply(&surface);
  qd::shader::HBaseEntry* first = m->pixelShader;
  ASSERT_NE(first, nullptr);
  b.Apply(&surface);
  EXPECT_EQ(m->pixelShader, first);
  a.AddFlags(2);
  a.Apply(&surface);
  EXPECT_NE(m->pixelShader, first);
  // Returning to the earlier flags must find the first entry again, so making the second program
  // may not have replaced it.
  a.RemoveFlags(2);
  a.Apply(&surface);
  EXPECT_EQ(m->pixelShader, first);

  // More than 256 flag words: each keeps a program of its own.
  std::set<ShaderEffect::ProgramCache::HEntry*> entries;
  for (std::uint32_t k = 0; k < 300; ++k) {
    // The shift leaves bits 1 and 32 alone and gives every k a key of its own. The set of entry
    // pointers then reaches 300 only if no two keys share an entry.
    const std::uint32_t flags = 1 | 32 | (k << 12);
    ShaderEffect::ProgramCache::HEntry* e = ShaderEffect::ProgramFor(flags);
    EXPECT_EQ(e->key, flags);
    entries.insert(e);
  }
  EXPECT_EQ(entries.size(), 300u);
  EXPECT_EQ(ShaderEffect::ProgramFor(1 | 32 | (257u << 12)), ShaderEffect::ProgramFor(1 | 32 | (257u << 12)));
}

TEST(ShaderEffectTest, PictureAdjustmentsFoldIntoTheColourMatrix) {
  // (Y, Cb, Cr) as the program hands them to the matrix: offsets removed.
  const float white[4] = {219.0f / 255, 0, 0, 1};
  // Red is (81, 90, 240) in studio levels. With no saturation just the luma is left, 65 / 219 =
  // 0.297, which the tolerance of 0.01 accepts as 0.299.
  const float red[4] = {(81.0f - 16) / 255, (90.0f - 128) / 255, (240.0f - 128) / 255, 1};
  struct Case {
    const char* name;
    float gain, saturation, hue, contrast;
    const float* in;
    float expected[3];
  } cases[] = {
      {"neutral white", 25, 25, 0, 50, white, {1, 1, 1}},
      {"neutral red", 25, 25, 0, 50, red, {1.0f, 0.0f, 0.0f}},
      {"double gain", 50, 25, 0, 50, white, {2, 2, 2}},
      {"no saturation keeps the luma", 25, 0, 0, 50, red, {0.299f, 0.299f, 0.299f}},
      {"full contrast doubles about the middle", 25, 25, 0, 100, white, {1.5f, 1.5f, 1.5f}},
      {"a hue turn keeps grey", 25, 25, 90, 50, white, {1, 1, 1}},
  };
  // Gain 25, saturation 25, hue 0 and contrast 50 are neutral. Gain 50 therefore doubles the
  // output, and contrast 100 gives (1 - 0.5) * 2 + 0.5 = 1.5. Hue acts on Cb and Cr, which are
  // zero for white.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderEffect e;
    e.SetGain(c.gain);
    e.SetSaturation(c.saturation);
    e.SetHueAngle(c.hue);
    e.SetContrast(c.contrast);
    float out[4];
    e.ColourMatrix().TransformVector(c.in, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.expected[k], 0.01f) << k;
  }
}

TEST(ShaderEffectTest, ValuesSetOnOneThreadReachTheDrawWhole) {
  Display display;
  RecordingManager::Install();
  TestSurface surface(1, 64, 64);
  auto* m = static_cast<RecordingManager*>(display.Manager());
  ShaderEffect e;
  // The draw loop accepts just the two level and direction pairs the thread writes. The default
  // pair is neither, so one of them must be in place before the first Apply.
  ShaderEffect::SetZebraLevel(2, 100, true);
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int i = 0; !done; ++i) {
      // Each call alternates between two sets of values whose members agree, so a draw that mixed
      // two calls would show up as a mismatch.
      e.SetChannelGains(i % 2 ? 0.0f : 1.0f, i % 2 ? 0.0f : 1.0f, 1);
      ShaderEffect::SetZebraLevel(2, i % 2 ? 0.0f : 100.0f, i % 2 == 0);
      e.SetFillColour(i % 2 ? 0.5f : 1.0f, i % 2 ? 0.5f : 1.0f, i % 2 ? 0.5f : 1.0f);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    e.Apply(&surface);
    const std::vector<float> c = m->Constants();
    // Nine registers of four floats, c0 to c8; register n starts at c[4 * n].
    ASSERT_EQ(c.size(), 36u);
    EXPECT_EQ(c[28], c[29]);                                   // c7: both gains of one call
    EXPECT_TRUE(c[20] == 0.0625f ? c[22] == -1 : c[22] == 1);  // c5: a level with its direction
    EXPECT_TRUE(c[32] == c[33] && c[33] == c[34]);             // c8
  }
  done = true;
  // The thread must have ended before the shared level is restored, or it could overwrite the
  // default again.
  ui.join();
  ShaderEffect::SetZebraLevel(2, (0.125f * 256 - 16) * 100 / 219, false);
}

}  // namespace

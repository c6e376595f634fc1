/*
 * Builds Direct3D 9 pixel shader programs for video pictures and feeds them their constants. Each
 * set of flags has one program, built on first use and shared by all windows through a cache. The
 * setters store per-window values under lock_, while the zebra levels and phase are common to
 * every window and have a lock of their own. Apply picks the program, then uploads matrix, zebra,
 * alpha scale, gains and fill colour as c0 to c8, the layout BuildProgram's instructions rely on.
 */
#include "mezzanine/windows/ShaderEffect.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "d3d9/D3D9Types.h"
#include "d3d9/ShaderTokens.h"
#include "mezzanine/ui/UISurfaceBase.h"
#include "mezzanine/ui/UISurfaceManager.h"

namespace kelvra::mezzanine {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The BT.601 luma weights of red and blue.
constexpr float kKr = 0.299f, kKb = 0.114f;
// Added by each Apply that is not frozen, so the stripes pass through a full period in about 67
// draws.
constexpr float kPhaseStep = 0.015f;

// The zebra vectors every window shares.
struct ZebraState {
  std::mutex lock;
  // The pattern holds phase, stripe frequency and striped share. The levels hold both thresholds,
  // then both directions: the first zebra marks luma below 32/256, the second luma above 210/256.
  ShaderEffect::Zebra zebra{{0, 32, 0.3f, 0}, {0.125f, 0.8203125f, -1, 1}};
  bool frozen = false;
};

ZebraState& Zebras() {
  static ZebraState state;
  return state;
}

std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}

// Appends instructions to a program.
class Assembler {
 public:
  explicit Assembler(qd::shader::Program* p) : p_(p) {}

  void Op(std::uint32_t code, std::initializer_list<std::uint32_t> params) {
    using d3d9::shader::Instruction;
    // An instruction that does not fit is dropped whole, so the tokens never run past the array.
    if (p_->count + 1 + params.size() > qd::shader::kProgramTokens) return;
    p_->tokens[p_->count++] = Instruction(code, static_cast<std::uint32_t>(params.size()));
    for (std::uint32_t t : params) p_->tokens[p_->count++] = t;
  }

 private:
  qd::shader::Program* p_;
};

using namespace d3d9;
using namespace d3d9::shader;

// Sources take a swizzle that repeats one component, destinations a mask of the components
// written; the two encodings are not interchangeable.
constexpr std::uint32_t kX = Replicate(0), kY = Replicate(1), kZ = Replicate(2), kW = Replicate(3);
constexpr std::uint32_t kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskW = 8;

constexpr std::uint32_t R(std::uint32_t n, std::uint32_t mask = 0xF) { return Dest(D3DSPR_TEMP, n, mask); }
constexpr std::uint32_t Rs(std::uint32_t n, std::uint32_t swizzle = kNoSwizzle, bool negate = false) {
  return Src(D3DSPR_TEMP, n, swizzle, negate);
}
constexpr std::uint32_t Cs(std::uint32_t n, std::uint32_t swizzle = kNoSwizzle, bool negate = false) {
  return Src(D3DSPR_CONST, n, swizzle, negate);
}
constexpr std::uint32_t Ts(std::uint32_t swizzle = kNoSwizzle) { return Src(D3DSPR_TEXTURE, 0, swizzle); }

}  // namespace

ShaderEffect::~ShaderEffect() = default;

void ShaderEffect::SetZebraLevel(std::uint32_t which, float percent, bool above) {
  // Percent of the video range 16..235, as a sampled value: 0 gives 16/256 = 0.0625 and 100 gives
  // 235/256, about 0.918.
  const float level = (percent * 219.0f / 100.0f + 16.0f) / 256.0f;
  const float direction = above ? 1.0f : -1.0f;
  ZebraState& z = Zebras();
  std::lock_guard hold(z.lock);
  // Each zebra has its own slots, so `which` may name both and set them alike.
  if (which & kZebra1) z.zebra.levels[0] = level, z.zebra.levels[2] = direction;
  if (which & kZebra2) z.zebra.levels[1] = level, z.zebra.levels[3] = direction;
}

ShaderEffect::Zebra ShaderEffect::GetZebra() {
  ZebraState& z = Zebras();
  std::lock_guard hold(z.lock);
  return z.zebra;
}

void ShaderEffect::SetZebraPhaseForTesting(float phase, bool frozen) {
  ZebraState& z = Zebras();
  std::lock_guard hold(z.lock);
  z.zebra.pattern[0] = phase;
  z.frozen = frozen;
}

void ShaderEffect::SetGain(float value) {
  std::lock_guard hold(lock_);
  // 25 is the neutral setting and gives a factor of 1; saturation uses the same scale.
  gain_ = value / 25.0f;
}

void ShaderEffect::SetSaturation(float value) {
  std::lock_guard hold(lock_);
  saturation_ = value / 25.0f;
}

void ShaderEffect::SetHueAngle(float degrees) {
  std::lock_guard hold(lock_);
  hueAngle_ = -degrees * kPi / 180.0f;
}

void ShaderEffect::SetContrast(float value) {
  std::lock_guard hold(lock_);
  // 50 gives 0, 75 gives 0.5 and 0 gives -1.
  contrast_ = value / 50.0f - 1.0f;
}

void ShaderEffect::SetAlphaScale(float value) {
  std::lock_guard hold(lock_);
  alphaScale_ = value;
}

void ShaderEffect::SetChannelGains(float r, float g, float b) {
  std::lock_guard hold(lock_);
  channelGains_[0] = r, channelGains_[1] = g, channelGains_[2] = b;
}

void ShaderEffect::SetFillColour(float r, float g, float b) {
  std::lock_guard hold(lock_);
  fillColour_[0] = r, fillColour_[1] = g, fillColour_[2] = b;
}

float ShaderEffect::GetAlphaScale() const {
  std::lock_guard hold(lock_);
  return alphaScale_;
}

void ShaderEffect::GetFillColour(float rgb[3]) const {
  std::lock_guard hold(lock_);
  rgb[0] = fillColour_[0], rgb[1] = fillColour_[1], rgb[2] = fillColour_[2];
}

qd::math::Matrix44 ShaderEffect::ColourMatrix() const {
  float gain, saturation, hue, contrast;
  {
    // Copies the four values under one lock, so the matrix is never made from a half-finished set;
    // the arithmetic runs outside it.
    std::lock_guard hold(lock_);
    gain = gain_, saturation = saturation_, hue = hueAngle_, contrast = contrast_;
  }
  qd::math::Matrix44 m;
  // Matrix products depend on their order, so rearranging these calls changes the picture.
  m.YCbCrMatrix(true, true, kKr, kKb, false);
  m.HueRotate(hue, false, kKr, kKb);
  m.Saturation(saturation, false, kKr, kKb);
  m.Contrast(contrast, false);
  m.Gain(gain, false, kKr, kKb);
  return m;
}

void ShaderEffect::BuildProgram(std::uint32_t flags, qd::shader::Program* p) {
  p->count = 0;
  p->finished = false;
  p->tokens[p->count++] = D3DPS_VERSION(2, 0);
  // Literals start at c11, clear of c0 to c8, which Apply overwrites.
  p->nextConstant = 11;
  // Each definition goes right after the version token.
  qd::shader::DefineConstant(p, 0, 0, 0, 1);                  // c11
  qd::shader::DefineConstant(p, 0.0625f, 0.5f, 0.5f, 1);      // c12: offsets, 1
  qd::shader::DefineConstant(p, 2.5f, 0.5f, 0, 0);            // c13: stripe brightening, darkening
  qd::shader::DefineConstant(p, 0.91796875f, 0.5f, 0.5f, 1);  // c14
  qd::shader::DefineConstant(p, 0.0625f, 0.5f, 0.5f, 1);      // c15

  // The steps below all work on r0 in a fixed order: zebra on the sampled luma, test pattern,
  // conversion, opacity, gains, fill colour, normalising.
  Assembler a(p);
  a.Op(D3DSIO_DCL, {0x80000000u, Dest(D3DSPR_TEXTURE, 0, kMaskX | kMaskY)});
  a.Op(D3DSIO_DCL, {0x80000000u | D3DSTT_2D, Dest(D3DSPR_SAMPLER, 0)});
  a.Op(D3DSIO_TEXLD, {R(0), Ts(), Src(D3DSPR_SAMPLER, 0)});

  if (flags & (kZebra1 | kZebra2)) {
    // r3.x < 0 on 30 % of each diagonal stripe period.
    a.Op(D3DSIO_MUL, {R(3, kMaskX), Ts(kX), Cs(4, kY)});
    a.Op(D3DSIO_MUL, {R(3, kMaskY), Ts(kY), Cs(4, kY)});
    a.Op(D3DSIO_ADD, {R(3, kMaskX), Rs(3, kX), Rs(3, kY)});
    a.Op(D3DSIO_ADD, {R(3, kMaskX), Rs(3, kX), Cs(4, kX)});
    // r3.x becomes frac((u + v) * frequency + phase) - share. With 32, phase 0 and 0.3, u + v =
    // 0.255 gives 0.16 - 0.3, a stripe; 0.26 gives 0.32 - 0.3, none.
    a.Op(D3DSIO_FRC, {R(3, kMaskX), Rs(3, kX)});
    a.Op(D3DSIO_ADD, {R(3, kMaskX), Rs(3, kX), Cs(4, kZ, true)});
    a.Op(D3DSIO_MOV, {R(9), Rs(0)});
    a.Op(D3DSIO_MOV, {R(10), Rs(0)});
    // Only x, the luma, is scaled, so a stripe keeps the chroma of its pixel.
    a.Op(D3DSIO_MUL, {R(9, kMaskX), Rs(9, kX), Cs(13, kX)});
    a.Op(D3DSIO_MUL, {R(10, kMaskX), Rs(10, kX), Cs(13, kY)});
    a.Op(D3DSIO_CMP, {R(7), Rs(3, kX), Rs(0), Rs(9)});   // brightened stripes
    a.Op(D3DSIO_CMP, {R(6), Rs(3, kX), Rs(0), Rs(10)});  // darkened stripes
    if (flags & kZebra1) {
      // (level - luma) * direction is negative just where the zebra marks. cmp takes its second
      // source when the first is at least 0, so unmarked pixels keep r0. Direction 1 marks above
      // the level with darkened stripes, -1 below it with brightened ones.
      a.Op(D3DSIO_ADD, {R(1), Cs(5, kX), Rs(0, kX, true)});
      a.Op(D3DSIO_MUL, {R(1), Rs(1), Cs(5, kZ)});
      a.Op(D3DSIO_CMP, {R(8), Cs(5, kZ), Rs(6), Rs(7)});
      a.Op(D3DSIO_CMP, {R(3), Rs(1, kX), Rs(0), Rs(8)});
    } else {
      // The second stage reads r3, so it must hold a colour even without the first zebra.
      a.Op(D3DSIO_MOV, {R(3), Rs(0)});
    }
    if (flags & kZebra2) {
      a.Op(D3DSIO_ADD, {R(2), Cs(5, kY), Rs(0, kX, true)});
      a.Op(D3DSIO_MUL, {R(2), Rs(2), Cs(5, kW)});
      a.Op(D3DSIO_CMP, {R(8), Cs(5, kW), Rs(6), Rs(7)});
      // Starts from the first zebra's result but tests the sampled luma in r0; where both mark a
      // pixel, the second wins.
      a.Op(D3DSIO_CMP, {R(4), Rs(2, kX), Rs(3), Rs(8)});
    } else {
      a.Op(D3DSIO_MOV, {R(4), Rs(3)});
    }
    a.Op(D3DSIO_MOV, {R(0), Rs(4)});
  }
  // Luma 0.5 with chroma running across and up the picture. It replaces the sampled colour, zebra
  // included, but keeps the alpha.
  if (flags & kTestPattern) {
    a.Op(D3DSIO_MOV, {R(0, kMaskY), Ts(kX)});
    a.Op(D3DSIO_MOV, {R(0, kMaskZ), Ts(kY)});
    a.Op(D3DSIO_ADD, {R(0, kMaskZ), Cs(12, kW), Rs(0, kZ, true)});
    a.Op(D3DSIO_MOV, {R(0, kMaskX), Cs(12, kY)});
  }
  if (!(flags & kNoConversion)) {
    // Removes the luma and chroma offsets, then multiplies the pixel as a row vector by the matrix
    // in c0 to c3; alpha weights c3, the constant row.
    a.Op(D3DSIO_ADD, {R(0, kMaskX), Rs(0, kX), Cs(12, kX, true)});
    a.Op(D3DSIO_ADD, {R(0, kMaskY), Rs(0, kY), Cs(12, kY, true)});
    a.Op(D3DSIO_ADD, {R(0, kMaskZ), Rs(0, kZ), Cs(12, kZ, true)});
    a.Op(D3DSIO_MUL, {R(1), Rs(0, kX), Cs(0)});
    a.Op(D3DSIO_MAD, {R(1), Rs(0, kY), Cs(1), Rs(1)});
    a.Op(D3DSIO_MAD, {R(1), Rs(0, kZ), Cs(2), Rs(1)});
    a.Op(D3DSIO_MAD, {R(0), Rs(0, kW), Cs(3), Rs(1)});
  }
  // Comes after the conversion, which also writes alpha. Normalising can still scale it
  // afterwards.
  if (flags & kOpaque) a.Op(D3DSIO_MOV, {R(0, kMaskW), Cs(12, kW)});
  if (flags & kChannelGains) {
    a.Op(D3DSIO_MUL, {R(0, kMaskX), Cs(7, kX), Rs(0, kX)});
    a.Op(D3DSIO_MUL, {R(0, kMaskY), Cs(7, kY), Rs(0, kY)});
    a.Op(D3DSIO_MUL, {R(0, kMaskZ), Cs(7, kZ), Rs(0, kZ)});
  }
  // Overwrites RGB after the gains, so they have no effect together with a fill colour.
  if (flags & kFillColour) {
    a.Op(D3DSIO_MOV, {R(0, kMaskX), Cs(8, kX)});
    a.Op(D3DSIO_MOV, {R(0, kMaskY), Cs(8, kY)});
    a.Op(D3DSIO_MOV, {R(0, kMaskZ), Cs(8, kZ)});
  }
  // Divides RGB by its largest component: (0.2, 0.4, 0.1) becomes (0.5, 1, 0.25). Alpha is
  // multiplied by the alpha scale in c6.x, which is read nowhere else.
  if (flags & kNormalise) {
    a.Op(D3DSIO_MAX, {R(1, kMaskX), Rs(0, kX), Rs(0, kY)});
    a.Op(D3DSIO_MAX, {R(1, kMaskX), Rs(1, kX), Rs(0, kZ)});
    a.Op(D3DSIO_RCP, {R(1, kMaskX), Rs(1, kX)});
    a.Op(D3DSIO_MUL, {R(0, kMaskX), Rs(0, kX), Rs(1, kX)});
    a.Op(D3DSIO_MUL, {R(0, kMaskY), Rs(0, kY), Rs(1, kX)});
    a.Op(D3DSIO_MUL, {R(0, kMaskZ), Rs(0, kZ), Rs(1, kX)});
    a.Op(D3DSIO_MUL, {R(0, kMaskW), Rs(0, kW), Cs(6, kX)});
  }
  // Shader model 2 lets only mov write the colour output, hence the work in r0.
  a.Op(D3DSIO_MOV, {Dest(D3DSPR_COLOROUT, 0), Rs(0)});
}

ShaderEffect::ProgramCache::HEntry* ShaderEffect::ProgramFor(std::uint32_t flags) {
  // The render thread is the one user; the lock keeps a window drawn on
  // another thread (tests, a plain window) from racing it.
  std::lock_guard hold(CacheLock());
  ProgramCache& cache = ProgramCache::Programs();
  if (ProgramCache::HEntry* e = cache.Find(flags)) return e;
  // Built under the lock, so two threads cannot both add an entry for the same flags.
  auto* e = new ProgramCache::HEntry(flags);
  BuildProgram(flags, e->program.get());
  cache.Add(e);
  return e;
}

void ShaderEffect::Apply(qd::ui::UISurfaceBase* surface) {
  qd::ui::UISurfaceManager* m = surface ? surface->manager : nullptr;
  if (m == nullptr) return;
  ProgramCache::HEntry* entry = ProgramFor(flags_.load());
  if (m->pixelShader != entry) {
    // Draws already batched belong to the previous program and must go out before it is replaced.
    m->FlushBatch();
    m->pixelShader = entry;
    m->SetStageCount(0);
  }
  const qd::math::Matrix44 matrix = ColourMatrix();
  float c[9][4] = {};
  std::memcpy(c, matrix.m, sizeof matrix.m);
  {
    ZebraState& z = Zebras();
    std::lock_guard hold(z.lock);
    // Copied before the phase advances, so this draw uses the current value. The phase is shared,
    // so two windows drawn in turn move it two steps.
    std::memcpy(c[4], z.zebra.pattern, sizeof c[4]);
    std::memcpy(c[5], z.zebra.levels, sizeof c[5]);
    // The stripes depend on the fraction of the phase only.
    if (!z.frozen) z.zebra.pattern[0] = std::fmod(z.zebra.pattern[0] + kPhaseStep, 1.0f);
  }
  {
    std::lock_guard hold(lock_);
    // The remaining components of c6, and the last ones of c7 and c8, stay 0.
    c[6][0] = alphaScale_;
    std::memcpy(c[7], channelGains_, sizeof channelGains_);
    std::memcpy(c[8], fillColour_, sizeof fillColour_);
  }
  m->SetPixelShaderConstants(0, &c[0][0], 9);
}

}  // namespace kelvra::mezzanine

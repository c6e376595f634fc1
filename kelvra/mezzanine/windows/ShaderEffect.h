#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "analysis/geometry/Matrix44.h"
#include "mezzanine/shader/Cache.h"

namespace qd::ui {
class UISurfaceBase;
}

namespace kelvra::mezzanine {

// Turns a video window's frame texture into screen colours with a ps_2_0
// pixel program written here token by token: which instructions go in
// depends on the effect flags; programs are built once per flag word and
// kept in a process-wide cache. The picture adjustments (gain, saturation,
// hue, contrast) fold into one 4 x 4 colour matrix handed over as constants
// at every draw, so they never rebuild a program.
//
// Setters run on the UI thread, Apply on the render thread: the values cross
// under a small lock (the flags atomically), so a draw never reads half an
// update.
class ShaderEffect {
 public:
  enum Flags : std::uint32_t {
    kVideoWindow = 0x1,  // set by every video window; part of the key only
    kZebra1 = 0x2,
    kZebra2 = 0x4,
    kTestPattern = 0x8,
    kNormalise = 0x10,
    kOpaque = 0x20,
    kChannelGains = 0x200,
    kFillColour = 0x400,
    kNoConversion = 0x800,
  };
  // The cache of programs, keyed by the whole flag word.
  using ProgramCache = qd::shader::Cache<std::uint32_t>;

  ShaderEffect() = default;
  virtual ~ShaderEffect();

  void AddFlags(std::uint32_t flags) { flags_.fetch_or(flags); }
  void RemoveFlags(std::uint32_t flags) { flags_.fetch_and(~flags); }
  std::uint32_t GetFlags() const { return flags_.load(); }

  // Shared by every window: the level of zebra 1 when `which` has bit 2, of
  // zebra 2 when it has bit 4: (percent x 219 / 100 + 16) / 256; stripes over
  // pixels above the level (`above`) or below it.
  static void SetZebraLevel(std::uint32_t which, float percent, bool above);

  void SetGain(float value);        // 25 leaves the picture as it is
  void SetSaturation(float value);  // 25 as it is, 0 grey
  void SetHueAngle(float degrees);
  void SetContrast(float value);  // 0..100, 50 neutral
  void SetAlphaScale(float value);
  void SetChannelGains(float r, float g, float b);
  void SetFillColour(float r, float g, float b);
  float GetAlphaScale() const;
  void GetFillColour(float rgb[3]) const;

  // Makes the surface's manager draw with the program of the current flags
  // and loads the constants: c0..c3 the colour matrix, c4 the zebra pattern
  // (whose phase then moves on), c5 the zebra levels, c6 the alpha scale,
  // c7 the channel gains, c8 the fill colour.
  void Apply(qd::ui::UISurfaceBase* surface);

  // Rec. 601 studio-range YCbCr to RGB, then hue, saturation, contrast and
  // gain, each acting after the one before.
  qd::math::Matrix44 ColourMatrix() const;

  // The cache entry of a flag word, its program built on first use.
  static ProgramCache::HEntry* ProgramFor(std::uint32_t flags);
  // The tokens of the program for `flags`, without the end token.
  static void BuildProgram(std::uint32_t flags, qd::shader::Program* program);

  struct Zebra {
    float pattern[4];  // phase, frequency 32, duty 0.3, 0
    float levels[4];   // zebra-1 level, zebra-2 level, their directions
  };
  static Zebra GetZebra();
  // Fixes the stripes for tests: the phase stays at `phase` while `frozen`.
  static void SetZebraPhaseForTesting(float phase, bool frozen);

 private:
  std::atomic<std::uint32_t> flags_{kVideoWindow};
  mutable std::mutex lock_;
  float gain_ = 1, saturation_ = 1, hueAngle_ = 0, contrast_ = 0, alphaScale_ = 1;
  float channelGains_[3] = {1, 1, 1};
  float fillColour_[3] = {1, 1, 1};
};

}  // namespace kelvra::mezzanine

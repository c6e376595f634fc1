#pragma once

#include <cstdint>

#include "mezzanine/windows/GraticuleDescriptor.h"

namespace qd::ctrl {
class VideoScopeRenderBase;
}

namespace kelvra::ui {

// The sixteen scope types a scope panel shows (the key "currentScope"):
// 0 the vectorscope, 1 to 10 the waveforms, 11 to 15 the histograms.
namespace scopetypes {

constexpr std::uint32_t kTypeCount = 16;
constexpr std::uint32_t kVectorscope = 0;

// The scales drawn behind the traces.
enum Graticule : std::uint32_t {
  kVector601,
  kVector709,
  kYuvY,
  kYuvCbCr,
  kYuvParade,
  kIreY0,
  kIreY75,
  kRgbSingle,
  kRgbParade,
  kHistYuvSingle,
  kHistRgbSingle,
  kHistRgbParade,
  kGraticuleCount
};

struct ScopeType {
  const char* tabName;  // localisation key with its default text
  std::uint32_t mask;   // the analyses the renderer asks for
  Graticule graticule;  // the vectorscope's follows the picture's format
  bool alwaysWholePicture;
  const char* usageAction;
  const char* usageLabel;
};

// The type's row; null outside 0..15.
const ScopeType* Type(std::uint32_t type);
// A new renderer of the type with one reference for the caller; null
// outside 0..15.
qd::ctrl::VideoScopeRenderBase* CreateRenderer(std::uint32_t type);
const mezzanine::GraticuleDescriptor& Descriptor(Graticule graticule);

// The vectorscope's scale for a picture format when a scope is set up: 709
// for the HD formats, 601 for every other.
Graticule VectorGraticuleFor(std::uint32_t fourcc);
// The same on a later format notice: 709 or 601 for the formats known as
// HD or SD; `current` for any other.
Graticule VectorGraticuleOnNotice(std::uint32_t fourcc, Graticule current);

}  // namespace scopetypes

}  // namespace kelvra::ui

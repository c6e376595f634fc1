#pragma once

#include <cstdint>

#include "framework/property/RefCounted.h"

namespace qd::ctrl {

// Bits of the analysis mask: bit i asks for analysis i.
enum AnalysisMask : std::uint32_t {
  AnalyzeYWaveform = 0x1,
  AnalyzeUWaveform = 0x2,
  AnalyzeVWaveform = 0x4,
  AnalyzeRWaveform = 0x8,
  AnalyzeGWaveform = 0x10,
  AnalyzeBWaveform = 0x20,
  AnalyzeLumaHistogram = 0x40,
  AnalyzeVectorscope = 0x80,
  AnalyzeRHistogram = 0x100,
  AnalyzeGHistogram = 0x200,
  AnalyzeBHistogram = 0x400,
  AnalyzeSweptLine1 = 0x800,
  AnalyzeSweptLine2 = 0x1000,
  AnalyzeLumaChecks = 0x2000,
  AnalyzeWhiteCenterRange = 0x4000,
  AnalyzeWhiteBalance = 0x8000,
  AnalyzeFocus = 0x10000,
  AnalyzeSweptRGBLine1 = 0x20000,
  AnalyzeSweptRGBLine2 = 0x40000,
};

// The widest row the analysis looks at; wider frames are analysed on their
// first kMaxAnalysisWidth pixels.
inline constexpr std::uint32_t kMaxAnalysisWidth = 2048;

// What one frame's analysis produced. Scope images are 256 x 256 intensities;
// waveform images are indexed level x 256 + column, the vectorscope V x 256 + U.
// Parts that belong to analyses not requested for the frame are left as they
// were allocated (zero).
struct VideoAnalysisData {
  alignas(16) std::uint8_t lumaHistogram[257];
  alignas(16) std::uint8_t vectorscope[256 * 256];
  alignas(16) std::uint8_t yWaveform[256 * 256];
  alignas(16) std::uint8_t uWaveform[256 * 256];
  alignas(16) std::uint8_t vWaveform[256 * 256];
  alignas(16) std::uint8_t rWaveform[256 * 256];
  alignas(16) std::uint8_t gWaveform[256 * 256];
  alignas(16) std::uint8_t bWaveform[256 * 256];
  alignas(16) std::uint8_t rHistogram[257];
  alignas(16) std::uint8_t gHistogram[257];
  alignas(16) std::uint8_t bHistogram[257];
  alignas(16) std::uint8_t sweptLine1[8192];  // 4:2:2 row, width x 2 bytes used
  alignas(16) std::uint8_t sweptLine2[8192];
  alignas(16) std::uint8_t sweptRGBLine1[8192];  // B, G, R, pad; width x 4 bytes used
  alignas(16) std::uint8_t sweptRGBLine2[8192];
  std::uint32_t frameWidth;  // pixels in the swept lines
  float whiteBalance;
  float focus;
  std::uint8_t whiteCenterLow;
  std::uint8_t whiteCenterHigh;
};

// One frame's analysis, shared by reference count between the stream, the
// scope renderers and the meters. Created with one reference.
class VideoAnalysis : public qd::RefCounted {
 public:
  VideoAnalysis();
  ~VideoAnalysis() override;

  VideoAnalysisData* Data() { return data_; }
  const VideoAnalysisData* Data() const { return data_; }

 private:
  VideoAnalysisData* data_;
};

}  // namespace qd::ctrl

#pragma once

#include <cstdint>

#include "analysis/video/VideoAnalysis.h"

namespace qd::ctrl {

// A consumer of frame analyses: it names the analyses it needs and receives
// every analysed frame on the thread of the stream that feeds the analyzer.
class AnalyzerRenderer {
 public:
  virtual ~AnalyzerRenderer() = default;
  virtual std::uint32_t GetAnalysisMask() = 0;
  virtual void OnAnalysis(VideoAnalysis* analysis) = 0;
};

}  // namespace qd::ctrl

#pragma once

#include <string>
#include <vector>

#include "Importer/IDeferredProcessing.h"
#include "Importer/Importer.h"
#include "Stackroot/MediaAnalysis.h"

namespace QV {

// The faces every concrete importer `Self` (an Importer) shows for the
// importer base's services: a plug-in's request for lengthy work, and the
// properties text and data-rate list. The concrete class answers their
// interface ids and counts their references.
template <class Self>
class ImporterServiceFaces : public IDeferredProcessing, public JQ::Deprecated::IMediaAnalysis {
 public:
  // IDeferredProcessing
  void RequestDeferredProcessing(std::int32_t fileIndex, std::int32_t) override {
    Base().RequestDeferred(fileIndex);
  }

  // JQ::Deprecated::IMediaAnalysis
  std::int32_t GetAnalysisText(const YW::BinaryData& clip, std::int32_t fileIndex, std::int32_t,
                               const yulmediatypes::FrameRate& projectAudioRate,
                               std::vector<std::u16string>& lines, bool showInterpretedAspect,
                               const yulmediatypes::PixelAspectRatio& interpretedAspect,
                               std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                               bool hasPulldown) override {
    return Base().GetAnalysisLines(clip, fileIndex, projectAudioRate, lines, showInterpretedAspect,
                                   interpretedAspect, videoTimeDisplay, audioTimeDisplay, hasPulldown);
  }
  bool CanGetDataRateAnalysis() override { return Base().CanGetDataRateList(); }
  std::int32_t GetDataRateAnalysis(const YW::BinaryData& clip, std::int32_t fileIndex,
                                   std::vector<JQ::Deprecated::DataRateSample>& samples,
                                   std::int32_t* value) override {
    return Base().GetDataRateList(clip, fileIndex, samples, value);
  }

 private:
  Importer& Base() { return static_cast<Self&>(*this); }
};

}  // namespace QV

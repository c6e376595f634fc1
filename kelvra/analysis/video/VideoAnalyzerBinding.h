#pragma once

#include <cstdint>
#include <memory>

#include "analysis/video/VideoAnalyzer.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"

namespace qd::ctrl {

// Binds a video analyzer's parameters and split-video settings to the
// entries of the same names in a property set (the preferences' "Analyzer"
// set): values stored there reach the analyzer, missing entries are created
// with the defaults of kVideoAnalyzerDefaults, and later changes of the set
// follow at the next frame.
class VideoAnalyzerBinding : public qd::property::PropertyNotification {
 public:
  explicit VideoAnalyzerBinding(VideoAnalyzer& analyzer);
  ~VideoAnalyzerBinding() override;
  VideoAnalyzerBinding(const VideoAnalyzerBinding&) = delete;
  VideoAnalyzerBinding& operator=(const VideoAnalyzerBinding&) = delete;

  // Releases the old binding, binds to `set` (null unbinds) and switches
  // split video off in the set.
  void Bind(qd::property::IPropertySet* set);

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

 private:
  struct Members;
  void Apply();

  VideoAnalyzer& analyzer_;
  std::unique_ptr<Members> members_;
  qd::property::IPropertySet* set_ = nullptr;
};

}  // namespace qd::ctrl

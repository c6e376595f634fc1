#pragma once

#include "framework/property/RefCounted.h"
#include "picture/AnalyzerDefect.h"

namespace qd::ctrl {

// The counted holder in which analyzer alerts travel to listeners.
class AnalyzerDefectRef : public qd::RefCounted {
 public:
  AnalyzerDefectRef();

  // Copies the whole record in; nothing when the holder has no memory.
  void Set(const AnalyzerDefect& defect);
  // The held record, or null when the holder has no memory.
  const AnalyzerDefect* Get() const { return defect_; }
  AnalyzerDefect* Get() { return defect_; }

 protected:
  ~AnalyzerDefectRef() override;

 private:
  AnalyzerDefect* defect_;
};

}  // namespace qd::ctrl

/*
 * Allocates and frees one frame's result buffer with its owner.
 */
#include "analysis/video/VideoAnalysis.h"

#include <new>

namespace qd::ctrl {

// Failed allocation leaves Data() null, so test it.
VideoAnalysis::VideoAnalysis() : qd::RefCounted(1), data_(new (std::nothrow) VideoAnalysisData()) {}

VideoAnalysis::~VideoAnalysis() { delete data_; }

}  // namespace qd::ctrl

/*
 * Ties two references to a sample's life: the destructor drops both, SetBuffer adds its own, and
 * SetAnalysis keeps the one the caller hands in.
 */
#include "capture/ctrl/VideoSample.h"

namespace qd::ctrl {

VideoSample::VideoSample() : RefCounted(1) {}

VideoSample::~VideoSample() {
  if (buffer_ != nullptr) buffer_->Release();
  if (analysis_ != nullptr) analysis_->Release();
}

void VideoSample::SetBuffer(BufferManager::Buffer* buffer) {
  // AddRef comes before Release, so setting the same buffer again cannot free it in between.
  if (buffer != nullptr) buffer->AddRef();
  if (buffer_ != nullptr) buffer_->Release();
  buffer_ = buffer;
}

void VideoSample::SetAnalysis(qd::RefCounted* analysis) {
  if (analysis_ != nullptr) analysis_->Release();
  analysis_ = analysis;
}

}  // namespace qd::ctrl

/*
 * Carries each analysis from the analyzer's thread to the scope stream's thread and presents the
 * picture drawn there. SetOutput connects a destination, sets the format and starts the stream;
 * OnAnalysis then delivers buffers, and the stream calls back into DrawPicture, which runs the
 * subclass's Render. outputLock_ keeps the output in place during a delivery, and settingsLock_
 * keeps the table and mode steady during a drawing.
 */
#include "analysis/scopes/VideoScopeRenderBase.h"

#include <cmath>
#include <cstring>

#include "picture/PixelFormat.h"

namespace qd::ctrl {

VideoScopeRenderBase::VideoScopeRenderBase(std::uint32_t mask) : mask_(mask) {
  for (int i = 0; i < 256; ++i) levels_[i] = static_cast<std::uint8_t>(i);
  SetName(u"internal@SCOPE");
  SetVideoStream(&stream_);
}

VideoScopeRenderBase::~VideoScopeRenderBase() {
  SetOutput(nullptr);
  // SetOutput stops the stream only if an output was connected, so it is stopped here for the
  // other case.
  stream_.Stop();
}

void VideoScopeRenderBase::SetOutput(ScopeOutput* output) {
  qd::os::CriticalSectionLock hold(outputLock_);
  if (output_ != nullptr) {
    // Nothing is being drawn for the old output once the thread has ended.
    stream_.Stop();
    stream_.RemoveDestination(output_);
  }
  output_ = output;
  if (output_ == nullptr) return;
  // The destination and the format are in place before the stream's thread starts.
  stream_.AddDestination(output_);
  Prepare();
  stream_.Start();
}

std::int32_t VideoScopeRenderBase::Prepare() {
  // SetOutput calls this with outputLock_ already held, so the lock must let the same thread enter
  // again.
  qd::os::CriticalSectionLock hold(outputLock_);
  if (output_ == nullptr) return 0;
  std::uint32_t width = kSize, height = kSize;
  // GetOutputSize has to come first: it also fills in the size, which would stay 256 x 256 if an
  // output refusing A8 cut the test short.
  const bool a8 = GetOutputSize(&width, &height) && output_->AcceptsA8();
  bitmap_t format;
  format.width = width;
  format.height = height;
  format.fourcc = a8 ? qd::bitmap::fmt::A8 : qd::bitmap::fmt::A8R8G8B8;
  format.bytesPerPixel = a8 ? 1 : 4;
  format.SetStride(16);
  stream_.SetFormat(format, true);
  return 0;
}

bool VideoScopeRenderBase::GetOutputSize(std::uint32_t* width, std::uint32_t* height) const {
  if (width) *width = kSize;
  if (height) *height = kSize;
  return true;
}

void VideoScopeRenderBase::OnAnalysis(VideoAnalysis* analysis) {
  if (analysis == nullptr || analysis->Data() == nullptr) return;
  qd::os::CriticalSectionLock hold(outputLock_);
  if (output_ == nullptr) return;
  // The buffer carries no bytes of its own: it holds the analysis (one
  // reference) until the stream is done with it.
  BufferManager::Buffer* buffer = GetBuffer(16);
  if (buffer == nullptr) return;
  if (buffer->Use() != 0) {
    buffer->Release();
    return;
  }
  buffer->format = kAnalysisBufferKind;
  buffer->time = 0;
  analysis->AddRef();
  buffer->AttachSample(analysis);
  // Reset before the delivery, so that an earlier picture's signal doesn't end the wait and this
  // picture's signal isn't wiped out.
  stream_.FrameDone().Reset();
  // Handle::Wait is true when the time ran out.
  if (stream_.Deliver(buffer) == 0 && stream_.FrameDone().Wait(kReadyWaitMilliseconds)) ++late_;
  stream_.PresentUntil(buffer->time, VideoStream::kPresentAll);
  // The use and the reference are kept until here because the buffer's time is still read after
  // the delivery.
  buffer->Unuse();
  buffer->Release();
}

void VideoScopeRenderBase::DrawPicture(VideoAnalysis* analysis, bitmap_t* out) {
  qd::os::CriticalSectionLock hold(settingsLock_);
  Render(analysis, out);
}

void VideoScopeRenderBase::SetGamma(double g) {
  qd::os::CriticalSectionLock hold(settingsLock_);
  BuildLevels(g);
}

void VideoScopeRenderBase::SetWholePictureMode(bool on) {
  qd::os::CriticalSectionLock hold(settingsLock_);
  wholePicture_.store(on);
}

void VideoScopeRenderBase::SetGammaAndMode(double g, bool wholePicture) {
  qd::os::CriticalSectionLock hold(settingsLock_);
  BuildLevels(g);
  wholePicture_.store(wholePicture);
}

void VideoScopeRenderBase::BuildLevels(double g) {
  // The initial -1 matches neither 0 nor 1, so the first call with either builds the table.
  if (g == intensity_) return;
  intensity_ = g;
  if (g == 0) {
    for (int i = 0; i < 256; ++i) levels_[i] = static_cast<std::uint8_t>(i);
    return;
  }
  levels_[0] = 0;
  for (int i = 1; i < 256; ++i) {
    if (g == 1) {
      levels_[i] = 255;
      continue;
    }
    // With g = 0.5, level 64 becomes 255 x sqrt(64 / 255), about 127.7, rounded to 128.
    const double v = std::nearbyint(255.0 * std::pow(i / 255.0, 1.0 - g));
    // A g above 1 gives values over 255, and a NaN fails the comparison with 0; both end as 255
    // instead of reaching the cast.
    levels_[i] = static_cast<std::uint8_t>(v > 255.0 || !(v >= 0.0) ? 255.0 : v);
  }
}

void VideoScopeRenderBase::Clear(const bitmap_t& picture) {
  for (std::uint32_t y = 0; y < picture.height; ++y)
    std::memset(Pixel(picture, 0, y), 0, static_cast<std::size_t>(picture.width) * picture.bytesPerPixel);
}

}  // namespace qd::ctrl

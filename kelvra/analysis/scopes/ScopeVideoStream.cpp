#include "analysis/scopes/ScopeVideoStream.h"

#include <cstring>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace qd::ctrl {

// Fills a destination's picture with the renderer's drawing of the analysis
// that the stream passes as the band's source.
class ScopeVideoStream::ScopeFiller : public VideoStream::BandFiller {
 public:
  explicit ScopeFiller(VideoScopeRenderBase& renderer) : renderer_(renderer) {}

  // Pictures come fresh from the destination: what a drawing leaves untouched
  // starts dark.
  void Begin(bitmap_t& target) override {
    target_ = &target;
    if (target.HasPixels())
      std::memset(target.planes[0], 0, static_cast<std::size_t>(target.rowBytes[0]) * target.height);
  }
  void FillRows(const void* source, std::uint32_t, std::uint32_t) override {
    if (target_ != nullptr && source != nullptr)
      renderer_.DrawPicture(static_cast<VideoAnalysis*>(const_cast<void*>(source)), target_);
  }
  void End() override { target_ = nullptr; }

 private:
  VideoScopeRenderBase& renderer_;
  bitmap_t* target_ = nullptr;
};

ScopeVideoStream::ScopeVideoStream(VideoScopeRenderBase& renderer)
    : VideoStream(false), renderer_(renderer) {}

ScopeVideoStream::~ScopeVideoStream() { Stop(); }

VideoStream::BandFiller* ScopeVideoStream::CreateBandFiller(const void*) {
  return new ScopeFiller(renderer_);
}

void ScopeVideoStream::Process(Buffer* buffer, std::int32_t) {
  analysis_ = static_cast<VideoAnalysis*>(buffer->AttachedSample());
  if (analysis_ != nullptr) {
    BeginFrame(buffer->time, 0);
    FillBand(analysis_, 0, Format().height);
    EndFrame();
  }
  analysis_ = nullptr;
}

}  // namespace qd::ctrl

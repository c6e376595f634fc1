#pragma once

#include <cstdint>
#include <mutex>

#include "capture/ctrl/VideoSample.h"
#include "capture/ctrl/VideoStreamDestination.h"
#include "mezzanine/crossbar/CrossbarManager.h"
#include "picture/Bitmap.h"

namespace qd::ui {
class UITexture;
class UITextureManager;
}  // namespace qd::ui

namespace kelvra::mezzanine {

// Gives a video stream the frames of a window texture's ring to decode
// into, so a camera's frame lands straight in the texture that draws it.
// The stream calls it on its own thread.
class VideoTextureProvider : public qd::ctrl::VideoSampleProvider, public CrossbarManager {
 public:
  static constexpr std::uint32_t kRingFrames = 16;

  // A sample whose picture is one ring frame of the texture.
  class VideoSampleContainer : public qd::ctrl::VideoSample {
   public:
    // Takes the texture's next ring frame (none: frame index negative).
    VideoSampleContainer(qd::ui::UITexture* texture, const qd::bitmap::bitmap_t& format);
    qd::ui::UITexture* GetTexture() const { return texture_; }
    std::int32_t GetFrameIndex() const { return frameIndex_; }

   protected:
    ~VideoSampleContainer() override;

   private:
    qd::ui::UITexture* texture_;
    std::int32_t frameIndex_ = -1;
  };

  // An empty video texture of the manager (none without a manager).
  // `relayFormat` false: the pictures are the window's own (a scope's or a
  // meter's), not the video, and their format is told no one.
  explicit VideoTextureProvider(qd::ui::UITextureManager* manager, bool relayFormat = true);
  ~VideoTextureProvider() override;

  // The stream's format: the texture becomes a ring of 16 frames of it (in
  // the texture's own pixel format, which the record then carries); the
  // crossbar relays the texture format and the size.
  void SetFormat(const qd::bitmap::bitmap_t& format) override;
  // The format record the stream's band fillers fill pictures of.
  const void* GetFillerSpec() override;
  std::int32_t GetSample(const qd::bitmap::bitmap_t& format, qd::ctrl::VideoSample** sample) override {
    return CreateSample(format, sample);
  }
  void ReleaseSample(qd::ctrl::VideoSample* sample) override;

  qd::bitmap::bitmap_t GetFormat();
  // Stores the record and has the crossbar relay its size and aspect.
  void StoreFormat(const qd::bitmap::bitmap_t& format);
  // 0x80004005 (and no sample) when the texture has no ring frame to give.
  std::int32_t CreateSample(const qd::bitmap::bitmap_t& format, qd::ctrl::VideoSample** sample);
  // The sample's frame is written: every device uploads it again.
  void CommitSample(qd::ctrl::VideoSample* sample);

  qd::ui::UITexture* GetTexture() const { return texture_; }

 private:
  qd::ui::UITexture* texture_ = nullptr;
  const bool relayFormat_;
  std::mutex lock_;
  qd::bitmap::bitmap_t format_;
};

}  // namespace kelvra::mezzanine

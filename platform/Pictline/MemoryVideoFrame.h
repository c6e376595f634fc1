#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Pictline/FrameLayout.h"
#include "Tapewell/VideoFrame.h"

namespace PQ {

// A video frame whose pixels are one block of memory, 64-byte aligned, laid
// out as GetFrameLayout tells. Made by CreateVideoFrame. A picture of 2 MiB
// or more lies on huge pages of its own, from a 2 MiB boundary, where that
// wastes little; a few such blocks are kept for later frames of their size.
//
// The description is written by one holder at a time (the frame's maker,
// or whoever holds a writable copy); once the frame is cached or read-only,
// changes are refused (and stop a debug build), so any number of threads
// may read it.
class MemoryVideoFrame final : public YW::IVideoFrame,
                               public YW::IVideoFrameBuffer,
                               public YW::IVideoFrameLayout {
 public:
  // Null when the memory cannot be had.
  static MemoryVideoFrame* Make(const yulmediatypes::PixelFormat& format, std::int32_t width,
                                std::int32_t height, const yulmediatypes::PixelAspectRatio& aspect,
                                const FrameLayout& layout);
  // Over memory the caller lends, left as it is (not zeroed); `release`
  // runs once the frame is gone (the lender takes its memory back then).
  static MemoryVideoFrame* MakeOver(const yulmediatypes::PixelFormat& format, std::int32_t width,
                                    std::int32_t height, const yulmediatypes::PixelAspectRatio& aspect,
                                    const FrameLayout& layout, std::uint8_t* memory,
                                    std::function<void()> release);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  YW::Rect GetBounds() const override { return bounds_; }
  yulmediatypes::PixelFormat GetPixelFormat() const override { return format_; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() const override { return aspect_; }
  yulmediatypes::FieldType GetFieldType() const override { return field_; }
  yulmediatypes::AlphaChannel GetAlphaChannel() const override { return alpha_; }
  bool IsFinished() const override { return finished_; }
  void SetFinished(bool finished) override;
  void SetPixelAspectRatio(const yulmediatypes::PixelAspectRatio& aspect) override;
  void SetFieldType(yulmediatypes::FieldType field) override;
  void SetAlphaChannel(yulmediatypes::AlphaChannel alpha) override;
  bool HasAlpha() const override;
  YW::Rect GetAlphaBounds() const override { return alphaBounds_; }
  void SetAlphaBounds(const YW::Rect& bounds) override;
  bool ContainsRect(const YW::Rect& rect) const override { return bounds_.Contains(rect); }
  void GetDisplayOffset(std::int32_t* x, std::int32_t* y) const override;
  void SetDisplayOffset(std::int32_t x, std::int32_t y) override;
  YW::Rect GetValidRegion() const override { return validRegion_; }
  void SetValidRegion(const YW::Rect& region) override;
  bool IsReadOnly() const override { return readOnly_; }
  void SetReadOnly(bool readOnly) override;
  bool IsCached() const override { return cached_; }
  void SetCached(bool cached) override;
  bool MarkModified() override;
  std::uint32_t GetModificationCount() const override { return modifications_; }
  std::int32_t CreateCompatibleFrame(YW::VideoFrameRef& frame, std::int32_t width,
                                     std::int32_t height) const override;

  std::uint8_t* GetPixels() override { return memory_.get(); }
  std::int64_t GetBufferSize() const override { return layout_.totalBytes; }
  std::uint8_t* GetPlane(std::int32_t plane) override;

  std::int32_t GetBytesPerPixel() const override { return layout_.bytesPerPixel; }
  std::int32_t GetRowBytes() const override { return layout_.rowBytes[0]; }
  std::int32_t GetPlaneCount() const override { return layout_.planeCount; }
  std::int32_t GetPlaneRowBytes(std::int32_t plane) const override;

 private:
  // Frees the frame's own memory (a block of huge pages goes back to the
  // kept ones), or hands lent memory back.
  struct FreeAligned {
    void operator()(std::uint8_t* p) const;
    std::function<void()> release;
    std::size_t mapped;  // the length of a block of huge pages; 0 for heap and lent memory
  };
  MemoryVideoFrame(const yulmediatypes::PixelFormat& format, std::int32_t width, std::int32_t height,
                   const yulmediatypes::PixelAspectRatio& aspect, const FrameLayout& layout,
                   std::unique_ptr<std::uint8_t[], FreeAligned> memory);
  // False, after the report, when the frame may not change.
  bool MayChange(const char* what) const;

  std::atomic<std::int32_t> references_{0};
  const yulmediatypes::PixelFormat format_;
  const YW::Rect bounds_;
  const FrameLayout layout_;
  std::unique_ptr<std::uint8_t[], FreeAligned> memory_;
  yulmediatypes::PixelAspectRatio aspect_;
  yulmediatypes::FieldType field_ = yulmediatypes::kFieldType_Progressive;
  yulmediatypes::AlphaChannel alpha_;
  YW::Rect alphaBounds_ = YW::kAlphaBounds_None;
  YW::Rect validRegion_;
  // (-1, -1): no placement; the motion routines centre such a frame.
  std::int32_t offsetX_ = -1;
  std::int32_t offsetY_ = -1;
  bool finished_ = false;
  std::atomic<bool> readOnly_{false};
  std::atomic<bool> cached_{false};
  std::atomic<std::uint32_t> modifications_{0};
};

}  // namespace PQ

#include "Pictline/MemoryVideoFrame.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "Pictline/KeptBlocks.h"
#include "Pictline/VideoFrames.h"
#include "yulcore/Trace.h"

namespace PQ {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Under AddressSanitizer every picture comes from the heap, whose red zones
// catch a read or write past its end.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif

// Memory for pictures of 2 MiB or more as whole 2 MiB pages on a 2 MiB
// boundary, mapped for them alone and asked to be backed by huge pages: a
// blend or copy of a 1080-line picture otherwise walks some two thousand
// page-table entries of every source. Only where the rounding wastes at
// most an eighth of the picture (else the heap's). Four blocks are kept
// when their frame goes, for the next frames of their length.
class HugePageBlocks {
 public:
  // The length of the block for a picture of `bytes`, or 0 where the heap
  // serves it.
  static std::size_t Length(std::size_t bytes) {
    if (kHeapOnly || bytes < kHugePageBytes) return 0;
    const std::size_t length = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    return length - bytes > bytes / 8 ? 0 : length;
  }
  // A block of `length` bytes whose first `bytes` read as zero, or null
  // when no mapping can be had.
  std::uint8_t* Take(std::size_t length, std::size_t bytes) {
    if (std::uint8_t* memory = kept_.Take(length)) {
      std::memset(memory, 0, bytes);
      return memory;
    }
    // Mapped a huge page longer, then cut down to the aligned span; fresh
    // pages read as zero.
    const std::size_t span = length + kHugePageBytes;
    void* area = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (aligned > start) munmap(area, aligned - start);
    if (const std::size_t tail = span - (aligned - start) - length; tail > 0)
      munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* memory = reinterpret_cast<std::uint8_t*>(aligned);
    // Without huge pages (none left, or none in this kernel) the mapping
    // still serves, on small pages.
    madvise(memory, length, MADV_HUGEPAGE);
    return memory;
  }
  void Give(std::uint8_t* memory, std::size_t length) { kept_.Give(memory, length); }

 private:
  KeptBlocks kept_{4, std::size_t{64} << 20,
                   [](std::uint8_t* memory, std::size_t length) { munmap(memory, length); }};
};

// Never destroyed: frames may be released after static destruction.
HugePageBlocks& SharedHugePageBlocks() {
  static auto* blocks = new HugePageBlocks;
  return *blocks;
}

}  // namespace

void MemoryVideoFrame::FreeAligned::operator()(std::uint8_t* p) const {
  if (release)
    release();
  else if (mapped > 0)
    SharedHugePageBlocks().Give(p, mapped);
  else
    std::free(p);
}

MemoryVideoFrame* MemoryVideoFrame::Make(const yulmediatypes::PixelFormat& format, std::int32_t width,
                                         std::int32_t height, const yulmediatypes::PixelAspectRatio& aspect,
                                         const FrameLayout& layout) {
  const std::size_t bytes = static_cast<std::size_t>((layout.totalBytes + 63) / 64 * 64);
  if (const std::size_t length = HugePageBlocks::Length(bytes); length > 0) {
    std::uint8_t* memory = SharedHugePageBlocks().Take(length, bytes);
    if (memory == nullptr) return nullptr;
    return new MemoryVideoFrame(
        format, width, height, aspect, layout,
        std::unique_ptr<std::uint8_t[], FreeAligned>(memory, FreeAligned{{}, length}));
  }
  auto* raw = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes == 0 ? 64 : bytes));
  if (raw == nullptr) return nullptr;
  std::memset(raw, 0, bytes);
  return new MemoryVideoFrame(format, width, height, aspect, layout,
                              std::unique_ptr<std::uint8_t[], FreeAligned>(raw, FreeAligned{{}, 0}));
}

MemoryVideoFrame* MemoryVideoFrame::MakeOver(const yulmediatypes::PixelFormat& format, std::int32_t width,
                                             std::int32_t height,
                                             const yulmediatypes::PixelAspectRatio& aspect,
                                             const FrameLayout& layout, std::uint8_t* memory,
                                             std::function<void()> release) {
  if (memory == nullptr || !release) return nullptr;
  return new MemoryVideoFrame(
      format, width, height, aspect, layout,
      std::unique_ptr<std::uint8_t[], FreeAligned>(memory, FreeAligned{std::move(release), 0}));
}

MemoryVideoFrame::MemoryVideoFrame(const yulmediatypes::PixelFormat& format, std::int32_t width,
                                   std::int32_t height, const yulmediatypes::PixelAspectRatio& aspect,
                                   const FrameLayout& layout,
                                   std::unique_ptr<std::uint8_t[], FreeAligned> memory)
    : format_(format),
      bounds_{0, 0, width, height},
      layout_(layout),
      memory_(std::move(memory)),
      aspect_(aspect),
      alpha_(HasAlpha() ? yulmediatypes::kAlphaChannel_Straight : yulmediatypes::kAlphaChannel_None),
      validRegion_(bounds_) {}

std::int32_t MemoryVideoFrame::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t MemoryVideoFrame::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == YW::kIID_IVideoFrame || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<YW::IVideoFrame*>(this);
  else if (iid == YW::kIID_IVideoFrameBuffer)
    *object = static_cast<YW::IVideoFrameBuffer*>(this);
  else if (iid == YW::kIID_IVideoFrameLayout)
    *object = static_cast<YW::IVideoFrameLayout*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

bool MemoryVideoFrame::MayChange(const char* what) const {
  if (!cached_ && !readOnly_) return true;
  yulcore::debug::Log("pictline", yulcore::debug::kTraceError,
                      "a %s frame was to change (%s); copy it with MakeWriteableVideoFrame first",
                      cached_ ? "cached" : "read-only", what);
#ifndef NDEBUG
  std::abort();
#endif
  return false;
}

void MemoryVideoFrame::SetFinished(bool finished) {
  if (MayChange("finished flag")) finished_ = finished;
}
void MemoryVideoFrame::SetPixelAspectRatio(const yulmediatypes::PixelAspectRatio& aspect) {
  if (MayChange("pixel aspect ratio")) aspect_ = aspect;
}
void MemoryVideoFrame::SetFieldType(yulmediatypes::FieldType field) {
  if (MayChange("field type")) field_ = field;
}
void MemoryVideoFrame::SetAlphaChannel(yulmediatypes::AlphaChannel alpha) {
  if (MayChange("alpha channel")) alpha_ = alpha;
}
bool MemoryVideoFrame::HasAlpha() const {
  return (format_.properties & yulmediatypes::kPixelFormatProperty_AlphaMask) != 0;
}
void MemoryVideoFrame::SetAlphaBounds(const YW::Rect& bounds) {
  if (MayChange("alpha bounds")) alphaBounds_ = bounds;
}
void MemoryVideoFrame::GetDisplayOffset(std::int32_t* x, std::int32_t* y) const {
  if (x != nullptr) *x = offsetX_;
  if (y != nullptr) *y = offsetY_;
}
void MemoryVideoFrame::SetDisplayOffset(std::int32_t x, std::int32_t y) {
  if (!MayChange("display offset")) return;
  offsetX_ = x;
  offsetY_ = y;
}
void MemoryVideoFrame::SetValidRegion(const YW::Rect& region) {
  if (MayChange("valid region")) validRegion_ = region;
}
void MemoryVideoFrame::SetReadOnly(bool readOnly) {
  // Anybody may protect a frame; only its only holder may lift it again.
  if (readOnly || !cached_) readOnly_ = readOnly;
}
void MemoryVideoFrame::SetCached(bool cached) {
  // One way: holders that had the frame from the cache may still be reading
  // it after the cache let it go.
  if (cached) cached_ = true;
}
bool MemoryVideoFrame::MarkModified() {
  if (!MayChange("pixels")) return false;
  ++modifications_;
  return true;
}

std::int32_t MemoryVideoFrame::CreateCompatibleFrame(YW::VideoFrameRef& frame, std::int32_t width,
                                                     std::int32_t height) const {
  const std::int32_t result = CreateVideoFrame(frame, format_, width, height, aspect_);
  if (result < 0) return result;
  frame->SetFieldType(field_);
  frame->SetAlphaChannel(alpha_);
  return 0;
}

std::uint8_t* MemoryVideoFrame::GetPlane(std::int32_t plane) {
  if (plane < 0 || plane >= layout_.planeCount) return nullptr;
  return memory_.get() + layout_.planeOffset[plane];
}

std::int32_t MemoryVideoFrame::GetPlaneRowBytes(std::int32_t plane) const {
  if (plane < 0 || plane >= layout_.planeCount) return 0;
  return layout_.rowBytes[plane];
}

}  // namespace PQ

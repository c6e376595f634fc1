#include "Pictline/CPix.h"

#include <mutex>
#include <set>
#include <utility>

#include "Pictline/VideoFrames.h"

struct CPix {
  KWB::InterfaceRef<KWB::KWBUnknown> object;
  YW::Rect bounds;
  std::uint8_t* pixels = nullptr;
  std::int32_t rowBytes = 0;
};

struct PixelWorld {
  KWB::InterfaceRef<KWB::KWBUnknown> object;
  std::uint8_t* pixels = nullptr;
  std::int32_t rowBytes = 0;
};

namespace {

// The handle and the record it points at, made and freed together.
struct CPixBlock {
  CPix* master = &record;
  CPix record;
};

// Every handle and world handed out and not yet given back: what
// cpixDispose accepts, so that a pointer of somebody else's (plug-ins hand
// back what they like) or a second dispose does no harm.
struct LiveTable {
  std::mutex mutex;
  std::set<const void*> handles;
};
LiveTable& Live() {
  static LiveTable* table = new LiveTable;
  return *table;
}

CPixHand Register(CPixBlock* block) {
  std::lock_guard lock(Live().mutex);
  Live().handles.insert(&block->master);
  return &block->master;
}

// The record of a live handle, with a reference to its object so that it
// may be used outside the table's lock; null otherwise.
bool Lookup(CPixHand pix, CPix* copy) {
  std::lock_guard lock(Live().mutex);
  if (pix == nullptr || Live().handles.count(pix) == 0) return false;
  *copy = **pix;
  return true;
}

CPixHand Make(KWB::InterfaceRef<KWB::KWBUnknown> object, const YW::Rect& bounds, std::uint8_t* pixels,
              std::int32_t rowBytes) {
  auto* block = new CPixBlock;
  block->record.object = std::move(object);
  block->record.bounds = bounds;
  block->record.pixels = pixels;
  block->record.rowBytes = rowBytes;
  return Register(block);
}

}  // namespace

CPixHand cpixNew(const YW::Rect* bounds) {
  if (bounds == nullptr || bounds->IsEmpty()) return nullptr;
  YW::VideoFrameRef frame;
  if (PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, bounds->Width(), bounds->Height(),
                           yulmediatypes::kPixelAspectRatio_Square) < 0)
    return nullptr;
  CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
  if (pix != nullptr) (*pix)->bounds = *bounds;
  return pix;
}

void cpixDispose(CPixHand pix) {
  CPixBlock* block = nullptr;
  {
    std::lock_guard lock(Live().mutex);
    if (pix == nullptr || Live().handles.erase(pix) == 0) return;
    block = reinterpret_cast<CPixBlock*>(pix);
  }
  // The last reference to a frame may go here: outside the table's lock.
  delete block;
}

std::uint8_t* cpixGetPixels(CPixHand pix) {
  CPix record;
  return Lookup(pix, &record) ? record.pixels : nullptr;
}

std::int32_t cpixGetRowbytes(CPixHand pix) {
  CPix record;
  return Lookup(pix, &record) ? record.rowBytes : 0;
}

void cpixGetBounds(CPixHand pix, YW::Rect* bounds) {
  if (bounds == nullptr) return;
  CPix record;
  *bounds = Lookup(pix, &record) ? record.bounds : YW::Rect{};
}

PWorldHand pwNew(CPixHand pix) {
  CPix record;
  if (!Lookup(pix, &record) || record.pixels == nullptr) return nullptr;
  auto* world = new PixelWorld{record.object, record.pixels, record.rowBytes};
  std::lock_guard lock(Live().mutex);
  Live().handles.insert(world);
  return world;
}

void pwDispose(PWorldHand world) {
  {
    std::lock_guard lock(Live().mutex);
    if (world == nullptr || Live().handles.erase(world) == 0) return;
  }
  delete world;
}

std::uint8_t* pwGetPixels(PWorldHand world) {
  std::lock_guard lock(Live().mutex);
  return world != nullptr && Live().handles.count(world) != 0 ? world->pixels : nullptr;
}

std::int32_t pwGetRowbytes(PWorldHand world) {
  std::lock_guard lock(Live().mutex);
  return world != nullptr && Live().handles.count(world) != 0 ? world->rowBytes : 0;
}

namespace PQ {

namespace {

// A CPix over the pixels of `frame` (not null), held by the reference
// `hold` gives; null without the buffer and layout faces.
template <class Hold>
CPixHand MakeOverFrame(YW::IVideoFrame* frame, Hold hold) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame, YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame, YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) return nullptr;
  return Make(hold(), frame->GetBounds(), buffer->GetPixels(), layout->GetRowBytes());
}

}  // namespace

CPixHand NewCPixFromVideoFrame(const YW::VideoFrameRef& frame) {
  if (!frame) return nullptr;
  return MakeOverFrame(frame.Get(), [&] { return KWB::InterfaceRef<KWB::KWBUnknown>(frame.Get()); });
}

CPixHand NewCPixFromVideoFrame(YW::VideoFrameRef&& frame) {
  YW::VideoFrameRef taken = std::move(frame);
  if (!taken) return nullptr;
  // The frame stays alive while `hold`'s reference is an argument of Make.
  return MakeOverFrame(taken.Get(),
                       [&] { return KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(taken.Detach()); });
}

CPixHand NewCPixFromVideoMemoryAccess(const KWB::InterfaceRef<IVideoFrameMemoryAccess>& memory) {
  if (!memory || memory->GetSize() <= 0 || memory->GetSize() > 0x7FFFFFFF) return nullptr;
  const auto size = static_cast<std::int32_t>(memory->GetSize());
  return Make(KWB::InterfaceRef<KWB::KWBUnknown>(memory.Get()), YW::Rect{0, 0, size, 1}, memory->GetMemory(),
              size);
}

YW::VideoFrameRef GetVideoFrameFromCPix(CPixHand pix) {
  CPix record;
  if (!Lookup(pix, &record)) return {};
  return YW::QueryFrameInterface<YW::IVideoFrame>(record.object.Get(), YW::kIID_IVideoFrame);
}

KWB::InterfaceRef<KWB::KWBUnknown> GetCPixHandFrameMapping(CPixHand pix) {
  CPix record;
  if (!Lookup(pix, &record)) return {};
  return record.object;
}

void DisposeCPixFromVideoFrame(CPixHand pix) { cpixDispose(pix); }

}  // namespace PQ

/*
 * Hands out samples whose picture is a frame of one video texture's ring, and keeps a record of
 * the format. SetFormat comes first, since the texture is created 0 x 0. Then, for each picture,
 * CreateSample takes a frame, the caller fills it, CommitSample marks the texture as changed and
 * the sample is released. lock_ guards the format record, not the texture.
 */
#include "mezzanine/windows/VideoTextureProvider.h"

#include "com/Result.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/ui/UITextureManager.h"

namespace kelvra::mezzanine {

namespace {

constexpr std::int32_t kFail = com::E_FAIL;

// The geometry of a record, never its pixels.
void CopyGeometry(qd::bitmap::bitmap_t& to, const qd::bitmap::bitmap_t& from) {
  // The target is reset before the source is read, so the two must be different records.
  to.Reset();
  to.width = from.width;
  to.height = from.height;
  std::copy(std::begin(from.rowBytes), std::end(from.rowBytes), to.rowBytes);
  to.bytesPerPixel = from.bytesPerPixel;
  // No plane pointer is copied, so the copy is marked as not owning pixels whatever the source
  // says.
  to.flags = static_cast<std::uint16_t>(from.flags | qd::bitmap::bitmap_t::kNotOwned);
  to.fourcc = from.fourcc;
  to.displayAspect = from.displayAspect;
}

}  // namespace

VideoTextureProvider::VideoSampleContainer::VideoSampleContainer(qd::ui::UITexture* texture,
                                                                 const qd::bitmap::bitmap_t& format)
    : texture_(texture) {
  // The sample holds its own reference, so the texture outlives the provider while a sample is
  // still out.
  texture_->AddRef();
  frameIndex_ = texture_->BeginFrameWrite(&picture);
  picture.displayAspect = format.displayAspect;
}

VideoTextureProvider::VideoSampleContainer::~VideoSampleContainer() { texture_->Release(); }

VideoTextureProvider::VideoTextureProvider(qd::ui::UITextureManager* manager, bool relayFormat)
    : relayFormat_(relayFormat) {
  // Without a manager texture_ stays null: SetFormat still stores the record, but CreateSample
  // fails.
  if (manager != nullptr) texture_ = manager->CreateTexture(0, 0, nullptr, 0, qd::ui::UITexture::kVideo);
}

VideoTextureProvider::~VideoTextureProvider() {
  if (texture_ != nullptr) texture_->Release();
}

void VideoTextureProvider::SetFormat(const qd::bitmap::bitmap_t& format) {
  qd::bitmap::bitmap_t record;
  CopyGeometry(record, format);
  if (texture_ != nullptr) {
    texture_->ConfigureVideo(format.width, format.height, format.fourcc, 0, kRingFrames);
    // Read back only after ConfigureVideo, because the texture's pixel format and pitch may differ
    // from the stream's, and whoever fills a frame must use the texture's.
    record.fourcc = texture_->format;
    record.bytesPerPixel = static_cast<std::uint16_t>(texture_->bytesPerPixel);
    record.rowBytes[0] = static_cast<std::int32_t>(texture_->pitch);
  }
  if (relayFormat_) crossbar->NotifyVideoTextureChanged(record.fourcc);
  StoreFormat(record);
}

const void* VideoTextureProvider::GetFillerSpec() {
  std::lock_guard hold(lock_);
  return &format_;
}

qd::bitmap::bitmap_t VideoTextureProvider::GetFormat() {
  std::lock_guard hold(lock_);
  qd::bitmap::bitmap_t copy;
  CopyGeometry(copy, format_);
  return copy;
}

void VideoTextureProvider::StoreFormat(const qd::bitmap::bitmap_t& format) {
  {
    // The lock ends before the crossbar is called: the mutex is not recursive, so a listener that
    // came back through GetFormat would otherwise deadlock.
    std::lock_guard hold(lock_);
    CopyGeometry(format_, format);
  }
  if (relayFormat_)
    crossbar->NotifyVideoFormat(static_cast<float>(format.width), static_cast<float>(format.height),
                                format.displayAspect);
}

std::int32_t VideoTextureProvider::CreateSample(const qd::bitmap::bitmap_t& format,
                                                qd::ctrl::VideoSample** sample) {
  if (sample == nullptr) return kFail;
  *sample = nullptr;
  if (texture_ == nullptr) return kFail;
  auto* container = new VideoSampleContainer(texture_, format);
  // A container is built even when the ring gives no frame, so failure shows only here. Releasing
  // it also gives back its texture reference, and the caller's pointer stays null.
  if (container->GetFrameIndex() < 0 || container->picture.planes[0] == nullptr) {
    container->Release();
    return kFail;
  }
  *sample = container;
  return 0;
}

void VideoTextureProvider::ReleaseSample(qd::ctrl::VideoSample* sample) {
  if (sample != nullptr) sample->Release();
}

void VideoTextureProvider::CommitSample(qd::ctrl::VideoSample* sample) {
  // A null sample or one of another type fails the cast and is ignored. The sample is not released
  // here; that stays with the caller.
  auto* container = dynamic_cast<VideoSampleContainer*>(sample);
  if (container != nullptr && container->GetFrameIndex() >= 0) container->GetTexture()->MarkFrameDirty();
}

}  // namespace kelvra::mezzanine

/*
 * Answers the format-independent codec calls from a Description given at construction. An object
 * starts with one reference and no stream; SetStream must succeed before GetInfo does, and the
 * stream then stays attached until destruction. The MIME type, extension, flag and pixel-format
 * queries never touch the stream, so they work before one is attached.
 */
#include "mediafiles/imageio/ImageIOCodec.h"

#include <cstring>

#include "mediafiles/imageio/ImageIOIds.h"
#include "picture/RowConverter.h"

namespace qd::imageio {

namespace {

std::atomic<std::int32_t> g_liveCodecs{0};

}  // namespace

void CopyMimeType(const char* text, char* buffer, std::uint32_t size) {
  if (buffer == nullptr) return;
  if (size == 0) size = 64;
  const std::size_t length = std::strlen(text);
  // The terminator counts: "image/png" has 9 characters and needs a size of 10; at 9 the text
  // comes back empty, not cut short.
  if (length + 1 > size) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, text, length + 1);
}

ImageIOCodec::ImageIOCodec(const Description& description) : qd::RefCounted(1), description_(description) {
  ++g_liveCodecs;
}

ImageIOCodec::~ImageIOCodec() {
  // Gives back the reference SetStream took.
  if (stream_) stream_->Release();
  --g_liveCodecs;
}

std::int32_t ImageIOCodec::LiveCount() { return g_liveCodecs.load(); }

com::HRESULT ImageIOCodec::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IImageIO) {
    *object = static_cast<IImageIO*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t ImageIOCodec::AddRef() { return static_cast<std::uint32_t>(qd::RefCounted::AddRef()); }

std::uint32_t ImageIOCodec::Release() { return static_cast<std::uint32_t>(qd::RefCounted::Release()); }

com::HRESULT ImageIOCodec::SetStream(com::IStream* stream, std::uint32_t /*reserved*/) {
  if (stream == nullptr) return kErrBadArgument;
  // Refusing a second stream keeps the held reference from being overwritten and leaked.
  if (stream_ != nullptr) return kErrStreamAttached;
  stream->AddRef();
  stream_ = stream;
  return com::S_OK;
}

com::HRESULT ImageIOCodec::GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (stream_ == nullptr) return kErrNoStream;
  if (bitmap) bitmap->Reset();
  if (properties) properties->Clear();
  return com::S_OK;
}

com::HRESULT ImageIOCodec::GetMimeType(char* buffer, std::uint32_t size) {
  CopyMimeType(description_.mimeType, buffer, size);
  return com::S_OK;
}

const char* ImageIOCodec::GetExtension(std::uint32_t index) {
  // Walking from the start lets a too-large index stop at the null terminator instead of reading
  // past the list.
  for (std::uint32_t i = 0; description_.extensions[i] != nullptr; ++i)
    if (i == index) return description_.extensions[i];
  return nullptr;
}

std::uint32_t ImageIOCodec::GetFormatFlag() { return description_.formatFlag; }

std::uint32_t ImageIOCodec::IsPixelFormatSupported(std::uint32_t code) {
  for (std::uint32_t i = 0; i < description_.saveFormatCount; ++i) {
    bitmap::RowInterleaver interleaver = nullptr;
    // The first save format that pairs with `code` settles the answer; an empty list gives 1.
    if (bitmap::GetRowConverter(description_.saveFormats[i], code, nullptr, &interleaver) != nullptr)
      return 0;
  }
  return 1;
}

}  // namespace qd::imageio

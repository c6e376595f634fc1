/*
 * Reads a stream either in one request or through a buffer that Fill replaces once Read has used
 * it up. position_ and end_ bound the unread bytes, and ended_ records a short read, after which
 * the stream is not asked again. An early end gives zeros and S_FALSE, which is not negative, so a
 * caller that tests only hr < 0 goes on.
 */
#include "mediafiles/imageio/StreamReader.h"

#include <cstring>

namespace qd::imageio {

com::HRESULT ReadExactly(com::IStream* stream, void* buffer, std::uint32_t count) {
  std::uint32_t read = 0;
  const com::HRESULT hr = stream->Read(buffer, count, &read);
  if (hr < 0) return hr;
  if (read > count) read = count;
  if (read < count) {
    std::memset(static_cast<std::uint8_t*>(buffer) + read, 0, count - read);
    return com::S_FALSE;
  }
  return com::S_OK;
}

std::uint64_t BytesLeft(com::IStream* stream) {
  std::uint64_t here = 0, end = 0;
  if (stream->Seek(0, com::STREAM_SEEK_CUR, &here) < 0) return UINT64_MAX;
  if (stream->Seek(0, com::STREAM_SEEK_END, &end) < 0) return UINT64_MAX;
  // Puts the position back, so that measuring does not disturb the next read.
  if (stream->Seek(static_cast<std::int64_t>(here), com::STREAM_SEEK_SET, nullptr) < 0) return UINT64_MAX;
  return end > here ? end - here : 0;
}

std::uint64_t StreamReader::BytesLeft() {
  const std::uint64_t buffered = end_ - position_;
  if (ended_) return buffered;
  const std::uint64_t left = imageio::BytesLeft(stream_);
  // Adding to UINT64_MAX would wrap, so unknown stays unknown.
  return left == UINT64_MAX ? left : buffered + left;
}

StreamReader::StreamReader(com::IStream* stream) : stream_(stream), buffer_(new std::uint8_t[kSize]) {}

com::HRESULT StreamReader::Fill() {
  std::uint32_t read = 0;
  const com::HRESULT hr = stream_->Read(buffer_.get(), kSize, &read);
  if (hr < 0) return hr;
  // A larger end_ would send Read past the buffer.
  if (read > kSize) read = kSize;
  position_ = 0;
  end_ = read;
  // A short read is the end: files answer a read past their end with a failure.
  if (read < kSize) ended_ = true;
  return com::S_OK;
}

com::HRESULT StreamReader::Read(void* buffer, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    if (position_ == end_) {
      if (ended_) {
        std::memset(out, 0, count);
        return com::S_FALSE;
      }
      const com::HRESULT hr = Fill();
      if (hr < 0) return hr;
      continue;
    }
    // With 4 bytes buffered and 10 wanted, this pass takes 4, then Fill runs and the other 6
    // follow.
    const std::uint32_t n = count < end_ - position_ ? count : end_ - position_;
    std::memcpy(out, buffer_.get() + position_, n);
    position_ += n;
    out += n;
    count -= n;
  }
  return com::S_OK;
}

}  // namespace qd::imageio

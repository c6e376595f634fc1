/*
 * Presents an HTTP resource as a file that can be read and seeked. buffer_ holds fill_ bytes
 * starting at file offset bufferOffset_, index_ is the read position relative to that offset, and
 * streamPosition_ is the offset of the next body byte from the connection. Seek moves index_
 * inside the buffer where it can and otherwise calls Reconnect, whose response headers set the
 * offset and total size through OnHeaderLine. Read closes any gap between the stream and index_.
 */
#include "framework/os/HttpFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace qd::os {

namespace {

bool HasPrefix(const std::string& line, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != 0; ++i) {
    if (i >= line.size() || std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  }
  return true;
}

// Leading decimal digits of `text` from `at`; -1 when there are none.
std::int64_t Number(const std::string& text, std::size_t at) {
  std::int64_t value = -1;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Stops before the next digit could overflow; such a number counts as missing.
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = (value < 0 ? 0 : value * 10) + (text[at] - '0');
  }
  return value;
}

}  // namespace

HttpFile::HttpFile(const char16_t* url, std::uint32_t mode, bool gzipAllowed, std::uint32_t timeout)
    : File(url, mode), HttpClient(url), gzipAllowed_(gzipAllowed), timeout_(timeout) {
  // Called from the body so that the response lines already reach this class's OnHeaderLine.
  Reconnect(0);
}

void HttpFile::OnHeaderLine(const std::string& line) {
  if (HasPrefix(line, "http/") || HasPrefix(line, "icy ")) {
    // A new response (after a redirect): nothing of the last one holds.
    totalSize_ = 0;
    bufferOffset_ = 0;
    rangeTotal_ = false;
  } else if (HasPrefix(line, "content-length:")) {
    std::size_t at = 15;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::int64_t length = Number(line, at);
    // For a partial response this length covers just the part sent, so a total from the range
    // header wins in either order. "bytes 500-999/1000" comes with a length of 500 but sets the
    // size to 1000.
    if (length >= 0 && !rangeTotal_) totalSize_ = length;
  } else if (HasPrefix(line, "content-range: bytes ")) {
    const std::int64_t first = Number(line, 21);
    if (first >= 0) bufferOffset_ = first;
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos) {
      const std::int64_t total = Number(line, slash + 1);
      if (total >= 0) {
        totalSize_ = total;
        rangeTotal_ = true;
      }
    }
  }
}

std::int32_t HttpFile::Reconnect(std::int64_t offset) {
  bufferOffset_ = 0;
  totalSize_ = 0;
  index_ = fill_ = 0;
  if (Connect() < 0) return -1;
  // Asks for data from kRewind bytes before the offset; at or below kRewind it asks for the whole
  // resource.
  const std::uint64_t start = offset > kRewind ? static_cast<std::uint64_t>(offset - kRewind) : 0;
  if (SendRequest(start, gzipAllowed_, timeout_) < 0) {
    socket()->Close();
    return -1;
  }
  const std::int32_t n = ReadBody(buffer_, kBufferSize, timeout_);
  if (n < 0) {
    socket()->Close();
    return -1;
  }
  fill_ = n;
  // bufferOffset_ now holds the start the server reported, or 0 when it sent no range.
  streamPosition_ = bufferOffset_ + n;
  return 0;
}

std::int32_t HttpFile::Read(void* buffer, std::int32_t count, IORequest*) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  std::int32_t copied = 0;
  while (copied < count) {
    if (index_ >= fill_) {
      // Past the buffered bytes (after a seek): the body up to the index
      // goes, then the buffer is filled again from there.
      const std::int64_t target = bufferOffset_ + index_;
      while (streamPosition_ < target) {
        unsigned char waste[kBufferSize];
        const auto want =
            static_cast<std::int32_t>(std::min<std::int64_t>(target - streamPosition_, kBufferSize));
        const std::int32_t n = ReadBody(waste, want, timeout_);
        // Bytes already copied are reported first; the failure is left to a later call.
        if (n <= 0) return copied > 0 ? copied : n;
        streamPosition_ += n;
      }
      // The target was computed from the old offset and index, so these are replaced only now.
      bufferOffset_ = target;
      index_ = fill_ = 0;
      const std::int32_t n = ReadBody(buffer_, kBufferSize, timeout_);
      if (n < 0) return copied > 0 ? copied : n;
      if (n == 0) break;
      fill_ = n;
      streamPosition_ += n;
    }
    const std::int32_t n = std::min(fill_ - index_, count - copied);
    std::memcpy(out + copied, buffer_ + index_, static_cast<std::size_t>(n));
    index_ += n;
    copied += n;
  }
  return copied;
}

std::int64_t HttpFile::Seek(std::int64_t offset, std::int32_t origin) {
  // From the end, the offset counts backwards: size 1000 and offset 100 give 900.
  const std::int64_t target = origin == 1   ? bufferOffset_ + index_ + offset
                              : origin == 2 ? totalSize_ - offset
                                            : offset;
  if (target < 0) return -1;
  // The position right behind the buffer is included, because the stream continues there without a
  // new request.
  if (target >= bufferOffset_ && target <= bufferOffset_ + fill_) {
    index_ = static_cast<std::int32_t>(target - bufferOffset_);
    return target;
  }
  if (Reconnect(target) < 0) return -1;
  // If the server ignored the range and started at 0, the index lies far beyond fill_, and the
  // next Read discards the body up to it.
  const std::int64_t index = target - bufferOffset_;
  if (index < 0 || index > INT32_MAX) return -1;
  index_ = static_cast<std::int32_t>(index);
  return target;
}

// A line longer than size - 1 is split over several calls. An empty line still returns its line
// feed, so -1 means that nothing could be read.
std::int32_t HttpFile::ReadLine(char* buffer, std::int32_t size) {
  if (buffer == nullptr || size < 1) return -1;
  std::int32_t n = 0;
  while (n < size - 1) {
    char c;
    if (Read(&c, 1, nullptr) != 1) break;
    buffer[n++] = c;
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0 ? n : -1;
}

std::int32_t HttpFile::IsOpen() { return socket() != nullptr ? socket()->IsOpen() : -1; }

std::uint32_t HttpFile::GetFlags() {
  std::uint32_t flags = 0x11401D;
  // atEnd() speaks of the connection; buffered bytes may still be unread.
  flags |= atEnd() ? 0x42000u : 0x2000u;
  if (IsOpen() != 0) flags |= kFileNotOpen;
  return flags;
}

}  // namespace qd::os

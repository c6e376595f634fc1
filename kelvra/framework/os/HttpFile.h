#pragma once

#include <cstdint>

#include "framework/os/File.h"
#include "framework/os/HttpClient.h"

namespace qd::os {

// A web resource as a read-only file ("http://" names). A 1 KiB read-ahead
// buffer sits in front of the connection; a seek outside it makes a new
// ranged request that starts 4096 bytes before the sought offset (so that
// a little seeking back costs nothing). Every wait for the server is bounded
// by the time-out, 30 s unless given, on the process clock.
class HttpFile : public File, public HttpClient {
 public:
  static constexpr std::int32_t kBufferSize = 1024;
  static constexpr std::int64_t kRewind = 4096;

  // Requests the resource from offset 0 at once; a failed request leaves
  // the file not open. Files opened by name do not accept gzip bodies.
  HttpFile(const char16_t* url, std::uint32_t mode, bool gzipAllowed,
           std::uint32_t timeout = HttpClient::kDefaultTimeout);

  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void*, std::int32_t, IORequest*) override { return -1; }
  // Origin 2 counts back from the announced size.
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  // The size the server announced.
  std::int64_t GetSize() override { return totalSize_; }
  std::int32_t SetSize(std::int64_t) override { return -1; }
  // Body bytes up to and including a line feed, at most size - 1 of them,
  // terminated; -1 when there are none.
  std::int32_t ReadLine(char* buffer, std::int32_t size) override;
  std::int32_t IsOpen() override;
  std::uint32_t GetFlags() override;

  // A new request from `offset`: 0 or -1.
  std::int32_t Reconnect(std::int64_t offset);

  void OnHeaderLine(const std::string& line) override;

 protected:
  ~HttpFile() override = default;

 private:
  std::int64_t totalSize_ = 0;
  bool rangeTotal_ = false;  // the size came from Content-Range
  std::int64_t bufferOffset_ = 0;
  std::int32_t index_ = 0;
  std::int32_t fill_ = 0;
  // The resource offset of the next body byte the connection delivers.
  std::int64_t streamPosition_ = 0;
  unsigned char buffer_[kBufferSize] = {};
  bool gzipAllowed_;
  std::uint32_t timeout_;
};

}  // namespace qd::os

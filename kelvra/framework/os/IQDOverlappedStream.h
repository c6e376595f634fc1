#pragma once

#include <cstdint>

#include "com/Stream.h"
#include "framework/os/File.h"

// {A8B1D63A-A3C4-415C-8B6F-14C11826A159}
inline constexpr com::IID IID_IQDOverlappedStream{
    0xA8B1D63A, 0xA3C4, 0x415C, {0x8B, 0x6F, 0x14, 0xC1, 0x18, 0x26, 0xA1, 0x59}};
// {1B171598-DA68-41B8-85E7-166E7FD93927}
inline constexpr com::IID IID_IQDMappedStream{
    0x1B171598, 0xDA68, 0x41B8, {0x85, 0xE7, 0x16, 0x6E, 0x7F, 0xD9, 0x39, 0x27}};

// The COM stream of a file with the framework's asynchronous extension: each
// operation carries the caller's request record.
class IQDOverlappedStream : public com::IStream {
 public:
  virtual ~IQDOverlappedStream() = default;
  virtual com::HRESULT ReadAsync(void* buffer, std::uint32_t count, qd::os::File::IORequest* request) = 0;
  virtual com::HRESULT WriteAsync(const void* buffer, std::uint32_t count,
                                  qd::os::File::IORequest* request) = 0;
  virtual com::HRESULT GetAsyncResult(qd::os::File::IORequest* request, std::uint32_t* bytes, bool wait) = 0;
  virtual com::HRESULT CancelAsync(qd::os::File::IORequest* request) = 0;
};

// A memory-mapping view of a stream's file.
class IQDMappedStream : public com::IUnknown {
 public:
  virtual ~IQDMappedStream() = default;
  virtual com::HRESULT MapView(std::uint64_t offset, std::uint32_t size, bool readOnly, void** address) = 0;
  virtual com::HRESULT UnmapView(void* address) = 0;
  virtual com::HRESULT FlushView(void* address, std::uint32_t size) = 0;
};

#pragma once

#include <cstdint>

#include "framework/os/File.h"
#include "framework/os/IQDOverlappedStream.h"
#include "framework/property/RefCounted.h"

namespace qd::os {

// One open file as a COM stream. Every failure of the file becomes E_FAIL;
// short reads are S_FALSE. The stream owns one reference to its file.
class MyStream : public IQDOverlappedStream, public qd::RefCounted {
 public:
  // Maps the file through IQDMappedStream; keeps its stream alive.
  class MyMapper : public IQDMappedStream, public qd::RefCounted {
   public:
    MyMapper(MyStream* stream, File::Map* map);

    com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    com::HRESULT MapView(std::uint64_t offset, std::uint32_t size, bool readOnly, void** address) override;
    com::HRESULT UnmapView(void* address) override;
    com::HRESULT FlushView(void* address, std::uint32_t size) override;

   protected:
    ~MyMapper() override;

   private:
    MyStream* stream_;
    File::Map* map_;
  };

  // Takes over the caller's reference to `file`.
  explicit MyStream(File* file);

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  com::HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
  com::HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
  com::HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  com::HRESULT SetSize(std::uint64_t size) override;
  com::HRESULT CopyTo(com::IStream* target, std::uint64_t count, std::uint64_t* read,
                      std::uint64_t* written) override;
  com::HRESULT Commit(std::uint32_t flags) override;
  com::HRESULT Revert() override;
  com::HRESULT LockRegion(std::uint64_t offset, std::uint64_t length, std::uint32_t lockType) override;
  com::HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t length, std::uint32_t lockType) override;
  com::HRESULT Stat(com::STATSTG* stat, std::uint32_t flags) override;
  com::HRESULT Clone(com::IStream** clone) override;
  com::HRESULT ReadAsync(void* buffer, std::uint32_t count, File::IORequest* request) override;
  com::HRESULT WriteAsync(const void* buffer, std::uint32_t count, File::IORequest* request) override;
  com::HRESULT GetAsyncResult(File::IORequest* request, std::uint32_t* bytes, bool wait) override;
  com::HRESULT CancelAsync(File::IORequest* request) override;

  File* file() const { return file_; }

 protected:
  ~MyStream() override;

 private:
  File* file_;
};

// Wraps an open file as a stream that takes over the caller's reference; a
// file that is not open is released and null returned. Callers pass the
// result of OpenFile straight in.
MyStream* CreateFileStream(File* file);

}  // namespace qd::os

/*
 * Adapts a File to the COM stream interfaces by turning its signed results, where negative means
 * failure, into result codes and separate counts. A stream comes from CreateFileStream, holds one
 * file reference for its whole life and releases it in the destructor. Asking it for the mapping
 * interface creates a separate MyMapper, which owns a File::Map and holds a reference to the
 * stream, so the file outlives the last view object. The asynchronous calls pass the caller's
 * request record down to the file and store the count in it.
 */
#include "framework/os/MyStream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace qd::os {

namespace {

constexpr std::uint32_t kCopyStep = 262144;

// File counts are signed, so a larger count would turn negative: 0xFFFFFFFF becomes 2147483647,
// and the caller sees a short transfer.
std::int32_t ClampCount(std::uint32_t count) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT_MAX));
}

}  // namespace

// The reference is consumed on both paths, so the caller must not release the file afterwards, not
// even when null comes back.
MyStream* CreateFileStream(File* file) {
  if (file == nullptr) return nullptr;
  if (file->IsOpen() != 0) {
    file->Release();
    return nullptr;
  }
  return new MyStream(file);
}

// The count starts at 1 for the creator, and the file gets no AddRef because its reference is
// taken over.
MyStream::MyStream(File* file) : RefCounted(1), file_(file) {}

MyStream::~MyStream() {
  if (file_ != nullptr) file_->Release();
}

com::HRESULT MyStream::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_FAIL;
  *object = nullptr;
  if (iid == com::IID_IUnknown || iid == com::IID_ISequentialStream || iid == com::IID_IStream ||
      iid == IID_IQDOverlappedStream) {
    // The casts to IQDOverlappedStream pick one base for all four ids, so the IUnknown pointer is
    // the same on each query.
    AddRef();
    *object = static_cast<IQDOverlappedStream*>(this);
    return com::S_OK;
  }
  if (iid == IID_IQDMappedStream) {
    File::Map* map = file_->CreateMap();
    if (map == nullptr) return com::E_FAIL;
    *object = static_cast<IQDMappedStream*>(new MyMapper(this, map));
    return com::S_OK;
  }
  return com::E_FAIL;
}

std::uint32_t MyStream::AddRef() { return static_cast<std::uint32_t>(RefCounted::AddRef()); }

std::uint32_t MyStream::Release() { return static_cast<std::uint32_t>(RefCounted::Release()); }

com::HRESULT MyStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  const std::int32_t n = file_->Read(buffer, ClampCount(count), nullptr);
  // On failure the caller's count is left untouched. A file that returns -1 at its end, as a
  // memory file does, gives E_FAIL here and not an S_FALSE with 0 bytes.
  if (n < 0) return com::E_FAIL;
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return static_cast<std::uint32_t>(n) == count ? com::S_OK : com::S_FALSE;
}

com::HRESULT MyStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
  const std::int32_t n = file_->Write(buffer, ClampCount(count), nullptr);
  if (n < 0) return com::E_FAIL;
  if (written != nullptr) *written = static_cast<std::uint32_t>(n);
  return com::S_OK;
}

// The origin goes to the file unchanged, so its direction rules apply: a memory file counts origin
// 2 back from the size.
com::HRESULT MyStream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) {
  const std::int64_t at = file_->Seek(move, static_cast<std::int32_t>(origin));
  if (at < 0) return com::E_FAIL;
  if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(at);
  return com::S_OK;
}

com::HRESULT MyStream::SetSize(std::uint64_t size) {
  return file_->SetSize(static_cast<std::int64_t>(size)) < 0 ? com::E_FAIL : com::S_OK;
}

com::HRESULT MyStream::CopyTo(com::IStream* target, std::uint64_t count, std::uint64_t* read,
                              std::uint64_t* written) {
  // The totals are cleared first and updated per step, so they tell how far the copy came even
  // when it fails.
  if (read != nullptr) *read = 0;
  if (written != nullptr) *written = 0;
  if (target == nullptr) return com::E_FAIL;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyStep]);
  if (!buffer) return com::E_FAIL;
  while (count > 0) {
    // A count of 300000 is copied as 262144 and then 37856 bytes.
    const std::int32_t step = static_cast<std::int32_t>(std::min<std::uint64_t>(count, kCopyStep));
    const std::int32_t n = file_->Read(buffer.get(), step, nullptr);
    // The end of the source and a read error both stop the loop; with bytes still to copy, the
    // result is E_FAIL.
    if (n <= 0) break;
    if (read != nullptr) *read += static_cast<std::uint64_t>(n);
    std::uint32_t out = 0;
    if (target->Write(buffer.get(), static_cast<std::uint32_t>(n), &out) < 0) break;
    if (written != nullptr) *written += out;
    count -= std::min<std::uint64_t>(count, out);
    // A target that accepts nothing would otherwise keep the loop running until the source ends.
    if (out == 0) break;
  }
  return count == 0 ? com::S_OK : com::E_FAIL;
}

com::HRESULT MyStream::Commit(std::uint32_t) { return file_->Flush() < 0 ? com::E_FAIL : com::S_OK; }

com::HRESULT MyStream::Revert() { return com::E_FAIL; }

com::HRESULT MyStream::LockRegion(std::uint64_t offset, std::uint64_t length, std::uint32_t lockType) {
  // Any type other than LOCK_EXCLUSIVE is taken as a shared lock.
  const bool shared = lockType != com::LOCK_EXCLUSIVE;
  return file_->Lock(offset, length, shared, nullptr) < 0 ? com::E_FAIL : com::S_OK;
}

com::HRESULT MyStream::UnlockRegion(std::uint64_t offset, std::uint64_t length, std::uint32_t) {
  return file_->Unlock(offset, length, nullptr) < 0 ? com::E_FAIL : com::S_OK;
}

com::HRESULT MyStream::Stat(com::STATSTG* stat, std::uint32_t flags) {
  if (stat == nullptr) return com::E_FAIL;
  *stat = com::STATSTG{};
  if (!(flags & com::STATFLAG_NONAME)) {
    const std::u16string& name = file_->Name();
    // The copy includes the terminator and comes from the COM task allocator, because the caller
    // frees it with CoTaskMemFree. If the allocation fails, pwcsName stays null and the call still
    // succeeds.
    auto* copy = static_cast<char16_t*>(com::CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
    if (copy != nullptr) {
      std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
      stat->pwcsName = copy;
    }
  }
  stat->type = com::STGTY_STREAM;
  const std::int64_t size = file_->GetSize();
  // An unknown size, reported as negative, would become a huge unsigned number, so it is given as
  // 0.
  stat->cbSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  FileTime creation = 0, lastWrite = 0;
  if (file_->GetTimes(&creation, &lastWrite) == 0) {
    stat->ctime = creation;
    stat->mtime = lastWrite;
  }
  stat->grfLocksSupported = com::LOCK_WRITE;
  return com::S_OK;
}

com::HRESULT MyStream::Clone(com::IStream** clone) {
  if (clone != nullptr) *clone = nullptr;
  return com::E_FAIL;
}

com::HRESULT MyStream::ReadAsync(void* buffer, std::uint32_t count, File::IORequest* request) {
  const std::int32_t n = file_->Read(buffer, ClampCount(count), request);
  if (request == nullptr) return n < 0 ? com::E_FAIL : com::S_OK;
  // Overwrites the record after the call, so a failed read leaves 0 there and not a negative code.
  request->result = n < 0 ? 0 : n;
  return n < 0 ? com::E_FAIL : com::S_OK;
}

com::HRESULT MyStream::WriteAsync(const void* buffer, std::uint32_t count, File::IORequest* request) {
  const std::int32_t n = file_->Write(buffer, ClampCount(count), request);
  if (request == nullptr) return n < 0 ? com::E_FAIL : com::S_OK;
  request->result = n < 0 ? 0 : n;
  return n < 0 ? com::E_FAIL : com::S_OK;
}

com::HRESULT MyStream::GetAsyncResult(File::IORequest* request, std::uint32_t* bytes, bool wait) {
  const std::int32_t n = file_->GetResult(request, wait);
  if (n < 0) return com::E_FAIL;
  if (bytes != nullptr) *bytes = static_cast<std::uint32_t>(n);
  return com::S_OK;
}

com::HRESULT MyStream::CancelAsync(File::IORequest* request) {
  // One request is not broken off but waited for, until its result is collected; a null request
  // cancels everything on the file.
  const std::int32_t rc = request != nullptr ? file_->GetResult(request, true) : file_->CancelAll();
  return rc < 0 ? com::E_FAIL : com::S_OK;
}

// ---------------------------------------------------------------- mapper

MyStream::MyMapper::MyMapper(MyStream* stream, File::Map* map) : RefCounted(1), stream_(stream), map_(map) {
  stream_->AddRef();
}

MyStream::MyMapper::~MyMapper() {
  // The map goes first, while the stream's reference still keeps the file alive.
  delete map_;
  stream_->Release();
}

com::HRESULT MyStream::MyMapper::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_FAIL;
  if (iid == com::IID_IUnknown || iid == IID_IQDMappedStream) {
    AddRef();
    *object = static_cast<IQDMappedStream*>(this);
    return com::S_OK;
  }
  // Other ids go to the stream, so a caller can get from the mapper back to IStream.
  return stream_->QueryInterface(iid, object);
}

std::uint32_t MyStream::MyMapper::AddRef() { return static_cast<std::uint32_t>(RefCounted::AddRef()); }

std::uint32_t MyStream::MyMapper::Release() { return static_cast<std::uint32_t>(RefCounted::Release()); }

com::HRESULT MyStream::MyMapper::MapView(std::uint64_t offset, std::uint32_t size, bool readOnly,
                                         void** address) {
  if (address == nullptr) return com::E_INVALIDARG;
  *address = map_->MapView(offset, size, readOnly);
  return *address == nullptr ? com::E_FAIL : com::S_OK;
}

com::HRESULT MyStream::MyMapper::UnmapView(void* address) {
  map_->UnmapView(address);
  return com::S_OK;
}

com::HRESULT MyStream::MyMapper::FlushView(void* address, std::uint32_t size) {
  return map_->FlushView(address, size) < 0 ? com::E_FAIL : com::S_OK;
}

}  // namespace qd::os

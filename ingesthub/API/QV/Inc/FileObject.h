#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "IngesthubExport.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/File.h"

namespace QV {

// The library's file of the back end: a path and a foundation-library file
// behind JQ::IFile (it also answers KWBUnknown), counted; the last release
// closes the file.
class INGESTHUB_API FileObject final : public JQ::IFile {
 public:
  // A new object with its path set, seen through JQ::IFile.
  static KWB::InterfaceRef<JQ::IFile> Create(const std::u16string& path);

  std::int32_t AddRef() override { return count_.fetch_add(1) + 1; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  std::int32_t Open(std::uint32_t access) override;
  std::int32_t Open(std::uint32_t access, std::uint32_t disposition, std::uint32_t share) override;
  std::int32_t OpenUncached(std::uint32_t access, std::uint32_t disposition, std::uint32_t share) override;
  std::int32_t Move(const std::u16string& newPath) override;
  std::int32_t Close() override { return file_.Close(); }
  std::int32_t Delete() override;
  std::u16string GetPath() override { return path_; }
  std::int64_t GetSize() override { return file_.GetSize(); }
  std::int64_t GetReserved64() override { return 0; }
  std::int32_t GetReserved32() override { return 0; }
  void SetPath(const std::u16string& path) override { path_ = path; }
  std::intptr_t GetPlatformFileHandle() override { return file_.GetPlatformFileHandle(); }
  KWB::InterfaceRef<JQ::IFile> GetSelf() override { return KWB::InterfaceRef<JQ::IFile>(this); }

  // Reads up to `size` bytes at the file position: the count read, or -1.
  std::int64_t Read(void* buffer, std::int64_t size);

 private:
  explicit FileObject(std::u16string path) : path_(std::move(path)) {}
  ~FileObject() = default;

  std::atomic<std::int32_t> count_{0};
  std::u16string path_;
  KWB::File file_;
};

}  // namespace QV

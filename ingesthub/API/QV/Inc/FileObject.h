#pragma once

#include <cstdint>
#include <string>

#include "IngesthubExport.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/File.h"
#include "Tapewell/CountedObject.h"

namespace QV {

// The library's file of the back end: a path and a foundation-library file
// behind JQ::IFile (it also answers KWBUnknown), counted; the last release
// closes the file.
class INGESTHUB_API FileObject final : public YW::CountedObject<JQ::IFile, JQ::kIID_IFile> {
 public:
  // A new object with its path set, seen through JQ::IFile.
  static KWB::InterfaceRef<JQ::IFile> Create(const std::u16string& path);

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
  ~FileObject() override = default;
  friend class YW::CountedObject<JQ::IFile, JQ::kIID_IFile>;

  std::u16string path_;
  KWB::File file_;
};

}  // namespace QV

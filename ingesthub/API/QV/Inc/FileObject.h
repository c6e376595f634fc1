#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IngesthubExport.h"

namespace QV {

// A file opened for reading, by path. Closed when the object goes.
class INGESTHUB_API FileObject {
 public:
  static std::unique_ptr<FileObject> Create(const std::u16string& path);
  ~FileObject();
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  // False when the file cannot be opened (missing, a folder, no permission).
  bool OpenForRead();
  // The size in bytes; -1 when the file is not open.
  std::int64_t SizeOnDisk() const;
  // Up to `size` bytes from the current position; the count read, or -1.
  std::int64_t Read(void* buffer, std::int64_t size);
  void Close();

 private:
  explicit FileObject(std::string path) : path_(std::move(path)) {}
  std::string path_;
  int descriptor_ = -1;
};

}  // namespace QV

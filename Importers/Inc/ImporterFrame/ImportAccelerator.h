#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/Guid.h"
#include "hostsuites/MediaAcceleratorSuite.h"

namespace ImporterFrame {

// One media file's accelerator file: a data block of the importer's that
// saves parsing the file again, kept in a file the host's suite places and
// finds. The file is found by the media's identity and a key made from the
// extension, the path and the modification time, so a changed or moved
// media file never finds a stale block.
//
// File layout (little-endian): version (4 bytes), the key as GUID text and
// its NUL (37 bytes), then the data block.
class ImportAccelerator {
 public:
  static constexpr std::uint32_t kVersion = 4;
  // A data block larger than this is read as none.
  static constexpr std::size_t kMaxDataBytes = 1u << 20;

  ImportAccelerator(const MediaAcceleratorSuite* suite, std::u16string extension, std::u16string mediaPath);
  virtual ~ImportAccelerator() = default;

  virtual std::u16string GetPath() const { return path_; }
  // Makes the key from the extension, the path and the media's modification
  // time, and replaces `identity` by a hash of it. Negative when the time
  // cannot be read (nothing changed then).
  virtual std::int32_t ComputeKey(com::GUID* identity, com::GUID* key) const;

  // The data block of the current accelerator file, or negative.
  std::int32_t Read(std::vector<std::uint8_t>* data) const;
  // Writes a new accelerator file and registers it. The bytes go to a
  // temporary name that is renamed into place only when whole, and removed
  // when anything fails, so a half-written file is never found.
  std::int32_t Write(const void* data, std::size_t size) const;

  // GUID text of 36 characters, upper-case, no braces; and back.
  static std::string GuidText(const com::GUID& guid);
  static bool ParseGuid(const char* text, com::GUID* guid);

 private:
  // The media's hashed identity and the key as texts, from the suite's
  // identity; negative when either cannot be made.
  std::int32_t KeyTexts(std::string* identityText, std::string* keyText) const;

  const MediaAcceleratorSuite* suite_;
  std::u16string extension_;
  std::u16string path_;
};

}  // namespace ImporterFrame

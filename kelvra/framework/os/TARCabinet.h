#pragma once

#include <cstdint>
#include <string>

#include "framework/os/FileCabinet.h"

namespace qd::os {

// POSIX ustar archives: 512-byte headers with octal numbers, each entry's
// data padded to a multiple of 512 bytes, two zero blocks at the end and the
// archive filled with zero blocks to at least 10240 bytes.
class TARCabinet : public FileCabinet {
 public:
  static constexpr std::uint32_t kBlock = 512;
  static constexpr std::uint32_t kMinimumArchive = 10240;

  // Builds the 512-byte header of an entry. False when the name cannot be
  // stored: empty, or too long for the name field and not splittable at a
  // slash into a prefix of at most 155 bytes and a name of at most 99.
  static bool BuildHeader(const std::string& name, std::uint64_t size, unsigned char header[kBlock]);

  // The header's checksum: the sum of its bytes taken as signed values,
  // with the checksum field counted as eight spaces.
  static std::int32_t Checksum(const unsigned char header[kBlock], bool signedBytes);

  std::int32_t NextEntry() override;
  std::int32_t WriteEntryHeader(const char16_t* name, std::uint64_t size) override;
  std::int32_t SkipEntry() override;
  std::int64_t GetEntrySize() override { return size_; }
  bool MatchEntry(const char16_t* inner) override;
  std::int32_t Finish() override;
  std::int32_t RemoveEntry() override;

 protected:
  using FileCabinet::FileCabinet;

 private:
  std::string name_;
  std::int64_t size_ = 0;
};

}  // namespace qd::os

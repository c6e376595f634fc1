/*
 * Reads and writes the ustar headers around entry data in the container. NextEntry checks a header
 * and keeps its name and size, which MatchEntry and SkipEntry then use, so it must run before
 * them. WriteEntryHeader builds a header with BuildHeader and writes it at the current position.
 * Finish pads and terminates the archive, and RemoveEntry leaves the container where a replacement
 * entry belongs.
 */
#include "framework/os/TARCabinet.h"

#include <cstdio>
#include <cstring>

#include "framework/os/OpenFile.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixField = 155;
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kChecksumOffset = 148;
constexpr std::size_t kMagicOffset = 257;
constexpr std::size_t kVersionOffset = 263;
constexpr std::size_t kPrefixOffset = 345;
// 11 octal digits.
constexpr std::uint64_t kMaxSize = (1ull << 33) - 1;

void Put(unsigned char* header, std::size_t offset, const char* text, std::size_t length) {
  std::memcpy(header + offset, text, length);
}

// Text of a field up to its first zero byte, at most `length` bytes.
std::string Field(const unsigned char* header, std::size_t offset, std::size_t length) {
  // A name may fill its whole field without a terminating zero, so the scan is bounded.
  const auto* begin = reinterpret_cast<const char*>(header + offset);
  return std::string(begin, strnlen(begin, length));
}

}  // namespace

// Both sums agree while all bytes are below 128; they differ for non-ASCII names, which is why the
// caller picks the kind.
std::int32_t TARCabinet::Checksum(const unsigned char header[kBlock], bool signedBytes) {
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool inField = i >= kChecksumOffset && i < kChecksumOffset + 8;
    const unsigned char b = inField ? ' ' : header[i];
    sum += signedBytes ? static_cast<signed char>(b) : b;
  }
  return sum;
}

bool TARCabinet::BuildHeader(const std::string& name, std::uint64_t size, unsigned char header[kBlock]) {
  if (name.empty() || size > kMaxSize) return false;
  std::memset(header, 0, kBlock);
  std::string prefix;
  std::string rest = name;
  if (name.size() >= kNameField) {
    // The first slash that leaves both parts short enough; a name that cannot
    // be split so is refused rather than cut.
    std::size_t at = std::string::npos;
    // With 150 bytes and slashes at 40 and 60, the first would leave 109 bytes for the name, so
    // the split is at 60, leaving 89. The slash itself is not stored.
    for (std::size_t i = 0; i < name.size() && i <= kPrefixField; ++i) {
      if (name[i] == '/' && i > 0 && name.size() - i - 1 <= kNameField - 1 && name.size() - i - 1 > 0) {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) return false;
    prefix = name.substr(0, at);
    rest = name.substr(at + 1);
  }
  Put(header, kNameOffset, rest.data(), rest.size());
  // These fields are constants, so the same name and size give the same header. The zero fill
  // supplies their terminators.
  Put(header, 100, "0100700", 7);
  Put(header, 108, "0000764", 7);
  Put(header, 116, "0001001", 7);
  char digits[16];
  // A size of 1000 becomes "00000001750".
  std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(size));
  Put(header, kSizeOffset, digits, 11);
  Put(header, 136, "10302767750", 11);
  header[156] = '0';
  // POSIX magic and version: every reader takes the prefix field of these.
  Put(header, kMagicOffset, "ustar", 6);
  Put(header, kVersionOffset, "00", 2);
  Put(header, 265, "Administrator", 13);
  Put(header, 297, "None", 4);
  if (!prefix.empty()) Put(header, kPrefixOffset, prefix.data(), prefix.size());
  // Computed last, since it covers the other fields. Sixteen bits fit six octal digits, and a
  // negative sum wraps instead of printing a sign.
  const std::int32_t sum = Checksum(header, true) & 0xFFFF;
  std::snprintf(digits, sizeof digits, "%06o", static_cast<unsigned>(sum));
  Put(header, kChecksumOffset, digits, 6);
  header[kChecksumOffset + 6] = 0;
  header[kChecksumOffset + 7] = ' ';
  return true;
}

// Returns the header size, -1 for a short read or a damaged header, or -2 at a zero block, which
// ends the archive.
std::int32_t TARCabinet::NextEntry() {
  unsigned char header[kBlock];
  if (container_->Read(header, kBlock, nullptr) != static_cast<std::int32_t>(kBlock)) return -1;
  if (header[0] == 0) return -2;
  // A damaged header ends the walk: its sizes cannot be trusted.
  std::uint32_t stored = 0;
  bool anyDigit = false;
  for (std::size_t i = kChecksumOffset; i < kChecksumOffset + 8; ++i) {
    if (header[i] >= '0' && header[i] <= '7') {
      stored = stored * 8 + (header[i] - '0');
      anyDigit = true;
    }
  }
  const auto unsignedSum = static_cast<std::uint32_t>(Checksum(header, false));
  const auto signedSum = static_cast<std::uint32_t>(Checksum(header, true)) & 0xFFFF;
  if (!anyDigit || (stored != unsignedSum && stored != signedSum &&
                    stored != static_cast<std::uint32_t>(Checksum(header, true)))) {
    return -1;
  }

  size_ = 0;
  for (std::size_t i = kSizeOffset; i < kSizeOffset + 12; ++i) {
    if (header[i] >= '0' && header[i] <= '7') size_ = size_ * 8 + (header[i] - '0');
  }
  const std::string prefix = Field(header, kPrefixOffset, kPrefixField);
  const bool ustar = std::memcmp(header + kMagicOffset, "ustar", 5) == 0;
  const bool version00 = header[kVersionOffset] == '0' && header[kVersionOffset + 1] == '0';
  // "ustar\0" + "00" is POSIX; "ustar " + "00" is what older archives of ours
  // carry when the prefix is used.
  if (ustar && version00 && !prefix.empty()) {
    name_ = prefix + "/" + Field(header, kNameOffset, kNameField);
  } else {
    name_ = Field(header, kNameOffset, kNameField);
  }
  return static_cast<std::int32_t>(kBlock);
}

std::int32_t TARCabinet::WriteEntryHeader(const char16_t* name, std::uint64_t size) {
  std::string text = yulcore::ToUTF8(name != nullptr ? name : u"");
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  unsigned char header[kBlock];
  // The header is complete before anything is written, so a refused name leaves the container
  // untouched.
  if (!BuildHeader(text, size, header)) return -1;
  if (container_->Write(header, kBlock, nullptr) != static_cast<std::int32_t>(kBlock)) return -1;
  return static_cast<std::int32_t>(kBlock);
}

std::int32_t TARCabinet::SkipEntry() {
  // Expects the container right after the header. A size of 1000 skips 1024 bytes, and 0 skips
  // none.
  const std::int64_t padded = (size_ + kBlock - 1) / kBlock * kBlock;
  container_->Seek(padded, 1);
  return 0;
}

bool TARCabinet::MatchEntry(const char16_t* inner) { return MatchEntryNameA(inner, name_.c_str()); }

std::int32_t TARCabinet::Finish() {
  static const unsigned char kZeros[kBlock] = {};
  const std::int64_t end = container_->Seek(0, 2);
  if (end < 0) return -1;
  std::int64_t size = end;
  const auto pad = static_cast<std::int32_t>((kBlock - size % kBlock) % kBlock);
  if (pad > 0 && container_->Write(kZeros, pad, nullptr) != pad) return -1;
  size += pad;
  // At least two zero blocks are written, more until the minimum is reached. An archive of 1512
  // bytes gets 24 bytes of padding and then 17 blocks, ending at 10240.
  for (int i = 0; i < 2 || size < kMinimumArchive; ++i) {
    if (container_->Write(kZeros, kBlock, nullptr) != static_cast<std::int32_t>(kBlock)) return -1;
    size += kBlock;
  }
  return 0;
}

std::int32_t TARCabinet::RemoveEntry() {
  const std::int32_t removed = FileCabinet::RemoveEntry();
  if (removed < 0) return removed;
  // The cut leaves the container past its new end; the new entry goes where
  // the old end-of-archive blocks begin, so readers find it.
  std::int64_t at = static_cast<std::int64_t>(entryHeaderStart_);
  if (container_->Seek(at, 0) != at) return -1;
  // Steps over the entries that follow. A failed NextEntry has already read a block, so the
  // position is kept in at and restored afterwards.
  while (NextEntry() >= 0) {
    SkipEntry();
    at = ContainerPosition();
  }
  return container_->Seek(at, 0) == at ? 0 : -1;
}

}  // namespace qd::os

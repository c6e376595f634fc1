/*
 * Reads one member of a ZIP archive, or appends one, through the container that ZipCabinet
 * manages. The local headers are walked from the start: NextEntry parses one, MatchEntry compares
 * its name, and SkipEntry passes over its data or InitStream prepares to decode it. When creating,
 * RemoveEntry cuts out an old member, WriteEntryHeader places the new one where the central
 * directory began, and Finish writes the directory behind it. The new member overwrites the old
 * directory, so until Finish has run the directory survives only in central_, which
 * LoadCentralDirectory fills and RemoveEntry keeps in step with the archive.
 */
#include "framework/os/ZipFile.h"

#include <algorithm>
#include <cstring>

#include "framework/os/OpenFile.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
// The most an end record's comment can push it from the end of the archive.
constexpr std::int64_t kEndSearch = 22 + 65535;

std::uint16_t LE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t LE32(const unsigned char* p) {
  // The top byte is widened to unsigned first, because as an int a value of 0x80 or more would be
  // shifted into the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Put16 keeps only the low 16 bits, so v needs no mask: 0x04034B50 comes out as the bytes 50 4B 03
// 04.
void Put32(unsigned char* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

ZipFile::ZipFile(const char16_t* text, std::uint32_t mode)
    : File((u"zip://" + std::u16string(text != nullptr ? text : u"")).c_str(), mode),
      ZipCabinet(text, mode, kStored) {
  level_ = 9;
  // Open is called here and not in a base constructor because virtual calls reach the overrides of
  // this class only once its own constructor body runs.
  Open();
}

// Closing has to happen here, while central_ and the overrides such as Finish still exist; in a
// base destructor they would be gone.
ZipFile::~ZipFile() { CloseEncoded(); }

std::int32_t ZipFile::Read(void* buffer, std::int32_t count, IORequest*) {
  return DecodedRead(buffer, count);
}

std::int32_t ZipFile::Write(const void* buffer, std::int32_t count, IORequest*) {
  // Sizes and offsets must stay within 32 bits (no ZIP64); compressed data
  // can run a little ahead of the input, hence the margin.
  if (count > 0 && (dataCount_ + static_cast<std::uint64_t>(count) > kMax32 ||
                    entryDataStart_ + static_cast<std::uint64_t>(entrySize_) +
                            static_cast<std::uint64_t>(count) + 2 * kBufferSize + 65536 >
                        kMax32)) {
    // Refused before any byte reaches the encoder, so the counters stay as they were.
    return -1;
  }
  return EncodedWrite(buffer, count);
}

std::int64_t ZipFile::Seek(std::int64_t offset, std::int32_t origin) {
  return CompressedSeek(offset, origin);
}

std::int32_t ZipFile::LoadCentralDirectory() {
  const std::int64_t size = container_->GetSize();
  if (size < 22) return -1;
  // An archive of 100000 bytes is searched from offset 34443 on; one shorter than kEndSearch is
  // read whole.
  const std::int64_t tailStart = size - std::min(size, kEndSearch);
  std::vector<unsigned char> tail(static_cast<std::size_t>(size - tailStart));
  if (container_->Seek(tailStart, 0) != tailStart ||
      container_->Read(tail.data(), static_cast<std::int32_t>(tail.size()), nullptr) !=
          static_cast<std::int32_t>(tail.size())) {
    return -1;
  }
  // The last end signature whose comment reaches no further than the file.
  std::int64_t at = -1;
  for (std::int64_t i = static_cast<std::int64_t>(tail.size()) - 22; i >= 0; --i) {
    const unsigned char* p = tail.data() + i;
    // In a tail of 100 bytes, a signature at 70 counts only if its comment length is at most 8.
    // This rejects most chance matches inside a comment.
    if (LE32(p) == kEndSignature && i + 22 + LE16(p + 20) <= static_cast<std::int64_t>(tail.size())) {
      at = i;
      break;
    }
  }
  if (at < 0) return -1;
  const unsigned char* end = tail.data() + at;
  const std::int64_t endOffset = tailStart + at;
  const std::uint16_t entries = LE16(end + 10);
  const std::uint32_t directorySize = LE32(end + 12);
  const std::uint32_t directoryOffset = LE32(end + 16);
  // A ZIP64 archive: its locator precedes the end record, or the end
  // record's fields are saturated.
  bool zip64 = entries == 0xFFFF || directorySize == kMax32 || directoryOffset == kMax32;
  // The locator is 20 bytes long and sits directly before the end record; the test on at keeps the
  // read inside the tail.
  if (at >= 20 && LE32(end - 20) == kZip64LocatorSignature) zip64 = true;
  if (zip64) return -1;
  // The directory must end at or before the end record: offset 1000 and size 200 pass with the
  // record at 1200, but not at 1150.
  if (static_cast<std::int64_t>(directoryOffset) + directorySize > endOffset) return -1;

  std::vector<unsigned char> directory(directorySize);
  if (directorySize > 0 && (container_->Seek(directoryOffset, 0) != directoryOffset ||
                            container_->Read(directory.data(), static_cast<std::int32_t>(directorySize),
                                             nullptr) != static_cast<std::int32_t>(directorySize))) {
    return -1;
  }
  std::vector<CentralRecord> records;
  for (std::size_t pos = 0; pos < directory.size();) {
    // The 46 fixed bytes must be there before any length is read from them. Each round moves on by
    // at least 46, so the loop ends.
    if (directory.size() - pos < 46) return -1;
    const unsigned char* p = directory.data() + pos;
    if (LE32(p) != kCentralSignature) return -1;
    const std::size_t nameLength = LE16(p + 28), extraLength = LE16(p + 30), commentLength = LE16(p + 32);
    if (directory.size() - pos - 46 < nameLength + extraLength + commentLength) return -1;
    // Members whose sizes or offset do not fit 32 bits need ZIP64.
    if (LE32(p + 20) == kMax32 || LE32(p + 24) == kMax32 || LE32(p + 42) == kMax32) return -1;
    CentralRecord record;
    std::memcpy(record.fixed.data(), p, 46);
    const char* text = reinterpret_cast<const char*>(p + 46);
    record.name.assign(text, nameLength);
    record.extra.assign(text + nameLength, extraLength);
    record.comment.assign(text + nameLength + extraLength, commentLength);
    records.push_back(std::move(record));
    pos += 46 + nameLength + extraLength + commentLength;
  }
  // Members change only after every record has parsed, so a damaged directory leaves central_
  // empty and haveEnd_ false, as ReadArchiveHeader set them.
  central_ = std::move(records);
  std::memcpy(endRecord_.data(), end, 22);
  endComment_.assign(reinterpret_cast<const char*>(end + 22), LE16(end + 20));
  haveEnd_ = true;
  centralStart_ = directoryOffset;
  return 0;
}

// The local header offset, at byte 42 of a record, serves as the key. The pointer returned is into
// central_ and lasts only until that vector changes.
const ZipFile::CentralRecord* ZipFile::FindCentral(std::uint64_t localHeaderOffset) const {
  for (const CentralRecord& record : central_) {
    if (LE32(record.fixed.data() + 42) == localHeaderOffset) return &record;
  }
  return nullptr;
}

std::int32_t ZipFile::ReadArchiveHeader() {
  central_.clear();
  haveEnd_ = false;
  // Reading needs the central directory only for members with a data
  // descriptor; rewriting an archive needs it whole.
  const std::int32_t loaded = LoadCentralDirectory();
  // Without the old records, Finish would write a directory that lists the new member alone, and
  // the others would be lost.
  if (Creating() && loaded < 0) return -1;
  return container_->Seek(0, 0) == 0 ? 0 : -1;
}

// Returns the name length and leaves the container at the first data byte. -2 means that no local
// header starts here, as happens when the walk reaches the central directory; -1 is a short read
// or a member that cannot be handled.
std::int32_t ZipFile::NextEntry() {
  unsigned char* h = localHeader_.data();
  if (container_->Read(h, 30, nullptr) != 30) return -1;
  if (LE32(h) != kLocalSignature) return -2;
  // While this is false, MatchEntry accepts any name without comparing.
  nameRead_ = false;
  unsupported_ = false;
  memberFlags_ = LE16(h + 6);
  const std::uint16_t method = LE16(h + 8);
  memberCrc_ = LE32(h + 14);
  compressedSize_ = LE32(h + 18);
  uncompressedSize_ = LE32(h + 22);
  const std::uint16_t nameLength = LE16(h + 26);
  const std::uint16_t extraLength = LE16(h + 28);
  memberName_.assign(nameLength, '\0');
  if (nameLength > 0 && container_->Read(memberName_.data(), nameLength, nullptr) != nameLength) return -1;
  nameRead_ = true;
  container_->Seek(extraLength, 1);
  if (memberFlags_ & kFlagDescriptor) {
    // The sizes and CRC follow the data; the central directory has them.
    const CentralRecord* record = FindCentral(entryHeaderStart_);
    if (record == nullptr) return -1;
    memberCrc_ = LE32(record->fixed.data() + 16);
    compressedSize_ = LE32(record->fixed.data() + 20);
    uncompressedSize_ = LE32(record->fixed.data() + 24);
  }
  // Saturated sizes need ZIP64; such a member cannot even be skipped.
  if (compressedSize_ == kMax32 || uncompressedSize_ == kMax32) return -1;
  switch (method) {
    case 0:
      memberType_ = kStored;
      break;
    case 8:
      memberType_ = kDeflate;
      break;
    case 12:
      memberType_ = kBzip2;
      break;
    default:
      // Not an error yet: the sizes are known, so the walk can still skip this member. InitStream
      // fails only if it is the one to be read.
      unsupported_ = true;
  }
  if (memberFlags_ & kFlagEncrypted) unsupported_ = true;
  return nameLength;
}

bool ZipFile::MatchEntry(const char16_t* inner) {
  if (!nameRead_) return true;
  return MatchEntryNameA(inner, memberName_.c_str());
}

// The type, size and expected CRC have to be in place before the base sets up its decoder. When
// writing there is nothing to do, as WriteEntryHeader chooses the type.
std::int32_t ZipFile::InitStream() {
  if (direction_ != 'r') return 0;
  if (unsupported_) return -1;
  type_ = memberType_;
  dataCount_ = uncompressedSize_;
  ExpectCrc(memberCrc_);
  return ZipCabinet::InitStream();
}

// Expects the container at the first data byte, where NextEntry leaves it, because the seeks are
// relative.
std::int32_t ZipFile::SkipEntry() {
  container_->Seek(static_cast<std::int64_t>(compressedSize_), 1);
  if (memberFlags_ & kFlagDescriptor) {
    // CRC and sizes, with or without a signature before them.
    unsigned char signature[4];
    if (container_->Read(signature, 4, nullptr) != 4) return -1;
    // With a signature, the CRC and both sizes follow, 12 bytes. Without one, the 4 bytes just
    // read were the CRC, and 8 remain.
    container_->Seek(LE32(signature) == kDescriptorSignature ? 12 : 8, 1);
  }
  return 0;
}

std::int32_t ZipFile::WriteEntryHeader(const char16_t* name, std::uint64_t size) {
  // Only the first call picks options, moves to the old directory and resets the counters. A later
  // call keeps crc_ and dataCount_, so the header then carries the totals gathered so far.
  if (!headerWritten_) {
    type_ = kDeflate;
    level_ = 9;
    // The defaults are set first so that options in the name can override them.
    ReadOptions(name, true);
    // New members always go where the central directory began, so that no
    // member is overwritten whatever the walk found.
    if (haveEnd_ && entryHeaderStart_ != centralStart_) {
      if (container_->Seek(static_cast<std::int64_t>(centralStart_), 0) !=
          static_cast<std::int64_t>(centralStart_)) {
        return -1;
      }
      entryHeaderStart_ = centralStart_;
    }
    dataCount_ = 0;
    crc_ = crc32(0, nullptr, 0);
  }
  const std::u16string inner = name != nullptr ? name : u"";
  const std::size_t amp = inner.rfind(u'&');
  // From "comp=bzip2&level=5&docs/readme.txt" this keeps "docs/readme.txt".
  std::string member = yulcore::ToUTF8(amp == std::u16string::npos ? inner : inner.substr(amp + 1));
  for (char& c : member) {
    if (c == '\\') c = '/';
  }
  // The limit counts UTF-8 bytes, not characters, and applies before anything is written.
  if (member.empty() || member.size() > kMaxNameBytes) return -1;
  if (size > kMax32 || dataCount_ > kMax32 || entryHeaderStart_ > kMax32) return -1;

  unsigned char* h = localHeader_.data();
  localHeader_.fill(0);
  Put32(h, kLocalSignature);
  Put16(h + 4, 20);
  // Neither kFlagDescriptor nor kFlagEncrypted is set, so readers take the CRC and sizes from this
  // header and no descriptor follows the data.
  Put16(h + 6, 2);
  // These codes must match the switch in NextEntry.
  Put16(h + 8, type_ == kStored ? 0 : type_ == kBzip2 ? 12 : 8);
  Put32(h + 14, crc_);
  Put32(h + 18, static_cast<std::uint32_t>(size));
  Put32(h + 22, size == 0 ? 0 : static_cast<std::uint32_t>(dataCount_));
  Put16(h + 26, static_cast<std::uint32_t>(member.size()));
  if (container_->Write(h, 30, nullptr) != 30) return -1;
  if (container_->Write(member.data(), static_cast<std::int32_t>(member.size()), nullptr) !=
      static_cast<std::int32_t>(member.size())) {
    return -2;
  }
  memberName_ = member;
  entrySize_ = static_cast<std::int64_t>(size);
  headerWritten_ = true;
  return 0;
}

// Must follow NextEntry for the same member. With its header at 1000 and its end at 1500, cut is
// 500: a member at 1500 moves to 1000, and a directory at 4000 to 3500.
std::int32_t ZipFile::RemoveEntry() {
  const std::uint64_t headerAt = entryHeaderStart_;
  if (SkipEntry() != 0) return -1;
  const std::int64_t end = ContainerPosition();
  if (end < static_cast<std::int64_t>(headerAt)) return -1;
  const std::uint64_t cut = static_cast<std::uint64_t>(end) - headerAt;
  // The record goes before the offsets shift, since the next member then lands exactly on headerAt
  // and would be erased as well.
  std::erase_if(central_, [&](const CentralRecord& r) { return LE32(r.fixed.data() + 42) == headerAt; });
  for (CentralRecord& record : central_) {
    const std::uint32_t offset = LE32(record.fixed.data() + 42);
    if (offset > headerAt) Put32(record.fixed.data() + 42, static_cast<std::uint32_t>(offset - cut));
  }
  if (centralStart_ >= static_cast<std::uint64_t>(end)) centralStart_ -= cut;
  if (CutEntry(static_cast<std::uint64_t>(end)) < 0) return -1;
  // Leaves the container where the next member's header belongs.
  return container_->Seek(static_cast<std::int64_t>(centralStart_), 0) ==
                 static_cast<std::int64_t>(centralStart_)
             ? 0
             : -1;
}

std::int32_t ZipFile::Finish() {
  // The directory starts right after the new member's data, so entrySize_ must be final by now.
  centralStart_ = entryDataStart_ + static_cast<std::uint64_t>(entrySize_);
  if (centralStart_ > kMax32 || central_.size() + 1 > 0xFFFF) return -1;
  if (container_->Seek(static_cast<std::int64_t>(centralStart_), 0) !=
      static_cast<std::int64_t>(centralStart_)) {
    return -1;
  }
  std::uint64_t written = 0;
  auto put = [&](const void* bytes, std::size_t n) {
    if (n == 0) return true;
    if (container_->Write(bytes, static_cast<std::int32_t>(n), nullptr) != static_cast<std::int32_t>(n))
      return false;
    written += n;
    return true;
  };
  // Old records go back with their extra fields and comments unchanged; only offsets shifted by
  // RemoveEntry differ.
  for (const CentralRecord& r : central_) {
    if (!put(r.fixed.data(), 46) || !put(r.name.data(), r.name.size()) ||
        !put(r.extra.data(), r.extra.size()) || !put(r.comment.data(), r.comment.size())) {
      return -1;
    }
  }
  unsigned char record[46] = {};
  Put32(record, kCentralSignature);
  Put16(record + 4, 20);
  // Bytes 4 to 27 of the local header, from the version to the name length, have the same order in
  // a central record, two bytes further on: the CRC moves from 14 to 16. localHeader_ must
  // therefore be the one last written.
  std::memcpy(record + 6, localHeader_.data() + 4, 24);
  Put16(record + 36, 1);
  Put32(record + 38, 0x20);
  Put32(record + 42, static_cast<std::uint32_t>(entryHeaderStart_));
  if (!put(record, 46) || !put(memberName_.data(), memberName_.size())) return -1;

  unsigned char end[22] = {};
  // Fields not set below keep their values from the old end record.
  if (haveEnd_) std::memcpy(end, endRecord_.data(), 22);
  Put32(end, kEndSignature);
  const auto entries = static_cast<std::uint32_t>(central_.size() + 1);
  Put16(end + 8, entries);
  Put16(end + 10, entries);
  // At this point written covers the directory alone, so the end record must not go out earlier.
  Put32(end + 12, static_cast<std::uint32_t>(written));
  Put32(end + 16, static_cast<std::uint32_t>(centralStart_));
  Put16(end + 20, static_cast<std::uint32_t>(endComment_.size()));
  written = 0;
  if (!put(end, 22) || !put(endComment_.data(), endComment_.size())) return -1;
  // Whatever the old archive held beyond the new end goes.
  const std::int64_t archiveEnd = container_->Seek(0, 1);
  if (archiveEnd < 0 || container_->GetSize() > archiveEnd)
    return container_->SetSize(archiveEnd) < 0 ? -1 : 0;
  return 0;
}

}  // namespace qd::os

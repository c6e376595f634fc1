// The binary form of a property set: "QDPROPST" images with group and entry
// tables, names stored as text, child sets as images of their own.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/os/Clock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"

namespace qd::property {

namespace {

// SaveImage writes these sixteen bytes at the start of each image, child images included. With the
// twenty header bytes after them they make up kHeaderBytes, so offsets counted from the image
// start begin at the first of them.
constexpr unsigned char kSignature[16] = {'Q', 'D', 'P', 'R', 'O', 'P', 'S', 'T',
                                          ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// LoadImage compares the whole word for equality, so an image with any other value is refused with
// kErrUnsupportedVersion.
constexpr std::uint32_t kVersion = 0x00010000;
// Signature 16, then version, time, end of the data section, group count and entry count at 4
// bytes each: 16 + 5 * 4 = 36. These sizes are part of the stored form, and the writer and the
// reader must change together.
constexpr std::uint32_t kHeaderBytes = 36;
constexpr std::uint32_t kGroupBytes = 8;
constexpr std::uint32_t kEntryBytes = 12;
// Names are stored behind a single length byte. The limit holds both when saving and when loading,
// so a set that was written can be read back.
constexpr std::size_t kMaxName = 127;
// Entry indices, first-entry numbers and per-group counts are 16-bit fields in the tables, so none
// of them may pass this value.
constexpr std::uint32_t kMaxEntries = 65535;
// Bounds the recursion through child sets on both sides. It also ends the walk when a set contains
// itself through its children.
constexpr int kMaxDepth = 256;
// A corrupt image is "not a property-set file".
constexpr std::int32_t kErrCorrupt = kErrBadSignature;

// Stores the low `width` bytes, lowest first, whatever the machine's byte order; higher bytes are
// dropped. PutLE(p, 0x1234, 2) writes 34 12.
void PutLE(unsigned char* p, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The inverse of PutLE. It starts from the last byte, so 34 12 becomes 0x12 and then 0x1234.
std::uint64_t GetLE(const unsigned char* p, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// An atom without a name counts as length 0. Put returns early for a count of 0, so the null name
// pointer is then never read.
std::size_t NameLength(QDAtom atom) {
  const char* name = QDAtomName(atom);
  return name != nullptr ? std::strlen(name) : 0;
}

// Collects small pieces and sends them in writes of at least the buffer's
// capacity; a piece as large as the capacity goes out directly.
class WriteBehind {
 public:
  // The buffer is borrowed and must outlive this object; its size at the time of each call is the
  // capacity.
  WriteBehind(com::IStream* stream, std::vector<unsigned char>& buffer) : stream_(stream), buffer_(buffer) {}

  std::int32_t Put(const void* bytes, std::size_t count) {
    if (count == 0) return 0;
    // What is already buffered goes out first, which keeps the bytes in order even when the new
    // piece bypasses the buffer. With 4000 of 4096 bytes used, a piece of 200 sends the 4000 and
    // then starts the buffer afresh.
    if (used_ + count > buffer_.size()) {
      const std::int32_t rc = Drain();
      if (rc < 0) return rc;
    }
    if (count >= buffer_.size()) return Send(bytes, count);
    std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
    return 0;
  }

  // Has to be called once after the last Put, or the tail stays in the buffer. Nothing buffered
  // means no write to the stream at all.
  std::int32_t Drain() {
    const std::int32_t rc = Send(buffer_.data(), used_);
    used_ = 0;
    return rc;
  }

 private:
  std::int32_t Send(const void* bytes, std::size_t count) {
    if (count == 0) return 0;
    std::uint32_t written = 0;
    const com::HRESULT rc = stream_->Write(bytes, static_cast<std::uint32_t>(count), &written);
    if (rc < 0) return rc;
    // A stream that accepts fewer bytes without reporting an error still counts as a failure,
    // since later offsets would no longer match.
    return written == count ? 0 : static_cast<std::int32_t>(com::E_FAIL);
  }

  com::IStream* stream_;
  std::vector<unsigned char>& buffer_;
  std::size_t used_ = 0;
};

// One stored entry of an image being written.
struct StoredEntry {
  // Borrowed from the record, so the set's entries must not change while the image is being
  // written.
  const ValueEntry* entry;
  std::int32_t index;
  QDAtom type;         // as stored: 44 with a child, 48 for a null child
  std::uint32_t size;  // bytes in the data section (the atom name's length for type 1)
};

// Reads an image with relative seeks, checking every offset and size against
// the stream's length.
class ImageReader {
 public:
  // `imageStart` is the image's place in the stream. All other positions in this class count from
  // the image, so an image embedded in a larger stream reads the same way.
  ImageReader(com::IStream* stream, std::uint64_t imageStart, std::uint64_t streamLength)
      : stream_(stream), imageStart_(imageStart), length_(streamLength) {}

  void SetPosition(std::uint64_t offset) { current_ = offset; }

  // Whether `count` bytes at `offset` (from the image start) lie in the stream.
  bool Fits(std::uint64_t offset, std::uint64_t count) const {
    // The first test keeps the subtraction in the second from wrapping. In a 100-byte stream with
    // the image at 20, offset 60 leaves 20 bytes: a count of 20 fits and 21 does not.
    return imageStart_ + offset <= length_ && count <= length_ - (imageStart_ + offset);
  }

  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) {
    if (!Fits(offset, count)) return kErrCorrupt;
    // No seek is made when the reader is already in place. Values stored in table order can
    // therefore be read from a stream that cannot seek.
    if (offset != current_) {
      const com::HRESULT rc =
          stream_->Seek(static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(current_),
                        com::STREAM_SEEK_CUR, nullptr);
      if (rc < 0) return rc;
      current_ = offset;
    }
    return Read(buffer, count);
  }

  std::int32_t Read(void* buffer, std::uint64_t count) {
    if (count == 0) return 0;
    if (!Fits(current_, count)) return kErrCorrupt;
    std::uint32_t read = 0;
    const com::HRESULT rc = stream_->Read(buffer, static_cast<std::uint32_t>(count), &read);
    if (rc < 0) return rc;
    // The position follows the bytes actually delivered, also on a short read, so it keeps
    // matching the stream.
    current_ += read;
    return read == count ? 0 : kErrCorrupt;
  }

  // A length byte and the name after it.
  std::int32_t ReadName(std::uint64_t offset, std::string* name) {
    unsigned char length = 0;
    std::int32_t rc = ReadAt(offset, &length, 1);
    if (rc < 0) return rc;
    if (length > kMaxName) return kErrNameTooLong;
    name->assign(length, '\0');
    // The name follows its length byte directly, so no seek is needed. The reader ends just behind
    // the name, and LoadImage relies on that to find the value of an entry with a named type.
    return Read(name->data(), length);
  }

  std::uint64_t current() const { return current_; }

 private:
  com::IStream* stream_;
  std::uint64_t imageStart_;
  std::uint64_t length_;
  std::uint64_t current_ = 0;
};

// -1 when the name cannot be interned: the load fails rather than keep a
// value under some other name.
QDAtom InternName(const std::string& name) {
  const QDAtom atom = QDGetInputAtom(name.c_str());
  // A result of 0 is replaced by the atom for INVALID_ATOM_NAME; a negative result passes through,
  // and the callers turn it into kErrOutOfMemory.
  if (atom != 0) return atom;
  return QDGetAtom("INVALID_ATOM_NAME", true);
}

// The stream's length, or the largest value when it cannot be told.
std::uint64_t StreamLength(com::IStream* stream) {
  // The end is found by seeking there and back. When a step fails, the returned maximum makes
  // ImageReader::Fits accept practically any range, and short reads then reveal a truncated image.
  std::uint64_t here = 0, end = 0;
  if (stream->Seek(0, com::STREAM_SEEK_CUR, &here) < 0) return UINT64_MAX;
  if (stream->Seek(0, com::STREAM_SEEK_END, &end) < 0) return UINT64_MAX;
  if (stream->Seek(static_cast<std::int64_t>(here), com::STREAM_SEEK_SET, nullptr) < 0) return UINT64_MAX;
  return end;
}

}  // namespace

// ----------------------------------------------------------------- writing

std::int32_t PropertySet::CheckSavable(int depth) {
  // Runs over the whole tree before SaveBinary writes its first byte, so a child that cannot be
  // stored is found while the stream is still untouched. Depths 0 to 256 pass.
  if (depth > kMaxDepth) return kErrValueTooLarge;
  std::uint32_t stored = 0;
  for (const auto& record : properties_) {
    // Only names the reader can take back are written.
    if (record->atom >= kFirstUserAtom && NameLength(record->atom) > kMaxName) return kErrNameTooLong;
    for (std::size_t i = 0; i < record->entries.size(); ++i) {
      const ValueEntry* entry = record->entries[i].get();
      // Gaps and typeless slots are not stored and do not count toward the limit. The count is per
      // set; each child starts its own at zero.
      if (entry == nullptr || entry->type == 0) continue;
      if (i > kMaxEntries) return kErrIndexOutOfRange;
      if (++stored > kMaxEntries) return kErrValueTooLarge;
      // Types from 256 up do not fit the one-byte type field and are stored by name, so the name
      // limit applies to them too.
      if (entry->type >= 256 && NameLength(entry->type) > kMaxName) return kErrNameTooLong;
      // SaveImage copies exactly four bytes out of an atom value, so any other size has to be
      // refused here.
      if (entry->type == kTypeAtom && entry->AbsSize() != 4) return kErrValueTooLarge;
      if (entry->type == kTypeAtom) {
        std::int32_t atom = 0;
        std::memcpy(&atom, entry->Data(), 4);
        if (NameLength(atom) > kMaxName) return kErrNameTooLong;
      }
      if (entry->OwnsChild() && entry->Child() != nullptr) {
        // SaveImage and CheckSavable belong to this class, so a child behind another
        // implementation of IPropertySet cannot be written.
        auto* child = dynamic_cast<PropertySet*>(entry->Child());
        if (child == nullptr) return kErrBadSignature;
        const std::int32_t rc = child->CheckSavable(depth + 1);
        if (rc < 0) return rc;
      }
    }
  }
  return kOk;
}

std::int32_t PropertySet::SaveBinary(com::IStream* stream) {
  if (stream == nullptr) return kErrInvalidArgument;
  // Held across both the check and the write, so the content that was checked is the content that
  // is stored.
  qd::os::CriticalSectionLock hold(lock_);
  const std::int32_t rc = CheckSavable(0);
  if (rc < 0) return rc;
  return SaveImage(stream);
}

std::int32_t PropertySet::SaveImage(com::IStream* stream) {
  // Step 1: what is stored.
  std::vector<const PropertyRecord*> groups;
  // Runs parallel to `groups`: entries[g] holds what is stored for groups[g]. A property that has
  // only gaps keeps its group, with a count of 0.
  std::vector<std::vector<StoredEntry>> entries;
  std::size_t entryCount = 0;
  for (const auto& record : properties_) {
    if (record->entries.empty()) continue;
    groups.push_back(record.get());
    entries.emplace_back();
    for (std::size_t i = 0; i < record->entries.size(); ++i) {
      const ValueEntry* entry = record->entries[i].get();
      if (entry == nullptr || entry->type == 0) continue;
      // The size stays 0 for child sets, with or without a child; their content is not in this
      // image's data section.
      StoredEntry stored{entry, static_cast<std::int32_t>(i), entry->type, 0};
      if (entry->type == kTypePropertySet) {
        stored.type = entry->Child() != nullptr ? kTypePropertySet : kTypePropertySetNull;
      } else if (entry->type == kTypeAtom) {
        std::int32_t atom = 0;
        // Atom numbers are not written as values. The name is stored instead, and the loading side
        // interns it again.
        std::memcpy(&atom, entry->Data(), 4);
        stored.size = static_cast<std::uint32_t>(NameLength(atom));
      } else {
        stored.size = static_cast<std::uint32_t>(entry->AbsSize());
      }
      entries.back().push_back(stored);
      ++entryCount;
    }
  }
  // Two groups with three entries need 36 + 2 * 8 + 3 * 12 = 88 bytes, and the data section then
  // starts at offset 88.
  const std::uint64_t tables = kHeaderBytes + kGroupBytes * groups.size() + kEntryBytes * entryCount;
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(std::max<std::uint64_t>(4096, tables));
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }

  // Step 2: the tables, with the data offsets.
  std::uint64_t offset = tables;
  std::uint32_t first = 0;
  unsigned char* group = buffer.data() + kHeaderBytes;
  unsigned char* record = group + kGroupBytes * groups.size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const PropertyRecord* property = groups[g];
    std::uint32_t where;
    // An atom below kFirstUserAtom is stored as its number, marked by bit 30. Any other atom is
    // stored as the offset of its name, written just ahead of the group's values.
    if (property->atom < kFirstUserAtom) {
      where = 0x40000000u | static_cast<std::uint32_t>(property->atom);
    } else {
      // Bits 30 and 31 of the field are flags, which leaves 30 bits for a name offset.
      if (offset > 0x3FFFFFFFu) return kErrValueTooLarge;
      where = static_cast<std::uint32_t>(offset);
      offset += 1 + NameLength(property->atom);
    }
    if (property->ReadOnly()) where |= 0x80000000u;
    PutLE(group, first, 2);
    PutLE(group + 2, entries[g].size(), 2);
    PutLE(group + 4, where, 4);
    group += kGroupBytes;
    for (const StoredEntry& e : entries[g]) {
      // Type byte 0 tells the reader that `offset` points at the type's name and the value comes
      // after it. The size field counts the value alone. A four-byte value with a type name of
      // five letters advances the offset by 1 + 5 + 4 = 10.
      record[0] = e.type < 256 ? static_cast<unsigned char>(e.type) : 0;
      record[1] = 0;
      PutLE(record + 2, static_cast<std::uint32_t>(e.index), 2);
      PutLE(record + 4, offset, 4);
      PutLE(record + 8, e.size, 4);
      record += kEntryBytes;
      // Child entries carry the current offset but take no room in the data section, so the next
      // value gets the same offset.
      if (e.type == kTypePropertySet || e.type == kTypePropertySetNull) continue;
      if (e.type >= 256) offset += 1 + NameLength(e.type);
      offset += e.size;
    }
    first += static_cast<std::uint32_t>(entries[g].size());
  }

  // Offsets are 32-bit fields, names 30-bit ones: an image too large for them
  // is refused rather than written with wrapped offsets.
  if (offset > 0xFFFFFFFFu) return kErrValueTooLarge;

  // Step 3: the header.
  std::memcpy(buffer.data(), kSignature, 16);
  PutLE(buffer.data() + 16, kVersion, 4);
  PutLE(buffer.data() + 20, static_cast<std::uint64_t>(qd::os::GetSystemTime1970()), 4);
  // The end of this image's data section, counted from the image start. LoadImage goes there to
  // find the first child image.
  PutLE(buffer.data() + 24, offset, 4);
  // Bit 31 carries the set's own read-only flag, which leaves 31 bits for the number of groups.
  PutLE(buffer.data() + 28, static_cast<std::uint32_t>(groups.size()) | ((flags_ & 1u) ? 0x80000000u : 0), 4);
  PutLE(buffer.data() + 32, entryCount, 4);

  // Step 4: header and tables, then the data in the same order.
  std::vector<unsigned char> tableBytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(tables));
  // The writer reuses `buffer` as its storage, which is why the finished tables were copied out
  // first; otherwise Put would copy from the memory it is filling.
  WriteBehind out(stream, buffer);
  std::int32_t rc = out.Put(tableBytes.data(), tableBytes.size());
  auto putName = [&](QDAtom atom) -> std::int32_t {
    const char* name = QDAtomName(atom);
    const std::size_t n = NameLength(atom);
    const unsigned char length = static_cast<unsigned char>(n);
    std::int32_t r = out.Put(&length, 1);
    return r < 0 ? r : out.Put(name, n);
  };
  bool children = false;
  // Must visit names and values in exactly the order of the table pass. The offsets were computed
  // there in advance and are not checked against what is written here.
  for (std::size_t g = 0; g < groups.size() && rc >= 0; ++g) {
    if (groups[g]->atom >= kFirstUserAtom) rc = putName(groups[g]->atom);
    for (const StoredEntry& e : entries[g]) {
      if (rc < 0) break;
      if (e.type == kTypePropertySet) children = true;
      if (e.type == kTypePropertySet || e.type == kTypePropertySetNull) continue;
      if (e.type >= 256) rc = putName(e.type);
      if (rc < 0) break;
      if (e.type == kTypeAtom) {
        std::int32_t atom = 0;
        std::memcpy(&atom, e.entry->Data(), 4);
        rc = out.Put(QDAtomName(atom), e.size);
      } else {
        rc = out.Put(e.entry->Data(), e.size);
      }
    }
  }
  // Each child writes to the same stream through a buffer of its own, so bytes still held here
  // would land behind the child's image.
  if (rc >= 0) rc = out.Drain();
  if (rc < 0) return rc;

  // Step 5: the child images, in group and entry order.
  if (!children) return kOk;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const StoredEntry& e : entries[g]) {
      if (e.type != kTypePropertySet) continue;
      auto* child = dynamic_cast<PropertySet*>(e.entry->Child());
      if (child == nullptr) return kErrBadSignature;
      // The child writes its own children before it returns, so the images lie depth first and a
      // whole subtree precedes the next sibling.
      rc = child->SaveImage(stream);
      if (rc < 0) return rc;
    }
  }
  return kOk;
}

// ----------------------------------------------------------------- reading

std::int32_t PropertySet::LoadBinary(com::IStream* stream, std::uint32_t flags) {
  return LoadImage(stream, flags, 0);
}

std::int32_t PropertySet::LoadImage(com::IStream* stream, std::uint32_t flags, int depth) {
  if (stream == nullptr) return kErrInvalidArgument;
  if (depth > kMaxDepth) return kErrCorrupt;
  std::uint64_t here = 0;
  // A stream that cannot seek is still accepted: its length counts as unlimited and positions
  // start from zero.
  const bool seekable = stream->Seek(0, com::STREAM_SEEK_CUR, &here) >= 0;
  const std::uint64_t length = seekable ? StreamLength(stream) : UINT64_MAX;

  // Steps 1 and 2: signature and header.
  if (!(flags & kLoadSignatureRead)) {
    unsigned char signature[16];
    std::uint32_t read = 0;
    const com::HRESULT rc = stream->Read(signature, 16, &read);
    if (rc < 0) return rc;
    if (read != 16) return kErrBadSignature;
    if (CheckSignature(signature) != kOk) return kErrBadSignature;
    // With kLoadSignatureRead the caller has already consumed the signature. Either way `here` now
    // lies 16 bytes into the image, so an image that begins at 100 has `here` at 116.
    here += 16;
  }
  const std::uint64_t imageStart = seekable && here >= 16 ? here - 16 : 0;
  ImageReader reader(stream, imageStart, seekable ? length : UINT64_MAX);
  // Only records where the stream already is; nothing is moved.
  reader.SetPosition(16);
  // The header without its signature, so the positions are 16 lower than in SaveImage: version at
  // 0, end of data at 8, group word at 12, entry count at 16.
  unsigned char header[20];
  std::int32_t rc = reader.Read(header, sizeof header);
  if (rc < 0) return rc;
  if (GetLE(header, 4) != kVersion) return kErrUnsupportedVersion;
  const std::uint32_t groupWord = static_cast<std::uint32_t>(GetLE(header + 12, 4));
  const std::uint64_t groupCount = groupWord & 0x7FFFFFFFu;
  const std::uint64_t entryCount = GetLE(header + 16, 4);
  const bool setReadOnly = (groupWord & 0x80000000u) != 0;

  // Step 3.
  flags_ &= ~1u;
  if (flags & kLoadClearFirst) {
    // Once cleared, no property can have older entries to keep, hence the added flag.
    rc = Clear();
    if (rc < 0) return rc;
    flags |= kLoadIntoEmpty;
  } else if (CheckUnlocked(0, 0) != kOk) {
    return kErrLocked;
  }

  // Step 4: the tables, checked against the stream before anything is
  // allocated for them.
  const std::uint64_t tableBytes = kGroupBytes * groupCount + kEntryBytes * entryCount;
  const std::uint64_t dataStart = kHeaderBytes + tableBytes;
  if (!reader.Fits(kHeaderBytes, tableBytes)) return kErrCorrupt;
  bool childImages = false;
  std::vector<unsigned char> table;
  if (groupCount > 0) {
    try {
      table.resize(static_cast<std::size_t>(tableBytes));
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    }
    rc = reader.Read(table.data(), tableBytes);
    if (rc < 0) return rc;
    const unsigned char* groupTable = table.data();
    const unsigned char* entryTable = table.data() + kGroupBytes * groupCount;
    // All groups are checked before the first property is touched, because the loops below index
    // the entry table without testing again. With four entries, first 3 and count 2 gives 5 and is
    // refused.
    for (std::uint64_t g = 0; g < groupCount; ++g) {
      const std::uint64_t first = GetLE(groupTable + g * kGroupBytes, 2);
      const std::uint64_t count = GetLE(groupTable + g * kGroupBytes + 2, 2);
      if (first + count > entryCount) return kErrCorrupt;
    }
    qd::os::CriticalSectionLock hold(lock_);
    std::vector<unsigned char> value(256);
    // Keeps each group's atom for step 5, when the stream has moved past the names.
    std::vector<QDAtom> groupAtoms(static_cast<std::size_t>(groupCount), -1);
    for (std::uint64_t g = 0; g < groupCount; ++g) {
      const unsigned char* groupRecord = groupTable + g * kGroupBytes;
      const std::uint64_t first = GetLE(groupRecord, 2);
      const std::uint64_t count = GetLE(groupRecord + 2, 2);
      const std::uint32_t where = static_cast<std::uint32_t>(GetLE(groupRecord + 4, 4));
      QDAtom atom;
      if (where & 0x40000000u) {
        atom = static_cast<QDAtom>(where & 0x3FFFFFFFu);
        // The writer stores such atoms by name only, so a number in this range does not come from
        // a well-formed image.
        if (atom >= kFirstUserAtom) return kErrCorrupt;
        if (atom <= 0) atom = QDGetAtom("INVALID_ATOM_NAME", true);
      } else {
        std::string name;
        rc = reader.ReadName(where & 0x3FFFFFFFu, &name);
        if (rc < 0) return rc;
        atom = InternName(name);
      }
      if (atom < 0) return kErrOutOfMemory;
      groupAtoms[g] = atom;
      bool skip = false;
      if (!(flags & kLoadIntoEmpty)) {
        PropertyRecord* existing = Find(atom);
        // Without kLoadIntoEmpty, a property that already has entries keeps them, and the stored
        // group is only walked for its child images.
        skip = existing != nullptr && !existing->entries.empty();
      }
      if (!skip && FindOrCreate(atom) == nullptr) return kErrOutOfMemory;
      for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* entryRecord = entryTable + (first + i) * kEntryBytes;
        QDAtom type = entryRecord[0];
        const std::int32_t index = static_cast<std::int32_t>(GetLE(entryRecord + 2, 2));
        const std::uint64_t offset = GetLE(entryRecord + 4, 4);
        const std::uint64_t size = GetLE(entryRecord + 8, 4);
        if ((type == kTypePropertySet || type == kTypePropertySetNull) && size != 0) return kErrCorrupt;
        // Noted before the skip below: a group that is skipped still has its child images in the
        // stream, and they must be read past.
        if (type == kTypePropertySet && (flags & kLoadChildSets)) childImages = true;
        if (skip || (flags & kLoadStructureOnly)) continue;
        if (type == 0) {
          std::string name;
          rc = reader.ReadName(offset, &name);
          if (rc < 0) return rc;
          type = InternName(name);
          if (type < 0) return kErrOutOfMemory;
          // Such an entry would enter the child branches below although its type byte is 0, and
          // step 5 would read no image for it.
          if (type == kTypePropertySet || type == kTypePropertySetNull) return kErrCorrupt;
        }
        if (type == kTypePropertySet) {
          if (!(flags & kLoadChildSets)) continue;
          IPropertySet* child = GetChildSet(atom, index);
          if (child == nullptr) {
            // Only an empty child is put in place here. Its content comes later in the stream and
            // is filled in by step 5.
            child = CreatePropertySet();
            if (child == nullptr) return kErrOutOfMemory;
            rc = SetProp(kTypePropertySet, index, atom, &child, kPointerValueSize);
          }
          // Released before the result is tested, so this reference is given back also when
          // SetProp fails.
          child->Release();
          if (rc < 0) return rc;
          continue;
        }
        if (type == kTypePropertySetNull) {
          IPropertySet* none = nullptr;
          rc = SetProp(kTypePropertySet, index, atom, &none, kPointerValueSize);
          if (rc < 0) return rc;
          continue;
        }
        if (size == 0 && type != kTypeAtom) {
          // An empty value is still a value: it comes back empty, not missing.
          rc = SetProp(type, index, atom, nullptr, 0);
          if (rc < 0) return rc;
          continue;
        }
        // For a named type the value starts where ReadName stopped; otherwise the table's offset
        // is the value itself.
        const std::uint64_t at = entryRecord[0] == 0 ? reader.current() : offset;
        if (!reader.Fits(at, size) || size > 0x7FFFFFFFu) return kErrCorrupt;
        if (size > value.size()) {
          try {
            // Rounds up to a multiple of 256 that is greater than the size: 300 gives 512, and 512
            // gives 768. The buffer is kept for the following entries.
            value.resize(static_cast<std::size_t>((size + 256) & ~std::uint64_t{255}));
          } catch (const std::bad_alloc&) {
            return kErrOutOfMemory;
          }
        }
        rc = reader.ReadAt(at, value.data(), size);
        if (rc < 0) return rc;
        if (type == kTypeAtom) {
          const QDAtom named = InternName(std::string(reinterpret_cast<const char*>(value.data()), size));
          if (named < 0) return kErrOutOfMemory;
          rc = SetProp(kTypeAtom, index, atom, &named, 4);
        } else {
          rc = SetProp(type, index, atom, value.data(), static_cast<std::int32_t>(size));
        }
        if (rc < 0) return rc;
      }
      if (PropertyRecord* record = Find(atom)) {
        // The top bit of the group's last byte is bit 31 of the little-endian `where` field, the
        // property's read-only flag. It is applied after the group's values have been set.
        if (groupRecord[7] & 0x80) {
          record->flags |= 1u;
        } else {
          record->flags &= ~1u;
        }
      }
    }

    // Step 5: the child images that follow, in group and entry order.
    if (childImages && !(flags & kLoadStructureOnly)) {
      // Children follow this image's data section, whose end the header
      // records; the values read may have stopped before it.
      const std::uint64_t imageEnd = GetLE(header + 8, 4);
      if (imageEnd < dataStart || !reader.Fits(imageEnd, 0)) return kErrCorrupt;
      if (imageEnd != reader.current()) {
        rc = stream->Seek(static_cast<std::int64_t>(imageEnd) - static_cast<std::int64_t>(reader.current()),
                          com::STREAM_SEEK_CUR, nullptr);
        if (rc < 0) return rc;
        reader.SetPosition(imageEnd);
      }
      // Each child image starts with a signature of its own, which has to be read even if the
      // caller had already consumed the parent's.
      const std::uint32_t childFlags =
          (flags & ~static_cast<std::uint32_t>(kLoadSignatureRead)) | kLoadIntoEmpty;
      for (std::uint64_t g = 0; g < groupCount; ++g) {
        const unsigned char* groupRecord = groupTable + g * kGroupBytes;
        const std::uint64_t first = GetLE(groupRecord, 2);
        const std::uint64_t count = GetLE(groupRecord + 2, 2);
        const QDAtom atom = groupAtoms[g];
        for (std::uint64_t i = 0; i < count; ++i) {
          const unsigned char* entryRecord = entryTable + (first + i) * kEntryBytes;
          // Null children have type 48 and no image. Reading one for them would shift every later
          // child.
          if (entryRecord[0] != kTypePropertySet) continue;
          const std::int32_t index = static_cast<std::int32_t>(GetLE(entryRecord + 2, 2));
          IPropertySet* child = GetChildSet(atom, index);
          auto* own = dynamic_cast<PropertySet*>(child);
          if (own == nullptr) {
            // The entry holds no child set here (its group was kept): the
            // image is read into a scratch set, so the next one lines up.
            if (child != nullptr) child->Release();
            child = CreatePropertySet();
            if (child == nullptr) return kErrOutOfMemory;
            own = dynamic_cast<PropertySet*>(child);
          }
          rc = own->LoadImage(stream, childFlags, depth + 1);
          child->Release();
          if (rc < 0) return rc;
        }
      }
    }
  }
  if (setReadOnly) flags_ |= 1u;
  return kOk;
}

}  // namespace qd::property

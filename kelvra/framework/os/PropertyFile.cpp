/*
 * Serves one property value as an in-memory file. The constructor splits the name, LoadSet reads
 * the whole property file into loaded_, and Reach walks the path to the set that directly holds
 * the value, kept in set_ with its atom and index. Write changes the memory copy and marks it
 * unstored; Store, run by Flush and the destructor, puts the bytes into set_ and then saves
 * loaded_. A null set_ marks a file that did not open.
 */
#include "framework/os/PropertyFile.h"

#include <cstring>
#include <string>

#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/TypeIds.h"

namespace qd::os {

namespace {

using qd::property::IPropertySet;
using qd::property::QDAtom;

constexpr std::size_t kMaxComponent = 255;

}  // namespace

PropertyFile::PropertyFile(const char16_t* text, std::uint32_t mode) : MemoryFile(nullptr, 0, mode, text) {
  std::u16string fileName;
  const std::u16string path(SplitContainerPath(text, &fileName));
  // "@name" would name a registered set; no part of the program registers
  // one, so such names reach nothing.
  if (fileName.empty() || fileName[0] == u'@') return;
  if (!LoadSet(fileName)) return;
  if (!Reach(path)) {
    // Reach can fail after it has stored set_, for instance when the value is itself a set;
    // dropping it makes IsOpen return -1.
    if (set_ != nullptr) set_->Release();
    set_ = nullptr;
  }
}

PropertyFile::~PropertyFile() {
  // Store comes first because it needs both sets and data_. A borrowed pointer goes back before
  // set_ is released, and data_ is cleared so that it no longer points into the set's storage.
  Store();
  if (pointerHeld_ && set_ != nullptr) {
    set_->ReleasePropPointer(index_, atom_);
    data_ = nullptr;
  }
  if (set_ != nullptr) set_->Release();
  if (loaded_ != nullptr) loaded_->Release();
}

bool PropertyFile::LoadSet(const std::u16string& fileName) {
  MyStream* stream = CreateFileStream(OpenFile(fileName.c_str(), kOpenReadOnly));
  if (stream == nullptr) return false;
  IPropertySet* set = qd::property::CreatePropertySet();
  std::int32_t rc = set != nullptr ? 0 : -1;
  if (rc == 0) {
    unsigned char signature[16] = {};
    std::uint32_t read = 0;
    stream->Read(signature, 16, &read);
    // A match leaves the stream just past the signature, which the load flag tells the reader.
    // Otherwise the bytes read belong to the XML text, so the stream is rewound first.
    if (read == 16 && set->CheckSignature(signature) == 0) {
      // The child images are read too, so paths can step into child sets.
      binary_ = true;
      rc = set->LoadBinary(stream, qd::property::kLoadSignatureRead | qd::property::kLoadChildSets);
    } else {
      rc = stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
      if (rc >= 0) rc = qd::property::LoadPropertySetXML(stream, set);
    }
  }
  stream->Release();
  if (rc < 0) {
    if (set != nullptr) set->Release();
    return false;
  }
  loaded_ = set;
  fileName_ = fileName;
  fileBacked_ = true;
  return true;
}

// For "Clips/Clip[2]/Name" the walk enters Clips at index 0, then Clip at index 2, and ends with
// the atom of Name and index 0. A leading, doubled or trailing separator gives an empty component
// and fails.
bool PropertyFile::Reach(const std::u16string& path) {
  const bool create = (Mode() & kOpenCreate) != 0;
  IPropertySet* current = loaded_;
  // The walk owns a reference to its current set, so a step can release it while loaded_ keeps its
  // own.
  current->AddRef();
  std::size_t i = 0;
  for (;;) {
    std::string name;
    while (i < path.size() && path[i] != u'[' && path[i] != u'/' && path[i] != u'\\' && path[i] != u'>') {
      if (name.size() >= kMaxComponent) {
        current->Release();
        return false;
      }
      // A UTF-16 unit outside the plain set becomes one underscore, so "My Clip" looks up
      // "My_Clip".
      const char16_t c = path[i++];
      const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'_' || c == u'.';
      name.push_back(plain ? static_cast<char>(c) : '_');
    }
    std::int32_t index = 0;
    if (i < path.size() && path[i] == u'[') {
      ++i;
      bool negative = false;
      if (i < path.size() && path[i] == u'-') {
        negative = true;
        ++i;
      }
      std::int64_t value = 0;
      std::size_t digits = 0;
      // Testing the value here ends the loop once the limit is passed, at 655359 at most, so a
      // long run of digits cannot overflow.
      while (i < path.size() && path[i] >= u'0' && path[i] <= u'9' && value <= kMaxIndex) {
        value = value * 10 + (path[i++] - u'0');
        ++digits;
      }
      if (negative) value = -value;
      // Indices from a name are -1 to 65535, never a number that would make
      // the set allocate that many slots.
      if (digits == 0 || i >= path.size() || path[i] != u']' || value < -1 || value > kMaxIndex) {
        current->Release();
        return false;
      }
      ++i;
      index = static_cast<std::int32_t>(value);
    }
    if (name.empty()) {
      current->Release();
      return false;
    }
    const QDAtom atom = QDGetInputAtom(name.c_str());
    if (atom < 0) {
      current->Release();
      return false;
    }
    const bool last = i >= path.size();
    if (!last && path[i] != u'/' && path[i] != u'\\') {
      current->Release();
      return false;
    }
    if (last) {
      atom_ = atom;
      index_ = index;
      break;
    }
    ++i;
    IPropertySet* child = current->GetChildSet(atom, index);
    // Create mode adds missing sets on the way; they exist only in memory until Store saves
    // loaded_.
    if (child == nullptr && create) {
      child = qd::property::CreatePropertySet();
      if (child != nullptr && current->SetProp(qd::property::kTypePropertySet, index, atom, &child,
                                               qd::property::kPointerValueSize) < 0) {
        child->Release();
        child = nullptr;
      }
    }
    current->Release();
    if (child == nullptr) return false;
    current = child;
  }
  set_ = current;

  QDAtom type = 0;
  std::int32_t size = 0;
  const bool exists = set_->GetProp(&type, index_, atom_, nullptr, &size) >= 0 && type != 0;
  // A child-set value is a reference, not bytes a file could hold.
  if (exists && type == qd::property::kTypePropertySet) return false;
  if (exists && !create) {
    type_ = type;
    // Read-only access borrows the set's own bytes; if no pointer can be had, the copy below is
    // used.
    if (ReadOnly()) {
      void* pointer = nullptr;
      std::int32_t pointedSize = 0;
      if (set_->GetPropPointer(0, &type, index_, atom_, &pointer, &pointedSize) >= 0) {
        pointerHeld_ = true;
        SetExternalData(static_cast<const unsigned char*>(pointer), static_cast<std::uint32_t>(pointedSize));
        return true;
      }
    }
    if (size > 0) {
      if (Resize(static_cast<std::uint32_t>(size)) != 0) return false;
      std::int32_t got = size;
      if (set_->GetProp(&type, index_, atom_, data_, &got) < 0) return false;
    }
    MemoryFile::modified_ = false;
    return true;
  }
  if (ReadOnly()) return false;
  // The value is missing or create mode is on: it becomes empty data, replacing an old value
  // whatever its type.
  type_ = qd::property::kTypeData;
  if (set_->SetProp(type_, index_, atom_, "", 0) < 0) return false;
  return true;
}

std::int32_t PropertyFile::Write(const void* buffer, std::int32_t count, IORequest* request) {
  const std::int32_t n = MemoryFile::Write(buffer, count, request);
  if (n > 0) unstored_ = true;
  return n;
}

std::int32_t PropertyFile::Store() {
  // With nothing written this succeeds at once. A failure further down leaves unstored_ set, so
  // the next Flush or the destructor tries again.
  if (!unstored_ || set_ == nullptr) return unstored_ ? -1 : 0;
  if (set_->SetProp(type_, index_, atom_, data_, static_cast<std::int32_t>(size_)) < 0) return -1;
  if (fileBacked_) {
    const std::int32_t rc = qd::property::SavePropertySetFileAs(fileName_.c_str(), loaded_, !binary_);
    if (rc < 0) return -1;
  }
  unstored_ = false;
  return 0;
}

std::int32_t PropertyFile::Flush() { return Store(); }

std::int32_t PropertyFile::IsOpen() { return set_ == nullptr ? -1 : MemoryFile::IsOpen(); }

std::uint32_t PropertyFile::GetFlags() { return 0x81000u | Mode() | (fileBacked_ ? 0x100000u : 0u); }

}  // namespace qd::os

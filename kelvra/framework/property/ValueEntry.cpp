/*
 * Manages the storage behind property values. A record hands out its embedded entry first and heap
 * entries after that, and the deleters undo whichever was done. An entry keeps small values in its
 * inline bytes and larger ones in a malloc block; Reset gives up that block and releases a child
 * property set the entry owns.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/property/PropertyRecord.h"

namespace qd::property {

void PropertyNotification::OnPropertyAdded(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}
void PropertyNotification::OnPropertyRebound(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}
void PropertyNotification::OnPropertyChanged(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}
void PropertyNotification::OnPropertyRemoved(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}

ValueEntry::~ValueEntry() { Reset(); }

void EntryDeleter::operator()(ValueEntry* entry) const noexcept {
  if (!entry->embedded) {
    delete entry;
    return;
  }
  // An embedded entry is part of its record, so it is emptied and marked free for NewEntry instead
  // of being deleted.
  entry->Reset();
  entry->pins = 0;
  entry->taken = false;
}

ValueEntry* PropertyRecord::NewEntry() {
  if (!embedded.taken) {
    embedded.taken = true;
    return &embedded;
  }
  // Gives null when memory runs out, so the result needs a check.
  return new (std::nothrow) ValueEntry;
}

void RecordDeleter::operator()(PropertyRecord* record) const noexcept {
  // The memory of such a record belongs to the block, so only the destructor runs.
  if (record->inBlock)
    record->~PropertyRecord();
  else
    delete record;
}

// Slot 0 lives in first_ and the others in a vector made only when a second slot is needed: a
// count of 3 gives a vector of 2.
void EntrySlots::resize(std::size_t count) {
  if (count <= 1) {
    rest_.reset();
    if (count == 0) first_.reset();
  } else {
    if (!rest_) rest_ = std::make_unique<std::vector<EntryPtr>>();
    rest_->resize(count - 1);
  }
  count_ = static_cast<std::uint32_t>(count);
}

void EntrySlots::Erase(std::size_t from, std::size_t to) {
  if (to > count_) to = count_;
  if (from >= to) return;
  const std::size_t removed = to - from;
  // Erase(1, 3) on 5 slots moves slot 3 to 1 and 4 to 2, then cuts the count to 3.
  for (std::size_t i = from; i + removed < count_; ++i) (*this)[i] = std::move((*this)[i + removed]);
  resize(count_ - removed);
}

IPropertySet* ValueEntry::Child() const {
  if (type != kTypeIdPropertySet || AbsSize() != kPointerValueSize) return nullptr;
  IPropertySet* child = nullptr;
  std::memcpy(&child, Data(), sizeof child);
  return child;
}

bool ValueEntry::StoreOwn(QDAtom newType, const void* bytes, std::int32_t count) {
  if (count > kInlineBytes) {
    if (block == nullptr || count > capacity) {
      // Rounded up to a multiple of 16: 33 becomes 48, and 48 stays 48.
      const std::int32_t rounded = (count + 15) & ~15;
      auto* fresh = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(rounded)));
      if (fresh == nullptr) return false;
      std::free(block);
      block = fresh;
      capacity = rounded;
    }
    if (count > 0 && bytes != nullptr) std::memmove(block, bytes, static_cast<std::size_t>(count));
  } else {
    // Copied before the block is freed, since the bytes may lie in that block.
    if (count > 0 && bytes != nullptr) std::memmove(inlineBytes, bytes, static_cast<std::size_t>(count));
    std::free(block);
    block = nullptr;
    capacity = 0;
  }
  caller = nullptr;
  size = count;
  type = newType;
  return true;
}

void ValueEntry::Reset() {
  // Must come first: Child() still needs the type, size and bytes that are cleared below.
  if (OwnsChild()) {
    if (IPropertySet* child = Child()) child->Release();
  }
  std::free(block);
  block = nullptr;
  capacity = 0;
  caller = nullptr;
  size = 0;
  type = 0;
}

}  // namespace qd::property

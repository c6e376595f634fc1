// The operations that combine two property sets: copy, merge, update and
// compare. Operations that hold both sets take their locks in one fixed order.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "framework/property/PropertySet.h"
#include "framework/property/ResultCodes.h"

namespace qd::property {

namespace {

// Gives null for a null pointer and for another implementation of the interface. The operations
// below need the concrete class because they reach into its records and lock.
PropertySet* Ours(IPropertySet* set) { return dynamic_cast<PropertySet*>(set); }

constexpr QDAtom kChildType = ValueEntry::kTypeIdPropertySet;

}  // namespace

// Copies every value it can: a failing entry does not stop the walk, and the first error is
// returned at the end. Clearing first implies overwriting. Without overwrite, plain values already
// present here stay.
std::int32_t PropertySet::CopyFrom(IPropertySet* source, std::uint32_t flags) {
  const bool clearFirst = (flags & kCopyClearFirst) != 0;
  const bool overwrite = clearFirst || (flags & kCopyOverwrite) != 0;
  const bool deep = (flags & kCopyDeep) != 0;
  // Comes before the null test, so a null source with the clear flag simply empties this set and
  // succeeds.
  if (clearFirst) Clear();
  if (source == nullptr) return kOk;
  if (source == this) return kOk;
  PropertySet* src = Ours(source);
  if (src == nullptr) return kErrBadSignature;

  // Both locks, in the fixed order, for the whole copy: the source's through
  // the pair lock rather than BeginEnum first, so that two copies in opposite
  // directions cannot wait on each other.
  SetPairLock pair(this, src);
  // kNotCopied means the quick path declined without changing anything; every other code, errors
  // included, is final.
  if (const std::int32_t copied = CopyIntoEmpty(*src); copied != kNotCopied) return copied;
  // Once this succeeds nothing in the loops returns early, so EndEnum below is reached. Keep it so
  // when adding error paths.
  std::int32_t r = source->BeginEnum();
  if (r != kOk) return r;
  std::int32_t firstError = kOk;
  std::vector<unsigned char> scratch;

  for (std::int32_t p = source->GetPropCount() - 1; p >= 0; --p) {
    std::int32_t entryCount = 0;
    QDAtom atom = 0;
    source->GetPropInfo(p, &entryCount, &atom);
    for (std::int32_t i = entryCount - 1; i >= 0; --i) {
      QDAtom type = 0;
      std::int32_t size = 0;
      if (src->GetEntryAt(p, i, &type, &size) != kOk) continue;  // gap
      if (type == 0) continue;
      // Both type and size must match before the value is treated as a pointer to a set.
      const bool isChild = type == kChildType && size == kPointerValueSize;
      if (!overwrite && !isChild) {
        // Values this set already has are kept; child sets are always taken.
        PropertyRecord* mine = Find(atom);
        if (mine != nullptr && i < mine->EntryCount() && mine->entries[static_cast<std::size_t>(i)] &&
            mine->entries[static_cast<std::size_t>(i)]->type != 0)
          continue;
      }
      if (isChild) {
        IPropertySet* child = nullptr;
        std::int32_t n = kPointerValueSize;
        QDAtom t = 0;
        if (source->GetPropByIndex(p, &t, i, nullptr, &child, &n) != kOk) continue;
        // A shallow copy stores the same child pointer, so both sets then share one child and see
        // each other's changes to it. A deep copy fills a separate child instead.
        if (!deep || child == nullptr) {
          r = SetProp(kChildType, i, atom, &child, kPointerValueSize);
        } else {
          IPropertySet* target = GetChildSet(atom, i);
          if (target == nullptr) {
            target = CreatePropertySet();
            if (target == nullptr) {
              r = kErrOutOfMemory;
            } else {
              // A set just created has nothing to clear, so the flag is dropped for it. An
              // existing child, below, gets the flags unchanged and is cleared if they ask for it.
              r = target->CopyFrom(child, flags & ~kCopyClearFirst);
              if (r == kOk) r = SetProp(kChildType, i, atom, &target, kPointerValueSize);
            }
          } else {
            r = target->CopyFrom(child, flags);
          }
          // Balances the reference from CreatePropertySet or GetChildSet, whichever supplied the
          // target.
          if (target != nullptr) target->Release();
        }
        if (child != nullptr) child->Release();
      } else {
        // Grow the scratch buffer to the next multiple of 256 above the size.
        if (static_cast<std::int32_t>(scratch.size()) < size)
          scratch.resize(static_cast<std::size_t>((size / 256 + 1) * 256));
        // Goes in as the buffer's capacity and comes back as the value's size, which SetProp then
        // uses. A size of 10 grows an empty buffer to 256 and a size of 256 grows it to 512; a
        // size of 0 does not grow it.
        std::int32_t n = static_cast<std::int32_t>(scratch.size());
        QDAtom t = 0;
        r = source->GetPropByIndex(p, &t, i, nullptr, scratch.data(), &n);
        if (r == kOk) r = SetProp(t, i, atom, scratch.data(), n);
      }
      // A read-only property is passed over and does not count as a failure of the copy.
      if (r == kErrReadOnly) r = kOk;
      if (r != kOk && firstError == kOk) firstError = r;
    }
  }
  source->EndEnum();
  return firstError;
}

// Runs under the pair lock taken by CopyFrom. It declines before touching anything, so the caller
// can fall back to the general path; after a memory failure, records already appended stay in the
// set.
std::int32_t PropertySet::CopyIntoEmpty(const PropertySet& source) {
  // Only a set nobody listens to and nothing is stored in yet: there is no
  // value to keep and nobody to notify, so the records are built in the
  // source's (sorted) order without a search or a notification each. Child
  // sets take the general path.
  if (!properties_.empty() || !setListeners_.empty() || (flags_ & 1u) != 0) return kNotCopied;
  for (const auto& record : source.properties_)
    for (const auto& entry : record->entries)
      if (entry && entry->type == kChildType) return kNotCopied;
  // As the general path: slots up to the last value, gaps where the source
  // has none, and no record for a property without values.
  auto slotsOf = [](const PropertyRecord& from) {
    // For slots holding value, gap, value, untyped the count is 3: the inner gap is kept and the
    // untyped tail is cut.
    std::size_t count = 0;
    for (std::size_t i = 0; i < from.entries.size(); ++i)
      if (from.entries[i] && from.entries[i]->type != 0) count = i + 1;
    return count;
  };
  // Must count by the same rule as the copying loop below, because it sets the size of the block
  // that loop fills without a bounds check.
  std::size_t records = 0;
  for (const auto& from : source.properties_) records += slotsOf(*from) != 0 ? 1 : 0;
  try {
    // With the room reserved here, push_back below does not reallocate and so cannot run out of
    // memory.
    properties_.reserve(records);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  // The records go side by side into one block (a set gets one, the first
  // time), instead of an allocation each.
  unsigned char* block = nullptr;
  // If the block cannot be allocated, or the set already has one from an earlier copy, block stays
  // null and each record gets its own allocation.
  if (!recordBlock_ && records > 0) {
    recordBlock_.reset(new (std::nothrow) unsigned char[records * sizeof(PropertyRecord)]);
    block = recordBlock_.get();
  }
  for (const auto& from : source.properties_) {
    const std::size_t count = slotsOf(*from);
    if (count == 0) continue;
    RecordPtr record;
    if (block != nullptr) {
      record.reset(new (block) PropertyRecord);
      // Marks memory that belongs to recordBlock_, so that it can be told apart from a record
      // allocated by itself and is not freed singly.
      record->inBlock = true;
      block += sizeof(PropertyRecord);
    } else {
      record.reset(new (std::nothrow) PropertyRecord);
      if (!record) return kErrOutOfMemory;
    }
    record->atom = from->atom;
    try {
      record->entries.resize(count);
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const ValueEntry* value = from->entries[i].get();
      // An untyped source entry becomes a plain gap here.
      if (value == nullptr || value->type == 0) continue;
      record->entries[i].reset(record->NewEntry());
      if (!record->entries[i] || !record->entries[i]->StoreOwn(value->type, value->Data(), value->AbsSize()))
        return kErrOutOfMemory;
    }
    properties_.push_back(std::move(record));
  }
  return kOk;
}

// Makes one destination entry equal to the source entry, except that child sets are merged into
// each other and never shared. Merge calls it with both locks held.
std::int32_t PropertySet::MergeEntry(ValueEntry& destination, const ValueEntry& source) {
  const bool sourceIsChild = source.type == kChildType && source.AbsSize() == kPointerValueSize;
  if (sourceIsChild) {
    IPropertySet* sourceChild = source.Child();
    if (sourceChild == nullptr) {
      destination.Reset();
      destination.type = kChildType;
      IPropertySet* none = nullptr;
      destination.StoreOwn(kChildType, &none, kPointerValueSize);
      return kOk;
    }
    // An entry that owns no child, whether it holds a plain value or nothing, is reset and given a
    // new set to merge into.
    IPropertySet* mine = destination.OwnsChild() ? destination.Child() : nullptr;
    if (mine == nullptr) {
      destination.Reset();
      mine = CreatePropertySet();
      if (mine == nullptr) return kErrOutOfMemory;
      destination.StoreOwn(kChildType, &mine, kPointerValueSize);  // owns the creation reference
    }
    // Recursion keeps values that only the existing child has.
    return mine->Merge(sourceChild);
  }
  // Storage supplied by a caller is let go first, so the entry takes its own copy of the value. An
  // owned child is likewise dropped before a plain value takes its place.
  if (destination.IsCallerStorage()) destination.Reset();
  if (destination.OwnsChild()) destination.Reset();
  return destination.StoreOwn(source.type, source.Data(), source.AbsSize()) ? kOk : kErrOutOfMemory;
}

// Source values win over those here, and values found only here stay. It stops at the first
// failure, leaving the entries merged so far. Entries are written directly and not through
// SetProp, unlike in UpdateFrom.
std::int32_t PropertySet::Merge(IPropertySet* source) {
  if (source == nullptr || source == this) return kOk;
  PropertySet* src = Ours(source);
  if (src == nullptr) return kErrBadSignature;
  SetPairLock pair(this, src);
  for (const auto& from : src->properties_) {
    PropertyRecord* to = FindOrCreate(from->atom);
    if (to == nullptr) return kErrOutOfMemory;
    // Only ever grows: 2 entries here against 5 there become 5, while 5 against 2 stay 5 and the
    // last three are left alone.
    if (to->entries.size() < from->entries.size()) {
      try {
        to->entries.resize(from->entries.size());
      } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
      }
    }
    for (std::size_t i = 0; i < from->entries.size(); ++i) {
      // Only a null slot counts as a gap; an entry that exists without a type is still passed on,
      // unlike in CopyFrom.
      if (!from->entries[i]) continue;  // gaps stay gaps
      auto& slot = to->entries[i];
      if (!slot) {
        slot.reset(to->NewEntry());
        if (!slot) return kErrOutOfMemory;
      }
      if (const std::int32_t r = MergeEntry(*slot, *from->entries[i]); r != kOk) return r;
    }
  }
  return kOk;
}

// Refreshes values that both sets already hold with the same type, and adds no property or entry.
// With levels 2 the children are updated in turn with levels 1, where a nested child is replaced
// by the other set's pointer. A set of another implementation is ignored with kOk, and values that
// cannot be read or stored are passed over.
std::int32_t PropertySet::UpdateFrom(IPropertySet* other, std::int32_t levels) {
  if (other == nullptr || other == this) return kOk;
  PropertySet* src = Ours(other);
  if (src == nullptr) return kOk;
  SetPairLock pair(this, src);
  for (std::int32_t p = static_cast<std::int32_t>(properties_.size()) - 1; p >= 0; --p) {
    const QDAtom atom = properties_[static_cast<std::size_t>(p)]->atom;
    PropertyRecord* theirs = src->Find(atom);
    if (theirs == nullptr) continue;
    for (std::int32_t i = theirs->EntryCount() - 1; i >= 0; --i) {
      const ValueEntry* from = theirs->entries[static_cast<std::size_t>(i)].get();
      // Looked up again for every entry, because SetProp in the previous round notifies listeners
      // and a pointer kept across it might be stale.
      PropertyRecord* mine = Find(atom);
      if (from == nullptr || mine == nullptr || i >= mine->EntryCount()) continue;
      const ValueEntry* to = mine->entries[static_cast<std::size_t>(i)].get();
      if (to == nullptr || to->type != from->type) continue;
      if (from->type == kChildType && levels > 1) {
        IPropertySet* a = to->Child();
        IPropertySet* b = from->Child();
        if (a != nullptr && b != nullptr) a->UpdateFrom(b, levels - 1);
        continue;
      }
      // A value must fit the size already stored: 4 bytes may replace 8, but 8 do not replace 4.
      if (from->AbsSize() > to->AbsSize()) continue;
      // Copy through the public operations so listeners hear the change.
      std::vector<unsigned char> value(static_cast<std::size_t>(std::max(from->AbsSize(), 1)));
      // The buffer above has at least one byte, so data() is a usable pointer even for an empty
      // value.
      std::int32_t n = from->AbsSize();
      QDAtom t = 0;
      if (src->GetProp(&t, i, atom, value.data(), &n) != kOk) continue;
      SetProp(t, i, atom, value.data(), n);
      if (t == kChildType && n == kPointerValueSize) {
        IPropertySet* child = nullptr;
        std::memcpy(&child, value.data(), sizeof child);
        if (child != nullptr) child->Release();  // the reference the read added
      }
    }
  }
  return kOk;
}

// Gives 1, 0 or -1 for this set being greater, equal or less, decided by the first difference. The
// result is preset to -2, which remains if the comparison fails.
std::int32_t PropertySet::Compare(IPropertySet* other, std::int32_t* result) {
  if (result == nullptr) return kErrInvalidArgument;
  *result = -2;
  // A null set ranks as one without values.
  if (other == nullptr) {
    *result = HasValues() ? 1 : 0;
    return kOk;
  }
  if (other == this) {
    *result = 0;
    return kOk;
  }
  PropertySet* them = Ours(other);
  if (them == nullptr) return kErrBadSignature;
  // Records that hold no values do not make two sets differ when neither has any.
  if (!HasValues() && !them->HasValues()) {
    *result = 0;
    return kOk;
  }
  SetPairLock pair(this, them);
  // Pairs records by position, which relies on both lists being sorted by atom. Atoms {3, 7}
  // against {3, 9} give -1 at the second record.
  const std::size_t common = std::min(properties_.size(), them->properties_.size());
  for (std::size_t p = 0; p < common; ++p) {
    const PropertyRecord& a = *properties_[p];
    const PropertyRecord& b = *them->properties_[p];
    if (a.atom != b.atom) {
      *result = a.atom > b.atom ? 1 : -1;
      return kOk;
    }
    const std::size_t entries = std::min(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < entries; ++i) {
      const ValueEntry* ea = a.entries[i].get();
      const ValueEntry* eb = b.entries[i].get();
      // A gap reads as type 0, so a missing slot equals one that exists without a type.
      const QDAtom ta = ea ? ea->type : 0;
      const QDAtom tb = eb ? eb->type : 0;
      if (ta != tb) {
        *result = ta > tb ? 1 : -1;
        return kOk;
      }
      if (ta == 0) continue;
      if (ta == kChildType && ea->AbsSize() == kPointerValueSize && eb->AbsSize() == kPointerValueSize) {
        IPropertySet* ca = ea->Child();
        IPropertySet* cb = eb->Child();
        // A null child equals a child without values, and ranks below one that has some.
        std::int32_t c = 0;
        if (ca == nullptr && cb == nullptr)
          c = 0;
        else if (ca == nullptr)
          c = cb->HasValues() ? -1 : 0;
        else if (cb == nullptr)
          c = ca->HasValues() ? 1 : 0;
        else if (const std::int32_t r = ca->Compare(cb, &c); r != kOk)
          return r;
        // An error from the nested comparison has already returned above, so c is a real ordering
        // here.
        if (c != 0) {
          *result = c;
          return kOk;
        }
        continue;
      }
      const std::int32_t na = ea->AbsSize();
      const std::int32_t nb = eb->AbsSize();
      // Orders raw bytes, not numbers: on a little-endian machine a 32-bit 256 starts with 00 and
      // 1 starts with 01, so 256 ranks below 1. The order is consistent but not numeric.
      const int c = std::memcmp(ea->Data(), eb->Data(), static_cast<std::size_t>(std::min(na, nb)));
      if (c != 0) {
        *result = c > 0 ? 1 : -1;
        return kOk;
      }
      // Reached when the shorter value is a prefix of the longer: "ab" ranks below "abc".
      if (na != nb) {
        *result = na > nb ? 1 : -1;
        return kOk;
      }
    }
    // All shared slots were equal, so the record with more slots is greater, even if the extra
    // ones are gaps.
    if (a.entries.size() != b.entries.size()) {
      *result = a.entries.size() > b.entries.size() ? 1 : -1;
      return kOk;
    }
  }
  // Likewise for whole sets: {3, 7} against {3}, with equal values under 3, gives 1.
  if (properties_.size() != them->properties_.size()) {
    *result = properties_.size() > them->properties_.size() ? 1 : -1;
    return kOk;
  }
  *result = 0;
  return kOk;
}

}  // namespace qd::property

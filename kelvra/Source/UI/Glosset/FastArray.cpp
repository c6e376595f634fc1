/*
 * Keeps binary dictionary entries in pages and finds them by key through hash buckets of global
 * entry numbers. A page's entries are numbered from its base, and pages_ stays sorted by base
 * because a new page starts at total_. LoadPage parses and checks a whole page before it touches
 * the store, while Set appends entries or overrides values. Overrides live in replacedValues_,
 * which reads consult before the page bytes.
 */
#include "Source/UI/Glosset/FastArray.h"

#include <algorithm>

#include "Source/UI/Glosset/ByteRunKey.h"

namespace orbek_private {

namespace {

// Reads `count` numbers of `width` bytes into `out`, checking first that the
// file holds them.
bool ReadTable(ByteCursor& in, std::uint32_t count, int width, std::vector<std::uint32_t>& out) {
  if (!in.Fits(count, static_cast<std::uint64_t>(width))) return false;
  out.resize(count);
  for (auto& v : out) v = width == 2 ? in.U16() : in.U32();
  return in.Ok();
}

// Every run lies inside its data block.
bool RunsFit(const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& lengths,
             std::size_t size) {
  // The sum is 64-bit, so offset 0xFFFFFFFF with length 2 counts as too large instead of wrapping
  // to 1.
  for (std::size_t i = 0; i < offsets.size(); ++i)
    if (std::uint64_t{offsets[i]} + lengths[i] > size) return false;
  return true;
}

}  // namespace

bool FastArray::LoadPage(ByteCursor& in) {
  Page page;
  page.swapped = in.Swapped();
  page.base = in.U32();
  const std::uint8_t keysFlag = in.U8();
  page.count = in.U32();
  page.live = in.U32();
  const std::uint32_t listed = in.U32();
  if (!in.Ok() || (keysFlag != 'Y' && keysFlag != 'N') || page.live > page.count || listed > kBuckets)
    return false;
  // In a store that holds entries, a stated base must continue the numbering exactly: with 500
  // entries held, a page may say 0 or 500.
  if (total_ != 0 && page.base != 0 && page.base != total_) return false;
  // Global entry numbers are 32-bit, so the new total has to fit as well.
  if (std::uint64_t{total_} + page.count > 0xFFFFFFFFu) return false;
  page.hasKeys = keysFlag == 'Y';
  // A page without keys has no key size field, no key tables and no bucket lists in the file.
  const std::uint32_t keySize = page.hasKeys ? in.U32() : 0;
  const std::uint32_t valueSize = in.U32();
  if (page.hasKeys &&
      (!ReadTable(in, page.count, 4, page.keyOffsets) || !ReadTable(in, page.count, 2, page.keyLengths)))
    return false;
  if (!ReadTable(in, page.count, 4, page.valueOffsets) || !ReadTable(in, page.count, 2, page.valueLengths))
    return false;
  // The page keeps its own copy of the bytes, so the file's memory may go away after loading.
  if (page.hasKeys) page.keyData = in.Bytes(keySize);
  page.valueData = in.Bytes(valueSize);
  if (!in.Ok() || !RunsFit(page.keyOffsets, page.keyLengths, page.keyData.size()) ||
      !RunsFit(page.valueOffsets, page.valueLengths, page.valueData.size()))
    return false;

  // The page's buckets: (bucket, entries relative to the page).
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> lists;
  if (page.hasKeys) {
    std::vector<std::uint32_t> indexes, counts;
    if (!ReadTable(in, listed, 2, indexes) || !ReadTable(in, listed, 4, counts)) return false;
    // Bucket and entry numbers are checked here because the merge below uses them directly as
    // indexes.
    for (std::uint32_t b = 0; b < listed; ++b) {
      if (indexes[b] >= kBuckets) return false;
      std::vector<std::uint32_t> entries;
      if (!ReadTable(in, counts[b], 4, entries)) return false;
      for (std::uint32_t e : entries)
        if (e >= page.count) return false;
      lists.emplace_back(indexes[b], std::move(entries));
    }
  }
  const std::uint32_t notes = in.U32();
  if (!in.Ok()) return false;
  if (notes != 0) {
    const std::uint32_t noteSize = in.U32();
    if (!ReadTable(in, notes, 4, page.noteEntries) || !ReadTable(in, notes, 4, page.noteOffsets) ||
        !ReadTable(in, notes, 2, page.noteLengths))
      return false;
    page.noteData = in.Bytes(noteSize);
    if (!in.Ok() || !RunsFit(page.noteOffsets, page.noteLengths, page.noteData.size())) return false;
    // Note entries must be strictly ascending, so an entry has at most one note.
    for (std::uint32_t n = 0; n < notes; ++n)
      if (page.noteEntries[n] >= page.count || (n > 0 && page.noteEntries[n] <= page.noteEntries[n - 1]))
        return false;
  }

  // The page is sound: merge it. Into a store that already holds entries, a
  // page without a base of its own gives known keys their new value in place
  // and drops its own entry for them.
  const bool merge = total_ != 0 && page.base == 0;
  page.base = total_;
  // Held back until the loop ends: buckets_ must not list entries of a page that is not in pages_
  // yet or ends up discarded.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> added;  // bucket, global entry
  for (auto& [bucket, entries] : lists) {
    for (std::uint32_t e : entries) {
      const std::string_view key(page.keyData.data() + page.keyOffsets[e], page.keyLengths[e]);
      if (merge) {
        if (auto known = FindEntry(key)) {
          std::u16string value(page.valueLengths[e] / 2, u'\0');
          for (std::size_t i = 0; i < value.size(); ++i) {
            const auto* p =
                reinterpret_cast<const std::uint8_t*>(page.valueData.data() + page.valueOffsets[e] + 2 * i);
            value[i] = static_cast<char16_t>(page.swapped ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8));
          }
          // The known entry keeps its number and its place in the bucket; only its value is
          // overridden.
          replacedValues_[*known] = std::move(value);
          // The emptied slot stays in the tables so that the entries after it keep their numbers,
          // but no bucket will list it.
          page.keyLengths[e] = page.valueLengths[e] = 0;
          if (page.live > 0) --page.live;
          continue;
        }
      }
      added.emplace_back(bucket, page.base + e);
    }
  }
  // Values replaced above stay in effect. As total_ is unchanged, the next page starts at the same
  // number.
  if (page.live == 0) return true;  // nothing of its own left: discarded
  for (const auto& [bucket, entry] : added) buckets_[bucket].push_back(entry);
  total_ += page.count;
  live_ += page.live;
  pages_.push_back(std::move(page));
  appendPage_ = -1;  // appended entries follow the loaded ones
  return true;
}

// Finds the last page whose base is not above the entry. With bases 0 and 120, entry 125 falls in
// the second page as its entry 5. Null when the number lies past that page's end.
const FastArray::Page* FastArray::PageOf(std::uint32_t entry) const {
  auto it = std::upper_bound(pages_.begin(), pages_.end(), entry,
                             [](std::uint32_t e, const Page& p) { return e < p.base; });
  if (it == pages_.begin()) return nullptr;
  --it;
  return entry - it->base < it->count ? &*it : nullptr;
}

// The view points into the page's own key bytes, so it must not be kept across a Set or LoadPage.
std::string_view FastArray::KeyOf(std::uint32_t entry) const {
  const Page* page = PageOf(entry);
  if (page == nullptr || !page->hasKeys) return {};
  const std::uint32_t e = entry - page->base;
  return std::string_view(page->keyData).substr(page->keyOffsets[e], page->keyLengths[e]);
}

std::u16string FastArray::ValueOf(std::uint32_t entry) const {
  if (auto it = replacedValues_.find(entry); it != replacedValues_.end()) return it->second;
  const Page* page = PageOf(entry);
  if (page == nullptr) return {};
  const std::uint32_t e = entry - page->base;
  std::u16string value(page->valueLengths[e] / 2, u'\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(page->valueData.data() + page->valueOffsets[e]);
  for (std::size_t i = 0; i < value.size(); ++i, p += 2)
    value[i] = static_cast<char16_t>(page->swapped ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8));
  return value;
}

// The hash only picks the bucket; comparing the whole key decides, and the first match in the list
// wins.
std::optional<std::uint32_t> FastArray::FindEntry(std::string_view key) const {
  for (std::uint32_t entry : buckets_[ByteRunKey::HashBytes(key, kBuckets)])
    if (KeyOf(entry) == key) return entry;
  return std::nullopt;
}

std::optional<std::u16string> FastArray::Find(std::string_view key) const {
  if (auto entry = FindEntry(key)) return ValueOf(*entry);
  return std::nullopt;
}

void FastArray::Set(std::string_view key, const std::u16string& value) {
  if (auto entry = FindEntry(key)) {
    replacedValues_[*entry] = value;
    return;
  }
  // A new page starts when none takes appended entries or the current one holds 100. The append
  // page is the last in pages_, so its next free number is total_.
  if (appendPage_ < 0 || pages_[static_cast<std::size_t>(appendPage_)].count >= kAppendPageSize) {
    Page page;
    page.base = total_;
    page.hasKeys = true;
    pages_.push_back(std::move(page));
    appendPage_ = static_cast<std::int32_t>(pages_.size() - 1);
  }
  Page& page = pages_[static_cast<std::size_t>(appendPage_)];
  page.keyOffsets.push_back(static_cast<std::uint32_t>(page.keyData.size()));
  page.keyLengths.push_back(static_cast<std::uint32_t>(key.size()));
  page.keyData += key;
  page.valueOffsets.push_back(static_cast<std::uint32_t>(page.valueData.size()));
  page.valueLengths.push_back(static_cast<std::uint32_t>(value.size() * 2));
  // Little-endian, to agree with the page's swapped flag, which stays false for appended pages.
  for (char16_t c : value) {
    page.valueData += static_cast<char>(c & 0xFF);
    page.valueData += static_cast<char>(c >> 8);
  }
  ++page.count;
  ++page.live;
  // total_ is still the new entry's global number here, so it may be raised only afterwards.
  buckets_[ByteRunKey::HashBytes(key, kBuckets)].push_back(total_);
  ++total_;
  ++live_;
}

}  // namespace orbek_private

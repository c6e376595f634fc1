/*
 * Loads localisation texts from text lines or binary files and answers lookups by key. Load picks
 * a parser from the first bytes. Text lines and 1.x files fill table_, a chained hash table whose
 * entries this class owns, while a 2.x page goes into store_ and sets binary_; from then on
 * Insert, Contains and Lookup work on store_. Text lines and callers' key texts both pass through
 * Split, so they share one syntax.
 */
#include "Source/UI/Glosset/GlossetDictionary.h"

#include <cstring>
#include <vector>

#include "Source/UI/Glosset/ByteSwapUnicodeReader.h"
#include "Source/UI/Glosset/DictionaryEntry.h"
#include "Source/UI/Glosset/MultibyteReader.h"
#include "Source/UI/Glosset/UnicodeReader.h"
#include "Source/UI/Glosset/ValueEscapes.h"
#include "yulcore/Utf16.h"

namespace orbek_private {

namespace {

constexpr std::string_view kSignature = "Glosset Binary Format";

// Value bytes of a 1.x file in its encoding: 0 UTF-16 little-endian, anything
// else 8-bit text (UTF-8, which also stands for the system code page).
std::u16string DecodeValue(std::string_view bytes, std::uint8_t encoding) {
  if (encoding != 0) return yulcore::ToUTF16(bytes);
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                    static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  return text;
}

}  // namespace

GlossetDictionary::GlossetDictionary() : store_(CountedRef<FastArray>::Adopt(new FastArray())) {}

GlossetDictionary::~GlossetDictionary() { Clear(); }

void GlossetDictionary::Clear() {
  // head is a reference into table_, so each slot is null once its chain is gone.
  for (DictionaryEntry*& head : table_) {
    while (head != nullptr) {
      // Fetched before the delete, which destroys the link along with the entry.
      auto* next = static_cast<DictionaryEntry*>(head->next);
      delete head;
      head = next;
    }
  }
}

// Cuts at the first '=', so "$$$a=b=c" gives key "a" and default "b=c", and "a" alone gives a key
// without a default. The returned views point into text, which must outlive them.
GlossetDictionary::SplitKey GlossetDictionary::Split(std::string_view text) {
  SplitKey split;
  if (!text.empty() && text[0] == '$') {
    if (text.substr(0, 3) != "$$$") {
      split.malformed = true;
      return split;
    }
    text.remove_prefix(3);
  }
  const std::size_t equals = text.find('=');
  split.key = text.substr(0, equals);
  if (equals != std::string_view::npos) {
    split.hasDefault = true;
    split.defaultText = text.substr(equals + 1);
  }
  return split;
}

GlossetDictionary::LoadResult GlossetDictionary::Load(const char* data, std::size_t size) {
  if (data == nullptr) {
    valid_ = false;
    return LoadResult::kNoStream;
  }
  const std::string_view bytes(data, size);
  // The signature is tested before the byte-order marks; input with neither is read as multibyte
  // text.
  if (bytes.substr(0, kSignature.size()) == kSignature) return LoadBinary(bytes.substr(kSignature.size()));
  if (size >= 2 && static_cast<std::uint8_t>(data[0]) == 0xFF && static_cast<std::uint8_t>(data[1]) == 0xFE) {
    UnicodeReader reader(bytes.substr(2));
    return LoadText(reader);
  }
  if (size >= 2 && static_cast<std::uint8_t>(data[0]) == 0xFE && static_cast<std::uint8_t>(data[1]) == 0xFF) {
    ByteSwapUnicodeReader reader(bytes.substr(2));
    return LoadText(reader);
  }
  MultibyteReader reader(bytes);
  return LoadText(reader);
}

// A malformed line does not stop the load: the lines after it are still added, and the result
// reports that at least one was refused.
GlossetDictionary::LoadResult GlossetDictionary::LoadText(DictionaryReader& reader) {
  LoadResult result = LoadResult::kOk;
  while (const char16_t* line = reader.NextLine()) {
    if (*line == u'\0') continue;
    if (!AddLine(line)) result = LoadResult::kMalformedLine;
  }
  return result;
}

bool GlossetDictionary::AddLine(std::u16string_view line) {
  // The text between the first quote and the next one; a quote after a
  // backslash counts as neither.
  auto quote = [&](std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i)
      if (line[i] == u'"' && (i == 0 || line[i - 1] != u'\\')) return i;
    return std::u16string_view::npos;
  };
  if (const std::size_t open = quote(0); open != std::u16string_view::npos) {
    const std::size_t close = quote(open + 1);
    // Without a closing quote the rest of the line is taken; without an opening one the line is
    // used whole.
    line = line.substr(open + 1,
                       close == std::u16string_view::npos ? std::u16string_view::npos : close - open - 1);
  }
  // Keys are bytes: the low byte of each unit.
  std::string narrow(line.size(), '\0');
  for (std::size_t i = 0; i < line.size(); ++i) narrow[i] = static_cast<char>(line[i] & 0xFF);
  const SplitKey split = Split(narrow);
  if (split.malformed) {
    valid_ = false;
    return false;
  }
  // narrow has one byte per unit of line, so offsets agree in both. In "$$$Ok=Yes" the default
  // starts at 6, and the value is cut from line at 6, where its units are still whole. Without '='
  // the value is empty.
  const std::size_t valueStart =
      split.hasDefault ? static_cast<std::size_t>(split.defaultText.data() - narrow.data()) : line.size();
  Insert(split.key, DecodeValueEscapes(line.substr(valueStart)));
  return true;
}

void GlossetDictionary::Insert(std::string_view key, std::u16string value) {
  if (binary_) {
    store_->Set(key, value);
    return;
  }
  const std::uint32_t bucket = ByteRunKey::HashBytes(key, kBuckets);
  HashItem** link = reinterpret_cast<HashItem**>(&table_[bucket]);
  // Takes out an older entry of the same key, so that a later line wins. link addresses the
  // pointer that leads to the current entry, which lets the head and the middle of a chain be
  // unlinked the same way.
  while (*link != nullptr) {
    auto* entry = static_cast<DictionaryEntry*>(*link);
    if (entry->Bytes() == key) {
      *link = entry->next;
      delete entry;
      break;
    }
    link = &(*link)->next;
  }
  // The entry holds its own copy of the key, so the caller's bytes need not last.
  auto* entry = new DictionaryEntry(key, CountedRef<ByteRunValue>::Adopt(new ByteRunValue(std::move(value))));
  entry->next = table_[bucket];
  table_[bucket] = entry;
}

GlossetDictionary::LoadResult GlossetDictionary::LoadBinary(std::string_view bytes) {
  ByteCursor in(bytes);
  const std::uint8_t major = in.U8();
  const std::uint8_t minor = in.U8();
  const std::uint8_t encoding = in.U8();
  // One check covers all three header bytes, because a failed read makes the later ones fail too.
  if (!in.Ok()) {
    valid_ = false;
    return LoadResult::kTruncated;
  }
  // From 2.1 on, a flag byte follows the header, and its low bit turns on byte swapping. This must
  // come before the first multi-byte read.
  if (major >= 2 && minor >= 1) in.SetSwap((in.U8() & 1) != 0);
  if (major == 1 && minor == 0) return LoadVersion10(in, encoding);
  if (major == 1 && minor == 5) return LoadVersion15(in, encoding);
  if (major == 2 && minor < 128) {
    const std::uint32_t infoLength = in.U32();
    const std::string_view info = in.Bytes(infoLength);
    if (!in.Ok() || !store_->LoadPage(in)) {
      valid_ = false;
      return LoadResult::kPageRefused;
    }
    // The info text ends at its first NUL, or at its full length when it has none. It is stored
    // only once the page has been accepted.
    info_ = std::string(info.substr(0, info.find('\0')));
    binary_ = true;
    return LoadResult::kOk;
  }
  // Nothing has been stored by now, and valid_ keeps its value.
  return LoadResult::kUnknownVersion;
}

// The file starts with records of bucket and offset, and an entry area follows. A record's entries
// run to the next record's offset, so the last record only marks the end: with (7, 0), (9, 40),
// (0, 100), bucket 7 owns bytes 0 to 40 and bucket 9 bytes 40 to 100.
GlossetDictionary::LoadResult GlossetDictionary::LoadVersion10(ByteCursor& in, std::uint8_t encoding) {
  const std::uint16_t records = in.U16();
  std::vector<std::pair<std::uint16_t, std::uint32_t>> table;
  if (!in.Fits(records, 6)) {
    valid_ = false;
    return LoadResult::kTruncated;
  }
  for (std::uint16_t r = 0; r < records; ++r) {
    // Read into a variable first, so that the bucket is consumed before the offset.
    const std::uint16_t bucket = in.U16();
    table.emplace_back(bucket, in.U32());
  }
  // Check everything before anything goes into the table.
  const std::uint32_t areaSize = records == 0 ? 0 : table.back().second;
  const std::string_view area = in.Bytes(areaSize);
  std::vector<Parsed> parsed;
  bool sound = in.Ok();
  for (std::size_t r = 0; sound && r + 1 < table.size(); ++r) {
    const auto [bucket, from] = table[r];
    const std::uint32_t to = table[r + 1].second;
    if (bucket >= kBuckets || from > to || to > area.size()) {
      sound = false;
      break;
    }
    // A cursor over this record's bytes alone keeps an entry from running into the next record's.
    ByteCursor entries(area.substr(from, to - from));
    while (entries.Ok() && entries.Remaining() > 0) {
      const std::string_view key = entries.Bytes(entries.U32());
      const std::string_view value = entries.Bytes(entries.U32());
      if (entries.Ok()) parsed.push_back({bucket, key, value});
    }
    sound = entries.Ok();
  }
  if (!sound) {
    valid_ = false;
    return LoadResult::kTruncated;
  }
  ChainAhead(parsed, encoding);
  return LoadResult::kOk;
}

// The tables hold running ends per bucket, then key and value lengths in turn, then bucket
// indexes; the key and value bytes follow. With ends {4, 6}, lengths 0 to 3 describe two entries
// of the first bucket and lengths 4 and 5 one entry of the second.
GlossetDictionary::LoadResult GlossetDictionary::LoadVersion15(ByteCursor& in, std::uint8_t encoding) {
  const std::uint32_t buckets = in.U32();
  std::vector<std::uint32_t> ends;
  bool sound = in.Fits(buckets, 4);
  if (sound) {
    ends.resize(buckets);
    for (auto& e : ends) e = in.U32();
  }
  const std::uint32_t words = ends.empty() ? 0 : ends.back();
  std::vector<std::uint32_t> lengths;
  if (sound && in.Fits(words, 4)) {
    lengths.resize(words);
    for (auto& l : lengths) l = in.U32();
  }
  std::vector<std::uint16_t> indexes;
  if (in.Fits(buckets, 2)) {
    indexes.resize(buckets);
    for (auto& i : indexes) i = in.U16();
  }
  std::vector<Parsed> parsed;
  // Any failed table read shows here, since the cursor stays failed; past this point the tables
  // have their full sizes.
  sound = in.Ok();
  std::uint32_t used = 0;
  for (std::uint32_t b = 0; sound && b < buckets; ++b) {
    // Ends may not go backwards or beyond the lengths, and a bucket needs an even number of
    // lengths, as each entry uses two.
    if (ends[b] < used || ends[b] > lengths.size() || (ends[b] - used) % 2 != 0 || indexes[b] >= kBuckets) {
      sound = false;
      break;
    }
    for (; used < ends[b]; used += 2) {
      const std::string_view key = in.Bytes(lengths[used]);
      const std::string_view value = in.Bytes(lengths[used + 1]);
      parsed.push_back({indexes[b], key, value});
    }
    sound = in.Ok();
  }
  if (!sound) {
    valid_ = false;
    return LoadResult::kTruncated;
  }
  ChainAhead(parsed, encoding);
  return LoadResult::kOk;
}

// FindText therefore meets the newest file's entry first, and an older one of the same key stays
// in the chain behind it. Buckets come from the file, so an entry is found only where its bucket
// agrees with HashBytes.
void GlossetDictionary::ChainAhead(const std::vector<Parsed>& parsed, std::uint8_t encoding) {
  // The entries of a bucket go ahead of those it held, in file order.
  std::array<DictionaryEntry*, kBuckets> heads{};
  std::array<DictionaryEntry*, kBuckets> tails{};
  for (const Parsed& p : parsed) {
    auto* entry = new DictionaryEntry(
        p.key, CountedRef<ByteRunValue>::Adopt(new ByteRunValue(DecodeValue(p.value, encoding))));
    if (tails[p.bucket] != nullptr) {
      tails[p.bucket]->next = entry;
    } else {
      heads[p.bucket] = entry;
    }
    tails[p.bucket] = entry;
  }
  for (std::uint32_t b = 0; b < kBuckets; ++b) {
    if (heads[b] == nullptr) continue;
    // The tail is joined to the old chain before the head is replaced; the other way round the old
    // entries would be lost.
    tails[b]->next = table_[b];
    table_[b] = heads[b];
  }
}

const DictionaryEntry* GlossetDictionary::FindText(std::string_view key) const {
  for (const HashItem* item = table_[ByteRunKey::HashBytes(key, kBuckets)]; item != nullptr;
       item = item->next) {
    const auto* entry = static_cast<const DictionaryEntry*>(item);
    if (entry->Bytes() == key) return entry;
  }
  return nullptr;
}

bool GlossetDictionary::Contains(std::string_view keyText) const {
  const SplitKey split = Split(keyText);
  if (split.malformed) return false;
  return binary_ ? store_->Find(split.key).has_value() : FindText(split.key) != nullptr;
}

// In text mode the result shares the entry's counted value; in binary mode, and for defaults, a
// new value is built on each call. A key that is found wins over the default even if its text is
// empty.
CountedRef<ByteRunValue> GlossetDictionary::Lookup(std::string_view keyText, int selector) const {
  const SplitKey split = Split(keyText);
  if (!split.malformed) {
    if (binary_) {
      if (auto value = store_->Find(split.key))
        return CountedRef<ByteRunValue>::Adopt(new ByteRunValue(std::move(*value)));
    } else if (const DictionaryEntry* entry = FindText(split.key)) {
      return entry->Value();
    }
    if (split.hasDefault) {
      std::u16string text;
      if (selector == kUTF8Defaults) {
        text = yulcore::ToUTF16(split.defaultText);
      } else {
        // The cast to an unsigned byte keeps 0xE9 as U+00E9 rather than sign-extending it to
        // 0xFFE9.
        for (char c : split.defaultText) text += static_cast<char16_t>(static_cast<std::uint8_t>(c));
      }
      return CountedRef<ByteRunValue>::Adopt(new ByteRunValue(DecodeValueEscapes(text)));
    }
  }
  return CountedRef<ByteRunValue>::Adopt(new ByteRunValue(u""));
}

bool GlossetDictionary::Copy(const ByteRunValue& value, char16_t* buffer, std::size_t capacity) {
  // The terminator needs a unit of its own: a value of 3 units takes a capacity of at least 4.
  if (buffer == nullptr || capacity < value.Length() + 1) return false;
  std::memcpy(buffer, value.Text().data(), value.Length() * sizeof(char16_t));
  buffer[value.Length()] = u'\0';
  return true;
}

// Starts with the little-endian byte-order mark, by which Load recognises the format. It walks
// table_ alone, so entries in store_ are not written.
std::string GlossetDictionary::WriteText() const {
  std::string out("\xFF\xFE", 2);
  for (const DictionaryEntry* head : table_)
    for (const HashItem* item = head; item != nullptr; item = item->next) item->WriteText(out, false, false);
  return out;
}

}  // namespace orbek_private

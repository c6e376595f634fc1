#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Source/UI/Glosset/ByteCursor.h"
#include "Source/UI/Glosset/RefCountObj.h"

namespace orbek_private {

// The store of binary dictionaries: each loaded file is a page of flat
// tables (key and value offsets and lengths over one block of key bytes and
// one of UTF-16 value bytes) and 1,021 hash buckets list global entry
// numbers. Text lines added later go to pages of up to 100 appended entries;
// a changed key or value of a loaded page is kept beside it.
class FastArray : public RefCountObj {
 public:
  static constexpr std::uint32_t kBuckets = 1021;
  static constexpr std::uint32_t kAppendPageSize = 100;

  // Reads one page of a 2.x file at the cursor (byte order already set).
  // A page whose tables do not fit the file or each other is refused (false)
  // and leaves the store as it was.
  bool LoadPage(ByteCursor& in);

  std::optional<std::u16string> Find(std::string_view key) const;
  // Replaces the value of a stored key, or appends a new entry.
  void Set(std::string_view key, const std::u16string& value);

  std::uint32_t TotalCount() const { return total_; }
  std::uint32_t LiveCount() const { return live_; }
  std::size_t PageCount() const { return pages_.size(); }

 private:
  struct Page {
    std::uint32_t base = 0;
    std::uint32_t count = 0;
    std::uint32_t live = 0;
    bool hasKeys = false;
    bool swapped = false;  // value bytes are big-endian
    std::vector<std::uint32_t> keyOffsets, keyLengths, valueOffsets, valueLengths;
    std::string keyData, valueData;
    std::vector<std::uint32_t> noteEntries, noteOffsets, noteLengths;
    std::string noteData;
  };

  // The global entry number of the key, or none.
  std::optional<std::uint32_t> FindEntry(std::string_view key) const;
  const Page* PageOf(std::uint32_t entry) const;
  std::string_view KeyOf(std::uint32_t entry) const;
  std::u16string ValueOf(std::uint32_t entry) const;

  std::array<std::vector<std::uint32_t>, kBuckets> buckets_;
  std::vector<Page> pages_;
  std::uint32_t total_ = 0;
  std::uint32_t live_ = 0;
  // The page that takes appended entries, or -1.
  std::int32_t appendPage_ = -1;
  std::unordered_map<std::uint32_t, std::u16string> replacedValues_;
};

}  // namespace orbek_private

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/UI/Glosset/ByteRunValue.h"
#include "Source/UI/Glosset/FastArray.h"

namespace orbek_private {

class DictionaryEntry;
class DictionaryReader;

// A Glosset dictionary: localisation keys (bytes) to UTF-16 texts, loaded
// from text files (UTF-8, or UTF-16 with a byte-order mark) or from the
// compact binary form that begins with "Glosset Binary Format".
class GlossetDictionary {
 public:
  enum class LoadResult {
    kOk,
    kNoStream,        // no bytes were given
    kTruncated,       // a 1.0 or 1.5 file ends early or its tables do not fit it
    kPageRefused,     // a 2.x page does not fit the file or itself
    kMalformedLine,   // a text line begins with "$" but not "$$$"
    kUnknownVersion,  // a binary version this reader does not know: nothing loaded
  };
  // Code-page selector of Lookup: the default text is UTF-8.
  static constexpr int kUTF8Defaults = 1;
  static constexpr std::uint32_t kBuckets = FastArray::kBuckets;

  GlossetDictionary();
  ~GlossetDictionary();
  GlossetDictionary(const GlossetDictionary&) = delete;
  GlossetDictionary& operator=(const GlossetDictionary&) = delete;

  // Loads a whole file's bytes; null data means no stream. Loads merge: a
  // later text line replaces an entry of the same key. Every failure but an
  // unknown version makes the dictionary invalid.
  LoadResult Load(const char* data, std::size_t size);
  LoadResult Load(std::string_view bytes) { return Load(bytes.data(), bytes.size()); }

  bool IsValid() const { return valid_; }
  bool IsBinary() const { return binary_; }
  const std::string& Info() const { return info_; }

  bool Contains(std::string_view keyText) const;
  // The text for "$$$" + key + "=" + default (each part optional): the
  // dictionary's entry, else the default text (UTF-8 with selector 1, else
  // one character per byte) with its escapes decoded, else empty. A text
  // that begins with "$" but not "$$$" gives an empty value.
  CountedRef<ByteRunValue> Lookup(std::string_view keyText, int selector) const;

  // Copies the value and a terminating NUL; false (nothing copied) when the
  // buffer holds fewer than Length + 1 units.
  static std::size_t Length(const ByteRunValue& value) { return value.Length(); }
  static bool Copy(const ByteRunValue& value, char16_t* buffer, std::size_t capacity);

  // Every text-mode entry in text form (UTF-16 little-endian, one per line).
  std::string WriteText() const;

 private:
  struct SplitKey {
    bool malformed = false;
    std::string_view key;
    bool hasDefault = false;
    std::string_view defaultText;
  };
  static SplitKey Split(std::string_view text);
  // An entry of a 1.x file: its bucket from the file, key and value bytes.
  struct Parsed {
    std::uint16_t bucket;
    std::string_view key, value;
  };
  void ChainAhead(const std::vector<Parsed>& parsed, std::uint8_t encoding);

  LoadResult LoadText(DictionaryReader& reader);
  LoadResult LoadBinary(std::string_view bytes);
  LoadResult LoadVersion10(ByteCursor& in, std::uint8_t encoding);
  LoadResult LoadVersion15(ByteCursor& in, std::uint8_t encoding);
  bool AddLine(std::u16string_view line);
  void Insert(std::string_view key, std::u16string value);
  const DictionaryEntry* FindText(std::string_view key) const;
  void Clear();

  std::array<DictionaryEntry*, kBuckets> table_{};
  bool valid_ = true;
  CountedRef<FastArray> store_;
  bool binary_ = false;
  std::string info_;
};

}  // namespace orbek_private

#pragma once

#include "Source/UI/Glosset/ByteRunKey.h"
#include "Source/UI/Glosset/ByteRunValue.h"

namespace orbek_private {

// A key and its translated text in the text-mode hash table.
class DictionaryEntry : public ByteRunKey {
 public:
  DictionaryEntry(std::string_view key, CountedRef<ByteRunValue> value)
      : ByteRunKey(key), value_(std::move(value)) {}

  const CountedRef<ByteRunValue>& Value() const { return value_; }

  // '"' key '=' value '"' CR LF in UTF-16 little-endian, with line breaks
  // and quotes of the value written as backslash sequences; swapValue writes
  // the value's code units big-endian.
  void WriteText(std::string& out, bool raw, bool swapValue) const override;

 private:
  CountedRef<ByteRunValue> value_;
};

}  // namespace orbek_private

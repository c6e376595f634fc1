#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbek_private {

// Reads the lines of a text dictionary from its bytes.
class DictionaryReader {
 public:
  explicit DictionaryReader(std::string_view bytes) : bytes_(bytes) {}
  virtual ~DictionaryReader() = default;
  // The next line without its terminator, NUL-terminated, or null at the end
  // of the input. Valid until the next call.
  virtual const char16_t* NextLine() = 0;

 protected:
  std::string_view bytes_;
  std::size_t position_ = 0;
  std::u16string line_;
  bool ended_ = false;
};

}  // namespace orbek_private

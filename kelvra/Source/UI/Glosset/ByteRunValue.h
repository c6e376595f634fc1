#pragma once

#include <string>

#include "Source/UI/Glosset/RefCountObj.h"

namespace orbek_private {

// A counted UTF-16 text, shared between the dictionary and the callers of
// its lookups.
class ByteRunValue : public RefCountObj {
 public:
  explicit ByteRunValue(std::u16string text) : text_(std::move(text)) {}
  const std::u16string& Text() const { return text_; }
  std::size_t Length() const { return text_.size(); }

 private:
  std::u16string text_;
};

}  // namespace orbek_private

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace KWB {

// Interned text: every ImmutableString of equal text shares one stored copy
// for the life of the process, so copies are cheap and comparing is comparing
// pointers. The default value is the empty text.
class ImmutableString {
 public:
  ImmutableString();
  explicit ImmutableString(std::string_view text);

  const std::string& str() const { return *text_; }
  const char* c_str() const { return text_->c_str(); }
  std::size_t size() const { return text_->size(); }
  bool empty() const { return text_->empty(); }

  friend bool operator==(const ImmutableString& a, const ImmutableString& b) { return a.text_ == b.text_; }
  friend bool operator<(const ImmutableString& a, const ImmutableString& b) { return *a.text_ < *b.text_; }

 private:
  friend struct std::hash<ImmutableString>;
  const std::string* text_;
};

}  // namespace KWB

template <>
struct std::hash<KWB::ImmutableString> {
  std::size_t operator()(const KWB::ImmutableString& s) const noexcept {
    return std::hash<const void*>()(s.text_);
  }
};

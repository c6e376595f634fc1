#pragma once

#include <utility>

#include "yulcore/Utf16.h"

namespace yulcore::filesupport {

// A folder named by its path.
class Dir {
 public:
  explicit Dir(UTF16String path) : path_(std::move(path)) {}
  const UTF16String& Path() const { return path_; }
  friend bool operator==(const Dir& a, const Dir& b) { return a.path_ == b.path_; }

 private:
  UTF16String path_;
};

}  // namespace yulcore::filesupport

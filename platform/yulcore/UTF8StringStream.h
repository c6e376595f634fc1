#pragma once

#include <locale>
#include <sstream>
#include <string>

namespace yulcore {

// Numbers written as UTF-8 text the way the core library writes them
// everywhere: the classic locale (a point, no grouping), default
// formatting (a double in six significant digits, shortest form: "1",
// "0.5", "2.5"), and std::ios_base::failure thrown when a write fails
// instead of a quietly truncated text.
class oUTF8StringStream {
 public:
  oUTF8StringStream() {
    stream_.imbue(std::locale::classic());
    stream_.exceptions(std::ios_base::badbit | std::ios_base::failbit);
  }
  template <class T>
  oUTF8StringStream& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  std::string str() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

}  // namespace yulcore

#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <stdexcept>
#include <string>

#include "yulcore/Utf16.h"

namespace yulcore::filesupport {

// What File throws when the file system cannot answer.
class file_exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file named by its path (a stored path with "\" separators is accepted).
class File {
 public:
  explicit File(UTF16String path);

  // A file or folder is at the path.
  bool Exists() const;
  // When the file was last written, in UTC; throws file_exception when the
  // file's times cannot be read.
  boost::posix_time::ptime Modified() const;

  const UTF16String& Path() const { return path_; }

 private:
  UTF16String path_;
};

}  // namespace yulcore::filesupport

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
  // When the file was made (the file system's birth time), in UTC; its
  // last status change where the file system keeps no birth time; throws
  // file_exception when neither can be read.
  boost::posix_time::ptime Created() const;

  const UTF16String& Path() const { return path_; }
  // The text after the last separator ("/" or "\"), and the path before it
  // (empty for a path without one).
  UTF16String Name() const;
  UTF16String Parent() const;

  // Two files are equal when their paths are, unit for unit.
  friend bool operator==(const File& a, const File& b) { return a.path_ == b.path_; }

 private:
  UTF16String path_;
};

}  // namespace yulcore::filesupport

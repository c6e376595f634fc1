#pragma once

#include <stdexcept>
#include <string>

namespace MXF::SDK::Exceptions {

// Every error of the library derives from this one.
class BaseException : public std::runtime_error {
 public:
  explicit BaseException(const std::string& what) : std::runtime_error(what) {}
};

// The data ended before the item being read did.
class NotEnoughData : public BaseException {
 public:
  explicit NotEnoughData(const std::string& what) : BaseException(what) {}
};

// The bytes are not what the format allows: a length past its file or
// partition, a key where none belongs, a set too short for its items.
class BadData : public BaseException {
 public:
  explicit BadData(const std::string& what) : BaseException(what) {}
};

// A file could not be opened, read or written.
class IOError : public BaseException {
 public:
  explicit IOError(const std::string& what) : BaseException(what) {}
};

}  // namespace MXF::SDK::Exceptions

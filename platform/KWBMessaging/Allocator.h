#pragma once

#include <cstddef>
#include <cstdint>

namespace KWB {

// The foundation library's allocator: blocks are given back with the size
// they were taken with.
class Allocator {
 public:
  // Throws std::bad_alloc when no memory is left.
  static void* Allocate(std::size_t bytes);
  static void Dispose(void* block, std::size_t bytes);
  // Bytes allocated and not yet disposed of (diagnostics and tests).
  static std::int64_t OutstandingBytes();
};

// Makes a class allocate its objects through the Allocator. The size handed
// back is the object's own (a virtual destructor gives the most derived
// class's size).
template <class T>
class Allocated {
 public:
  static void* operator new(std::size_t bytes) { return Allocator::Allocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) { Allocator::Dispose(block, bytes); }
};

}  // namespace KWB

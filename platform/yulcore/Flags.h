#pragma once

#include <type_traits>

namespace yulcore::utility {

// A set of bit flags over an unsigned integer, as key modifiers and state
// masks are passed around.
template <typename T>
class Flags {
  static_assert(std::is_unsigned_v<T>, "flags are unsigned");

 public:
  constexpr Flags() = default;
  constexpr Flags(T bits) : bits_(bits) {}  // NOLINT: a mask converts implicitly

  constexpr T Get() const { return bits_; }
  // True when every bit of `mask` is set.
  constexpr bool IsSet(T mask) const { return (bits_ & mask) == mask; }
  // True when any bit of `mask` is set.
  constexpr bool Any(T mask) const { return (bits_ & mask) != 0; }
  constexpr bool None() const { return bits_ == 0; }

  constexpr void Set(T mask) { bits_ = static_cast<T>(bits_ | mask); }
  constexpr void Clear(T mask) { bits_ = static_cast<T>(bits_ & ~mask); }
  constexpr void Set(T mask, bool on) { on ? Set(mask) : Clear(mask); }

  friend constexpr bool operator==(Flags a, Flags b) { return a.bits_ == b.bits_; }
  friend constexpr Flags operator|(Flags a, Flags b) { return Flags(static_cast<T>(a.bits_ | b.bits_)); }
  friend constexpr Flags operator&(Flags a, Flags b) { return Flags(static_cast<T>(a.bits_ & b.bits_)); }

 private:
  T bits_ = 0;
};

}  // namespace yulcore::utility

#pragma once

#include <cstdint>
#include <utility>

namespace ingesthub {

// Where a value of the media object model came from.
enum class MediaPropertyState : std::int32_t {
  Known = 0,        // the plug-in supplied it
  Derived = 1,      // computed from other values
  Unavailable = 2,  // nothing supplied: the value is meaningless
  Pending = 3,      // not final yet (a list still filling, data from the client)
  Unset = 4,        // nothing recorded yet
};

// A value with its state and a validity flag. Values set through Set carry
// the flag of their state: true for Known and Derived, false otherwise.
template <class T>
class MediaProperty {
 public:
  MediaProperty() = default;
  MediaProperty(T value, MediaPropertyState state, bool valid)
      : value_(std::move(value)), state_(state), valid_(valid) {}

  void Set(T value, MediaPropertyState state) {
    value_ = std::move(value);
    state_ = state;
    valid_ = state == MediaPropertyState::Known || state == MediaPropertyState::Derived;
  }

  const T& Value() const { return value_; }
  MediaPropertyState State() const { return state_; }
  bool IsValid() const { return valid_; }

 private:
  T value_{};
  MediaPropertyState state_ = MediaPropertyState::Unset;
  bool valid_ = false;
};

}  // namespace ingesthub

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace YW {

// The record a keyframed parameter reports its value at a time in. The
// words and reals belong to whoever made the keyframe; the value follows
// the four reals at the same place in every instantiation.
class KeyframeBase {
 public:
  virtual ~KeyframeBase() = default;
  // A fixed code per value type (below).
  virtual std::uint32_t GetValueType() const = 0;

  yulmediatypes::TickTime time = yulmediatypes::kTime_Zero;
  std::uint32_t word1 = 0;
  std::uint32_t word2 = 0;
  double real1 = 0.0;
  double real2 = 0.0;
  double real3 = 0.0;
  double real4 = 0.0;
};

// Arbitrary bytes and a point, the two record kinds whose values are not
// plain numbers.
using ArbData = std::vector<std::uint8_t>;
struct KeyframePoint {
  double x = 0.0;
  double y = 0.0;
};

template <class T>
struct KeyframeValueType;
template <>
struct KeyframeValueType<char> {
  static constexpr std::uint32_t kCode = 1;
};
template <>
struct KeyframeValueType<unsigned char> {
  static constexpr std::uint32_t kCode = 2;
};
template <>
struct KeyframeValueType<short> {
  static constexpr std::uint32_t kCode = 3;
};
template <>
struct KeyframeValueType<unsigned short> {
  static constexpr std::uint32_t kCode = 4;
};
template <>
struct KeyframeValueType<int> {
  static constexpr std::uint32_t kCode = 5;
};
template <>
struct KeyframeValueType<unsigned int> {
  static constexpr std::uint32_t kCode = 6;
};
template <>
struct KeyframeValueType<std::int64_t> {
  static constexpr std::uint32_t kCode = 7;
};
template <>
struct KeyframeValueType<std::uint64_t> {
  static constexpr std::uint32_t kCode = 8;
};
template <>
struct KeyframeValueType<float> {
  static constexpr std::uint32_t kCode = 9;
};
template <>
struct KeyframeValueType<double> {
  static constexpr std::uint32_t kCode = 10;
};
template <>
struct KeyframeValueType<std::u16string> {
  static constexpr std::uint32_t kCode = 11;
};
template <>
struct KeyframeValueType<bool> {
  static constexpr std::uint32_t kCode = 12;
};
template <>
struct KeyframeValueType<com::GUID> {
  static constexpr std::uint32_t kCode = 13;
};
template <>
struct KeyframeValueType<ArbData> {
  static constexpr std::uint32_t kCode = 14;
};
template <>
struct KeyframeValueType<KeyframePoint> {
  static constexpr std::uint32_t kCode = 15;
};

// A keyframe holding a T. The default constructor leaves `value` as T's own
// default-initialisation makes it (unset for the plain numbers).
template <class T>
class Keyframe : public KeyframeBase {
 public:
  std::uint32_t GetValueType() const override { return KeyframeValueType<T>::kCode; }
  T value;
};
using ArbKeyframe = Keyframe<ArbData>;
using PointKeyframe = Keyframe<KeyframePoint>;

}  // namespace YW

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace YW {

// {8B5E2C71-0F4A-4D36-9E1B-6C2D7A94E0F3}
inline constexpr com::GUID kIID_IKeyframedParameter{
    0x8B5E2C71, 0x0F4A, 0x4D36, {0x9E, 0x1B, 0x6C, 0x2D, 0x7A, 0x94, 0xE0, 0xF3}};

// The parameter kind whose keyframes are Keyframe<unsigned int> track
// indices (all ones: no track).
inline constexpr std::uint32_t kParameterKind_Layer = 13;

// A parameter of a node whose value changes with time.
class IKeyframedParameter : public KWB::KWBUnknown {
 public:
  virtual std::uint32_t GetParameterKind() const = 0;
  // Fills `keyframe` with the keyframe in effect at `time`; `reserved` is
  // null.
  virtual std::int32_t GetKeyframeAt(yulmediatypes::TickTime time, const void* reserved,
                                     KeyframeBase& keyframe) const = 0;
};
using KeyframedParameterRef = KWB::InterfaceRef<IKeyframedParameter>;

// {5C1F7A2E-8B43-4E96-A0D7-39E2B6C4F815}
inline constexpr com::GUID kIID_IKeyframeTrack{
    0x5C1F7A2E, 0x8B43, 0x4E96, {0xA0, 0xD7, 0x39, 0xE2, 0xB6, 0xC4, 0xF8, 0x15}};

// What a keyframed parameter tells of its keyframes besides their values.
class IKeyframeTrack : public KWB::KWBUnknown {
 public:
  // The value-type code of its keyframes (KeyframeValueType), -1 for a
  // track without one.
  virtual std::int32_t GetKeyframeValueType() const = 0;
  // The time of the keyframe the track's search finds from `time`;
  // kTime_Invalid when none.
  virtual yulmediatypes::TickTime FindKeyframe(yulmediatypes::TickTime time) const = 0;
};

}  // namespace YW

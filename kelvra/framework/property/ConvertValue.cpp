#include "framework/property/ConvertValue.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "framework/property/TypeIds.h"

namespace qd::property {

namespace {

int Width(NumericKind k) {
  switch (k) {
    case NumericKind::Int8:
    case NumericKind::UInt8:
      return 1;
    case NumericKind::Int16:
    case NumericKind::UInt16:
      return 2;
    case NumericKind::Int32:
    case NumericKind::UInt32:
    case NumericKind::Float32:
      return 4;
    default:
      return 8;
  }
}

bool IsFloat(NumericKind k) { return k == NumericKind::Float32 || k == NumericKind::Float64; }
bool IsSigned(NumericKind k) { return static_cast<int>(k) <= 3; }

// The kind of a fixed-width type id, whatever the size.
std::optional<NumericKind> FixedKind(std::int32_t type) {
  switch (type) {
    case kTypeInt8:
      return NumericKind::Int8;
    case kTypeInt16:
      return NumericKind::Int16;
    case kTypeInt32:
      return NumericKind::Int32;
    case kTypeInt64:
      return NumericKind::Int64;
    case kTypeUInt8:
      return NumericKind::UInt8;
    case kTypeUInt16:
      return NumericKind::UInt16;
    case kTypeUInt32:
      return NumericKind::UInt32;
    case kTypeUInt64:
      return NumericKind::UInt64;
    case kTypeFloat32:
      return NumericKind::Float32;
    case kTypeFloat64:
      return NumericKind::Float64;
    default:
      return std::nullopt;
  }
}

std::optional<NumericKind> SourceKind(std::int32_t type, std::int32_t size) {
  if (type == kTypeInteger) {
    switch (size) {
      case 1:
        return NumericKind::Int8;
      case 2:
        return NumericKind::Int16;
      case 4:
        return NumericKind::Int32;
      case 8:
        return NumericKind::Int64;
      default:
        return std::nullopt;
    }
  }
  if (type == kTypeFloat) {
    if (size == 4) return NumericKind::Float32;
    if (size == 8) return NumericKind::Float64;
    return std::nullopt;
  }
  return FixedKind(type);
}

std::uint64_t LoadLE(const unsigned char* b, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

void StoreLE(unsigned char* b, int width, std::uint64_t v) {
  for (int i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// An integer value read from the buffer, kept with its sign so that range
// tests are exact for every pair of kinds.
struct IntValue {
  bool negative;            // only a signed source can be negative
  std::uint64_t magnitude;  // two's complement bits when negative
};

IntValue LoadInt(const unsigned char* b, NumericKind k) {
  const int w = Width(k);
  std::uint64_t raw = LoadLE(b, w);
  if (IsSigned(k) && w < 8 && (raw >> (8 * w - 1)) & 1) raw |= ~std::uint64_t{0} << (8 * w);
  const bool neg = IsSigned(k) && (raw >> 63) != 0;
  return {neg, raw};
}

bool FitsInt(const IntValue& v, NumericKind dst) {
  const int w = Width(dst);
  if (IsSigned(dst)) {
    const std::int64_t s = static_cast<std::int64_t>(v.magnitude);
    if (!v.negative && v.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return false;
    if (w == 8) return true;
    const std::int64_t lo = -(std::int64_t{1} << (8 * w - 1));
    const std::int64_t hi = (std::int64_t{1} << (8 * w - 1)) - 1;
    return s >= lo && s <= hi;
  }
  if (v.negative) return false;
  if (w == 8) return true;
  return v.magnitude <= ((std::uint64_t{1} << (8 * w)) - 1);
}

// Stores `exact` rounded to F and tells whether the rounding kept it.
template <typename F>
bool StoreRounded(unsigned char* buffer, long double exact) {
  const F f = static_cast<F>(exact);
  std::memcpy(buffer, &f, sizeof f);
  return static_cast<long double>(f) == exact;
}

double LoadFloat(const unsigned char* b, NumericKind k) {
  if (k == NumericKind::Float32) {
    float f;
    std::memcpy(&f, b, 4);
    return f;
  }
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

}  // namespace

std::int32_t ConvertValue(std::int32_t destinationType, std::int32_t sourceType, std::int32_t sourceSize,
                          unsigned char buffer[8]) {
  if (sourceSize != 1 && sourceSize != 2 && sourceSize != 4 && sourceSize != 8) return kErrWrongType;
  const std::optional<NumericKind> src = SourceKind(sourceType, sourceSize);
  const std::optional<NumericKind> dst = FixedKind(destinationType);
  if (!src || !dst || Width(*src) != sourceSize) return kErrWrongType;
  if (*src == *dst) return kOk;

  const int dw = Width(*dst);
  if (!IsFloat(*src) && !IsFloat(*dst)) {
    const IntValue v = LoadInt(buffer, *src);
    StoreLE(buffer, dw, v.magnitude);
    return FitsInt(v, *dst) ? kOk : kWarnNotExact;
  }

  if (!IsFloat(*src)) {
    // Integer to floating: the compiler's conversion rounds to nearest, ties
    // to even. Exactness is judged against the integer held as a long double,
    // which represents every 64-bit integer exactly.
    const IntValue v = LoadInt(buffer, *src);
    const long double exact = v.negative ? static_cast<long double>(static_cast<std::int64_t>(v.magnitude))
                                         : static_cast<long double>(v.magnitude);
    const bool same = *dst == NumericKind::Float32 ? StoreRounded<float>(buffer, exact)
                                                   : StoreRounded<double>(buffer, exact);
    return same ? kOk : kWarnNotExact;
  }

  const double value = LoadFloat(buffer, *src);
  if (IsFloat(*dst)) {
    // 32-bit to 64-bit is always exact; 64-bit to 32-bit rounds to nearest.
    if (*dst == NumericKind::Float64) {
      std::memcpy(buffer, &value, 8);
      return kOk;
    }
    const float f = static_cast<float>(value);
    std::memcpy(buffer, &f, 4);
    return (static_cast<double>(f) == value) ? kOk : kWarnNotExact;
  }

  // Floating to integer: truncate toward zero. Values outside the range (and
  // NaN) store the destination's limit nearest to them, or 0 for NaN; the
  // warning is returned either way.
  const double t = std::trunc(value);
  std::uint64_t bits = 0;
  bool inRange;
  if (IsSigned(*dst)) {
    const long double lo = -std::ldexp(1.0L, 8 * dw - 1);
    const long double hi = std::ldexp(1.0L, 8 * dw - 1);  // exclusive
    inRange = !std::isnan(t) && t >= lo && t < hi;
    std::int64_t s;
    if (std::isnan(t))
      s = 0;
    else if (!inRange)
      s = t < 0 ? static_cast<std::int64_t>(lo) : static_cast<std::int64_t>(hi - 1);
    else
      s = static_cast<std::int64_t>(t);
    bits = static_cast<std::uint64_t>(s);
  } else {
    const long double hi = std::ldexp(1.0L, 8 * dw);  // exclusive
    inRange = !std::isnan(t) && t >= 0 && t < hi;
    if (std::isnan(t) || t < 0)
      bits = 0;
    else if (!inRange)
      bits = dw == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * dw)) - 1;
    else
      bits = static_cast<std::uint64_t>(t);
  }
  StoreLE(buffer, dw, bits);
  const bool exact = inRange && t == value;
  return exact ? kOk : kWarnNotExact;
}

}  // namespace qd::property

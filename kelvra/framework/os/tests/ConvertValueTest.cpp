/*
 * Checks a numeric conversion done in place: ConvertValue takes the target type, the source type,
 * the source's size and a buffer, and leaves the converted value in that buffer. The first test
 * pins hand-picked cases and the refusals. The second crosses ten kinds with a table of edge
 * values: StoreSource lays a value down as the source kind, ConvertValue runs, ReadBack decodes
 * the target kind, and the outcome is compared with one worked out in long double. The byte-wise
 * steps put the lowest byte first, so they expect a little-endian machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/property/ConvertValue.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"

namespace {

using namespace qd::property;

// Eight bytes hold the widest kind, so a one-byte source can widen to 64 bits without leaving the
// buffer. Starting from zero keeps the bytes beyond a narrow value defined.
struct Buf {
  unsigned char b[8] = {};
};

// T may be at most eight bytes wide. Copying the bytes avoids reading the array through a pointer
// of another type.
template <typename T>
Buf Make(T v) {
  Buf buf;
  std::memcpy(buf.b, &v, sizeof v);
  return buf;
}

template <typename T>
T Read(const Buf& buf) {
  T v;
  std::memcpy(&v, buf.b, sizeof v);
  return v;
}

TEST(ConvertValue, DocumentedCases) {
  {
    // 300 is 0x12C; only the low byte 0x2C, which is 44, survives, and the loss is a warning
    // rather than an error.
    Buf b = Make<std::int32_t>(300);
    EXPECT_EQ(ConvertValue(kTypeInt8, kTypeInt32, 4, b.b), kWarnNotExact);
    EXPECT_EQ(b.b[0], 44);
  }
  {
    Buf b = Make<std::int32_t>(-5);
    EXPECT_EQ(ConvertValue(kTypeInt16, kTypeInt32, 4, b.b), kOk);
    EXPECT_EQ(Read<std::int16_t>(b), -5);
    Buf c = Make<std::int32_t>(40000);
    EXPECT_EQ(ConvertValue(kTypeInt16, kTypeInt32, 4, c.b), kWarnNotExact);
  }
  {
    Buf b = Make<std::int64_t>(5000000000LL);
    EXPECT_EQ(ConvertValue(kTypeInt32, kTypeInt64, 8, b.b), kWarnNotExact);
    Buf c = Make<std::int64_t>(-7);
    EXPECT_EQ(ConvertValue(kTypeInt32, kTypeInt64, 8, c.b), kOk);
    EXPECT_EQ(Read<std::int32_t>(c), -7);
  }
  {
    Buf b = Make<std::int64_t>(70000);
    EXPECT_EQ(ConvertValue(kTypeUInt16, kTypeInt64, 8, b.b), kWarnNotExact);
    Buf c = Make<std::int64_t>(65535);
    EXPECT_EQ(ConvertValue(kTypeUInt16, kTypeInt64, 8, c.b), kOk);
  }
  {
    // Widening follows the source's signedness: no sign bit is spread here, so the result stays
    // 4294967295 instead of becoming -1.
    Buf b = Make<std::uint32_t>(4294967295u);
    EXPECT_EQ(ConvertValue(kTypeInt64, kTypeUInt32, 4, b.b), kOk);
    EXPECT_EQ(Read<std::int64_t>(b), 4294967295LL);
  }
  {
    // kTypeInteger names no width, so the size argument of 2 supplies it. The sign is extended to
    // 32 bits, and the result is inexact because an unsigned target cannot hold -1.
    Buf b = Make<std::int16_t>(-1);
    EXPECT_EQ(ConvertValue(kTypeUInt32, kTypeInteger, 2, b.b), kWarnNotExact);
    EXPECT_EQ(Read<std::uint32_t>(b), 4294967295u);
  }
  {
    Buf b = Make<std::int8_t>(-1);
    EXPECT_EQ(ConvertValue(kTypeUInt16, kTypeInt8, 1, b.b), kWarnNotExact);
    EXPECT_EQ(Read<std::uint16_t>(b), 0xFFFF);
  }
  {
    // Fractions are cut toward zero, and the dropped half makes the result inexact; -2.0 has
    // nothing to drop.
    Buf b = Make<double>(2.5);
    EXPECT_EQ(ConvertValue(kTypeInt32, kTypeFloat64, 8, b.b), kWarnNotExact);
    EXPECT_EQ(Read<std::int32_t>(b), 2);
    Buf c = Make<double>(-2.0);
    EXPECT_EQ(ConvertValue(kTypeInt32, kTypeFloat64, 8, c.b), kOk);
    EXPECT_EQ(Read<std::int32_t>(c), -2);
  }
  {
    // A float has 24 bits of precision. 16777217 needs 25 and lies midway between two floats, so
    // it rounds to the even one, 16777216.
    Buf b = Make<std::int32_t>((1 << 24) + 1);
    EXPECT_EQ(ConvertValue(kTypeFloat32, kTypeInt32, 4, b.b), kWarnNotExact);
    EXPECT_EQ(Read<float>(b), 16777216.0f);
    Buf c = Make<std::int32_t>(1 << 24);
    EXPECT_EQ(ConvertValue(kTypeFloat32, kTypeInt32, 4, c.b), kOk);
  }
  {
    Buf b = Make<std::int64_t>((1LL << 53) + 1);
    EXPECT_EQ(ConvertValue(kTypeFloat64, kTypeInt64, 8, b.b), kWarnNotExact);
  }
  {
    // 0.1 has no finite binary form, so its double loses bits as a float; 0.5 is a power of two
    // and keeps its value.
    Buf b = Make<double>(0.1);
    EXPECT_EQ(ConvertValue(kTypeFloat32, kTypeFloat64, 8, b.b), kWarnNotExact);
    Buf c = Make<double>(0.5);
    EXPECT_EQ(ConvertValue(kTypeFloat32, kTypeFloat64, 8, c.b), kOk);
    EXPECT_EQ(Read<float>(c), 0.5f);
  }
  {
    Buf b = Make<double>(1.25);
    EXPECT_EQ(ConvertValue(kTypeFloat64, kTypeFloat, 8, b.b), kOk);
    EXPECT_EQ(Read<double>(b), 1.25);
  }
  // Types without a width are refused as targets, since the size describes only the source. A
  // string source and a size that contradicts the source type are refused too.
  Buf any = Make<std::int32_t>(1);
  EXPECT_EQ(ConvertValue(kTypeInteger, kTypeInt16, 2, any.b), kErrWrongType);
  EXPECT_EQ(ConvertValue(kTypeInt32, kTypeString, 4, any.b), kErrWrongType);
  EXPECT_EQ(ConvertValue(kTypeInt32, kTypeInt32, 3, any.b), kErrWrongType);
  EXPECT_EQ(ConvertValue(kTypeInt32, kTypeInt16, 4, any.b), kErrWrongType);  // width differs from size
  EXPECT_EQ(ConvertValue(kTypeFloat, kTypeFloat64, 8, any.b), kErrWrongType);
}

// An exact reference over every pair of the ten kinds: each value is held as a
// long double (64-bit mantissa, so every 64-bit integer is exact) and the
// expected bits and exactness are derived from the mathematical value.
struct KindInfo {
  std::int32_t type;
  // In bytes; the range and shift computations multiply it by 8.
  int width;
  bool isFloat;
  // Read only for integer kinds, because the float branches are taken first.
  bool isSigned;
};

const KindInfo kKinds[] = {
    {kTypeInt8, 1, false, true},    {kTypeInt16, 2, false, true},   {kTypeInt32, 4, false, true},
    {kTypeInt64, 8, false, true},   {kTypeUInt8, 1, false, false},  {kTypeUInt16, 2, false, false},
    {kTypeUInt32, 4, false, false}, {kTypeUInt64, 8, false, false}, {kTypeFloat32, 4, true, true},
    {kTypeFloat64, 8, true, true},
};

// Gives values on both sides of each integer limit, such as 127 and 128, and of the float
// precision limits, such as 2^53 and 2^53 + 1. The L suffix matters: as a plain double literal,
// 9007199254740993.0 would already be rounded to its neighbour.
std::vector<long double> Corpus(const KindInfo& k) {
  std::vector<long double> out = {0,
                                  1,
                                  -1,
                                  2,
                                  127,
                                  128,
                                  -128,
                                  -129,
                                  255,
                                  256,
                                  32767,
                                  32768,
                                  -32768,
                                  -32769,
                                  65535,
                                  65536,
                                  2147483647.0L,
                                  2147483648.0L,
                                  -2147483648.0L,
                                  -2147483649.0L,
                                  4294967295.0L,
                                  4294967296.0L,
                                  16777216.0L,
                                  16777217.0L,
                                  9007199254740992.0L,
                                  9007199254740993.0L,
                                  9223372036854775807.0L,
                                  -9223372036854775807.0L - 1,
                                  18446744073709551615.0L};
  // Integer sources could not hold any of these extras, so StoreSource would skip them anyway.
  if (k.isFloat) {
    const long double extra[] = {0.5L,   -0.5L,    2.5L,      -2.7L,
                                 0.1L,   1e30L,    -1e30L,    3.4028234663852886e38L,
                                 1e300L, INFINITY, -INFINITY, NAN};
    out.insert(out.end(), std::begin(extra), std::end(extra));
  }
  return out;
}

// Stores v in kind k if representable (integers: in range; floats: rounded as
// the source itself would hold it). Returns false when the source kind cannot
// hold the corpus value, in which case the case is skipped.
bool StoreSource(const KindInfo& k, long double v, Buf& b, long double& held) {
  if (k.isFloat) {
    if (k.width == 4) {
      // 1e300 is skipped for a 32-bit float source, while infinities and NaN pass because they are
      // not finite.
      if (std::isfinite(v) && std::fabs(v) > 3.4028234663852886e38L) return false;
      const float f = static_cast<float>(v);
      std::memcpy(b.b, &f, 4);
      // The reference must start from what the source really holds: 0.1 stored as a float is about
      // 0.10000000149, and later exactness is judged against that.
      held = f;
    } else {
      const double d = static_cast<double>(v);
      std::memcpy(b.b, &d, 8);
      held = d;
    }
    return true;
  }
  if (std::isnan(v) || std::isinf(v) || v != std::trunc(v)) return false;
  // For one byte this gives -128 to 127 when signed and 0 to 255 when unsigned. The 64-bit limits
  // stay exact in long double.
  const long double lo = k.isSigned ? -std::ldexp(1.0L, 8 * k.width - 1) : 0;
  const long double hi =
      k.isSigned ? std::ldexp(1.0L, 8 * k.width - 1) - 1 : std::ldexp(1.0L, 8 * k.width) - 1;
  if (v < lo || v > hi) return false;
  // 128 bits cover both -2^63 and 2^64 - 1. All eight bytes are written, so a negative narrow
  // value leaves its sign extension above its width.
  __int128 i = static_cast<__int128>(v);
  for (int n = 0; n < 8; ++n)
    b.b[n] = static_cast<unsigned char>(static_cast<unsigned __int128>(i) >> (8 * n));
  held = v;
  return true;
}

// Decodes without relying on Read for integers, building the number from the top byte down. A set
// sign bit subtracts 2^(8 * width): the byte 0xFE is 254 - 256 = -2.
long double ReadBack(const KindInfo& k, const Buf& b) {
  if (k.isFloat) return k.width == 4 ? static_cast<long double>(Read<float>(b)) : Read<double>(b);
  unsigned __int128 raw = 0;
  for (int n = k.width - 1; n >= 0; --n) raw = (raw << 8) | b.b[n];
  if (k.isSigned && (raw >> (8 * k.width - 1)) & 1)
    return static_cast<long double>(static_cast<__int128>(raw) - (static_cast<__int128>(1) << (8 * k.width)));
  return static_cast<long double>(raw);
}

TEST(ConvertValue, EveryPairAgainstExactReference) {
  int checked = 0;
  for (const KindInfo& src : kKinds) {
    for (const KindInfo& dst : kKinds) {
      for (long double v : Corpus(src)) {
        Buf b;
        long double held;
        if (!StoreSource(src, v, b, held)) continue;
        const Buf before = b;
        const std::int32_t r = ConvertValue(dst.type, src.type, src.width, b.b);
        SCOPED_TRACE(::testing::Message()
                     << "src " << src.type << " dst " << dst.type << " value " << static_cast<double>(held));
        // Equal kinds must leave the whole buffer untouched. Comparing bytes also covers NaN,
        // which is unequal to itself. These cases are not counted in checked.
        if (src.type == dst.type) {
          EXPECT_EQ(r, kOk);
          EXPECT_EQ(std::memcmp(b.b, before.b, 8), 0);
          continue;
        }
        const long double got = ReadBack(dst, b);
        bool expectExact;
        if (dst.isFloat) {
          // Expected value: the source rounded to the destination precision.
          const long double rounded = dst.width == 4 ? static_cast<long double>(static_cast<float>(held))
                                                     : static_cast<long double>(static_cast<double>(held));
          // Widening a float is exact by definition, NaN included.
          const bool widening = src.isFloat && src.width < dst.width;
          // A double of 1e300 becomes infinity as a float, which differs from held and so warns;
          // an infinite source equals its rounded value and is exact. NaN narrowed from double to
          // float counts as inexact.
          expectExact = widening || (!std::isnan(held) && rounded == held);
          if (std::isnan(held)) {
            EXPECT_TRUE(std::isnan(got));
          } else {
            EXPECT_EQ(got, rounded);
          }
        } else if (!src.isFloat) {
          const long double lo = dst.isSigned ? -std::ldexp(1.0L, 8 * dst.width - 1) : 0;
          const long double hi =
              dst.isSigned ? std::ldexp(1.0L, 8 * dst.width - 1) - 1 : std::ldexp(1.0L, 8 * dst.width) - 1;
          expectExact = held >= lo && held <= hi;
          // Two's complement truncation: the low bytes of the source value.
          const __int128 full = static_cast<__int128>(held);
          // The mask keeps the low 8 * width bits: 300 to one byte gives 44, and -1 to two bytes
          // gives 0xFFFF.
          const unsigned __int128 mod = static_cast<unsigned __int128>(full) &
                                        ((static_cast<unsigned __int128>(1) << (8 * dst.width)) - 1);
          Buf want;
          for (int n = 0; n < dst.width; ++n) want.b[n] = static_cast<unsigned char>(mod >> (8 * n));
          // Only the target's own bytes are compared; what remains above them is left open.
          EXPECT_EQ(std::memcmp(b.b, want.b, dst.width), 0);
        } else {
          // Truncation comes before the range check, so -0.5 to an unsigned kind is in range as
          // zero, yet inexact because the fraction was lost.
          const long double t = std::trunc(held);
          const long double lo = dst.isSigned ? -std::ldexp(1.0L, 8 * dst.width - 1) : 0;
          const long double hi =
              dst.isSigned ? std::ldexp(1.0L, 8 * dst.width - 1) - 1 : std::ldexp(1.0L, 8 * dst.width) - 1;
          const bool inRange = !std::isnan(t) && t >= lo && t <= hi;
          expectExact = inRange && t == held;
          // For NaN and out-of-range values only the warning is checked, not the bits left in the
          // buffer.
          if (inRange) {
            EXPECT_EQ(got, t);
          }
        }
        EXPECT_EQ(r, expectExact ? kOk : kWarnNotExact);
        ++checked;
      }
    }
  }
  // Guards against a StoreSource that rejects nearly everything, which would let the loops pass
  // without testing much.
  EXPECT_GT(checked, 1000);
}

}  // namespace

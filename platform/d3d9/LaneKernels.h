// The lane routines, written once for a vector width and compiled twice:
// LaneKernelsSse2.cpp for every x86-64 processor and LaneKernelsAvx2.cpp under
// the "avx2" target. This file is included only there, after the standard
// headers, inside an anonymous namespace, so nothing compiled for one
// processor level is shared with code compiled for another.
//
// Every routine follows the numeric rules of the README exactly (float32,
// multiply then add, the same order of operations in the vector and the
// scalar paths), so both tables draw the same bytes.

#if KELVRA_LANES_AVX2
constexpr int W = 8;
typedef float vf __attribute__((vector_size(32)));
typedef std::int32_t vi __attribute__((vector_size(32)));
typedef std::uint16_t vh __attribute__((vector_size(32)));
inline vi Trunc(vf x) { return reinterpret_cast<vi>(_mm256_cvttps_epi32(reinterpret_cast<__m256>(x))); }
inline vi RoundEven(vf x) { return reinterpret_cast<vi>(_mm256_cvtps_epi32(reinterpret_cast<__m256>(x))); }
inline bool AllSet(vi mask) { return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) == 0xFF; }
inline vi Gather(const std::uint8_t* base, vi byteOffsets) {
  return reinterpret_cast<vi>(
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), reinterpret_cast<__m256i>(byteOffsets), 1));
}
#else
constexpr int W = 4;
typedef float vf __attribute__((vector_size(16)));
typedef std::int32_t vi __attribute__((vector_size(16)));
typedef std::uint16_t vh __attribute__((vector_size(16)));
inline vi Trunc(vf x) { return reinterpret_cast<vi>(_mm_cvttps_epi32(reinterpret_cast<__m128>(x))); }
inline vi RoundEven(vf x) { return reinterpret_cast<vi>(_mm_cvtps_epi32(reinterpret_cast<__m128>(x))); }
inline bool AllSet(vi mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 0xF; }
inline vi Gather(const std::uint8_t* base, vi byteOffsets) {
  vi r;
  for (int k = 0; k < W; ++k) {
    std::uint32_t t;
    __builtin_memcpy(&t, base + byteOffsets[k], 4);
    r[k] = static_cast<std::int32_t>(t);
  }
  return r;
}
#endif

constexpr float kInv255 = 1.0f / 255.0f;
// A bilinear sum of bytes with 8-bit weights in both directions, back to 0..1.
constexpr float kSampleScale = 1.0f / (255.0f * 65536.0f);
constexpr float kSampleScale16 = kSampleScale * 65536.0f;  // exact: a power of two apart

inline vf Splat(float x) { return vf{} + x; }
inline vi SplatI(std::int32_t x) { return vi{} + x; }
inline vf Load(const float* p) { return *reinterpret_cast<const vf*>(p); }
inline void Store(float* p, vf v) { *reinterpret_cast<vf*>(p) = v; }
inline vf Select(vi mask, vf a, vf b) {
  return reinterpret_cast<vf>((mask & reinterpret_cast<vi>(a)) | (~mask & reinterpret_cast<vi>(b)));
}
inline vi SelectI(vi mask, vi a, vi b) { return (mask & a) | (~mask & b); }
inline vf ToFloat(vi x) { return __builtin_convertvector(x, vf); }

// Rounds toward minus infinity; values beyond 2^23 are integers already.
inline vf Floor(vf x) {
#if KELVRA_LANES_AVX2
  return reinterpret_cast<vf>(
      _mm256_round_ps(reinterpret_cast<__m256>(x), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#endif
  const vi magnitude = reinterpret_cast<vi>(x) & SplatI(0x7FFFFFFF);
  // Below 2^23 and not zero (zero keeps its sign); NaN excluded.
  const vi small = (magnitude < SplatI(0x4B000000)) & (magnitude != SplatI(0));
  const vf t = ToFloat(Trunc(Select(small, x, Splat(0.0f))));
  const vf down = Select(t > x, Splat(1.0f), Splat(0.0f));
  return Select(small, t - down, x);
}

inline vi ClampI(vi x, std::int32_t hi) {
#if KELVRA_LANES_AVX2
  const __m256i m = _mm256_max_epi32(reinterpret_cast<__m256i>(x), _mm256_setzero_si256());
  return reinterpret_cast<vi>(_mm256_min_epi32(m, _mm256_set1_epi32(hi)));
#else
  x = SelectI(x < SplatI(0), SplatI(0), x);
  return SelectI(x > SplatI(hi), SplatI(hi), x);
#endif
}

// a > b ? a : b and a < b ? a : b (b when either is NaN): maxps and minps.
inline vf Max(vf a, vf b) {
#if KELVRA_LANES_AVX2
  return reinterpret_cast<vf>(_mm256_max_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b)));
#else
  return reinterpret_cast<vf>(_mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#endif
}
inline vf Min(vf a, vf b) {
#if KELVRA_LANES_AVX2
  return reinterpret_cast<vf>(_mm256_min_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b)));
#else
  return reinterpret_cast<vf>(_mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#endif
}

// ---- operations ----

// The operands of an operation of form `Form` (lane mask in bits 0..2,
// negation in bits 3..5), resolved once before the loop over the pixels.
template <int Form>
struct Operands {
  const float* lane[3] = {};
  vf uniform[3];
  Operands(const LaneOp& op, const LaneFrame& f) {
    for (int k = 0; k < 3; ++k) {
      uniform[k] = Splat(op.uniform[k]);
      if ((Form >> k) & 1) lane[k] = f.Lane(op.src[k]);
    }
  }
  template <int I>
  vf Get(int i) const {
    if constexpr ((Form >> I) & 1) {
      const vf v = Load(lane[I] + i);
      if constexpr ((Form >> (I + 3)) & 1) {
        return reinterpret_cast<vf>(reinterpret_cast<vi>(v) ^ SplatI(static_cast<std::int32_t>(0x80000000u)));
      } else {
        return v;
      }
    } else {
      return uniform[I];
    }
  }
};

template <LaneCode C, int Form>
void RunOp(const LaneOp& op, const LaneFrame& f, int count) {
  const Operands<Form> in(op, f);
  float* __restrict d = f.Lane(op.dst[0]);
#pragma GCC unroll 4
  for (int i = 0; i < count; i += W) {
    const vf a = in.template Get<0>(i);
    vf r;
    if constexpr (C == LaneCode::Mov) {
      r = a;
    } else if constexpr (C == LaneCode::Fill) {
      r = in.uniform[0];
    } else if constexpr (C == LaneCode::Add) {
      r = a + in.template Get<1>(i);
    } else if constexpr (C == LaneCode::Mul) {
      r = a * in.template Get<1>(i);
    } else if constexpr (C == LaneCode::Mad) {
      const vf p = a * in.template Get<1>(i);
      r = p + in.template Get<2>(i);
    } else if constexpr (C == LaneCode::Frc) {
      r = a - Floor(a);
    } else if constexpr (C == LaneCode::Cmp) {
      r = Select(a >= Splat(0.0f), in.template Get<1>(i), in.template Get<2>(i));
    } else if constexpr (C == LaneCode::Max) {
      const vf b = in.template Get<1>(i);
      r = Select(a >= b, a, b);
    } else if constexpr (C == LaneCode::Rcp) {
      r = Splat(1.0f) / a;
    }
    Store(d + i, r);
  }
}

// Texels of two lanes' worth of pixels from one row of a four-byte texture:
// with AVX2, when the texels the pixels need lie within a window of 2W
// texels (the picture is not shrunk much), two loads and permutes replace
// the gathers.
#if KELVRA_LANES_AVX2
inline vi LoadTexels(const std::uint8_t* p) {
  return reinterpret_cast<vi>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
inline vi FromWindow(vi lo, vi hi, vi index) {
  const __m256i a =
      _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(lo), reinterpret_cast<__m256i>(index));
  const __m256i b =
      _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(hi), reinterpret_cast<__m256i>(index));
  return SelectI(index > SplatI(W - 1), reinterpret_cast<vi>(b), reinterpret_cast<vi>(a));
}
#endif

// Byte Shift / 8 of every four-byte texel as a whole number: one byte
// shuffle with AVX2, a shift and a mask without.
template <int Shift>
inline vi ByteOf(vi c) {
#if KELVRA_LANES_AVX2
  constexpr char k = Shift / 8;
  const __m256i pick =
      _mm256_setr_epi8(k, -1, -1, -1, k + 4, -1, -1, -1, k + 8, -1, -1, -1, k + 12, -1, -1, -1, k, -1, -1, -1,
                       k + 4, -1, -1, -1, k + 8, -1, -1, -1, k + 12, -1, -1, -1);
  return reinterpret_cast<vi>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(c), pick));
#else
  return (c >> Shift) & SplatI(0xFF);
#endif
}

// How far ahead of the texels it reads a picture drawn at its own size asks
// for the next ones: a span's worth.
constexpr int kTexelLookahead = 4 * kLaneWidth;

// The leading pixels of a span that sample one texel row one texel a pixel
// on texel centres, as a picture drawn at its own size does: every weight is
// zero, so each pixel takes its texel as it lies. Answers how many pixels it
// shaded (a multiple of W); the rest go through the general loop.
//
// The positions are computed as the general loop computes them, without its
// clamps: a position the clamps would move lies outside the texture, and
// those never pass the checks here.
template <int Form, int Kind>
int SampleAligned(const SamplerView& t, const Operands<Form>& in, float* const out[4], int count) {
  static_assert(Kind == 1 || Kind == 2, "four-byte texels");
  const vf wf = Splat(static_cast<float>(t.width)), hf = Splat(static_cast<float>(t.height));
  const vi S = RoundEven((in.template Get<0>(0) * wf - Splat(0.5f)) * Splat(256.0f));
  const vi Q = RoundEven((in.template Get<1>(0) * hf - Splat(0.5f)) * Splat(256.0f));
  const std::int32_t s0 = S[0], q0 = Q[0];
  if (((s0 | q0) & 255) != 0 || s0 < 0 || q0 < 0 || (q0 >> 8) >= t.height) return 0;
  const std::int32_t x0 = s0 >> 8;
  // Whole groups whose texels lie inside the row.
  const int inside = (t.width - x0) / W * W;
  const int end = count < inside ? count : inside;
  const std::uint8_t* row = t.texels + static_cast<std::ptrdiff_t>(q0 >> 8) * t.pitch + 4 * x0;
  vi expected;
  for (int k = 0; k < W; ++k) expected[k] = s0 + 256 * k;
  const vi rowQ = SplatI(q0);
  // A pixel whose v is the first pixel's takes its texel row: only the rows
  // of the others need working out (a picture's v is the same along a row).
  const vf v0 = Splat(in.template Get<1>(0)[0]);
  const vf scale = Splat(kSampleScale16);
  int i = 0;
  for (; i < end; i += W, expected += SplatI(256 * W)) {
    const vi s = RoundEven((in.template Get<0>(i) * wf - Splat(0.5f)) * Splat(256.0f));
    const vf v = in.template Get<1>(i);
    const vi onColumn = s == expected;
    if (!AllSet(onColumn & (v == v0)) &&
        !AllSet(onColumn & (RoundEven((v * hf - Splat(0.5f)) * Splat(256.0f)) == rowQ)))
      break;
    // The texels a span later: the processor's own prefetcher starts over at
    // every 4 KiB boundary, which a row of a large picture crosses twice.
    __builtin_prefetch(row + 4 * i + kTexelLookahead, 0, 3);
    vi c;
    __builtin_memcpy(&c, row + 4 * i, sizeof c);
    Store(out[0] + i, ToFloat(ByteOf<16>(c)) * scale);
    Store(out[1] + i, ToFloat(ByteOf<8>(c)) * scale);
    Store(out[2] + i, ToFloat(ByteOf<0>(c)) * scale);
    Store(out[3] + i, Kind == 2 ? Splat(1.0f) : ToFloat(ByteOf<24>(c)) * scale);
  }
  return i;
}

// Bilinear sample with clamped addressing; see SampleOne for the rule.
template <int Form, int Kind>
void SampleLoop(const LaneOp& op, const LaneFrame& f, int count) {
  const SamplerView& t = f.samplers[op.sampler];
  float* out[4] = {f.Lane(op.dst[0]), f.Lane(op.dst[1]), f.Lane(op.dst[2]), f.Lane(op.dst[3])};
  const Operands<Form> in(op, f);
  const vf wf = Splat(static_cast<float>(t.width)), hf = Splat(static_cast<float>(t.height));
  constexpr std::int32_t bpp = Kind == 3 ? 1 : 4;
  int start = 0;
  if constexpr (Kind != 3) start = SampleAligned<Form, Kind>(t, in, out, count);
  for (int i = start; i < count; i += W) {
    vf s = in.template Get<0>(i) * wf - Splat(0.5f);
    vf q = in.template Get<1>(i) * hf - Splat(0.5f);
    s = Max(s, Splat(-1.0f));
    s = Min(s, wf);
    q = Max(q, Splat(-1.0f));
    q = Min(q, hf);
    // Texel positions in 1/256 texel: the whole part and the weight.
    const vi S = RoundEven(s * Splat(256.0f)), Q = RoundEven(q * Splat(256.0f));
    const vi x0i = S >> 8, y0i = Q >> 8;
    const vi wx = S & SplatI(255), wy = Q & SplatI(255);
    const vi x0 = ClampI(x0i, t.width - 1), x1 = ClampI(x0i + 1, t.width - 1);
    const vi y0 = ClampI(y0i, t.height - 1), y1 = ClampI(y0i + 1, t.height - 1);
    // On texel centres (as when a picture is drawn at its own size) the
    // weights are 256 and 0: the first texel alone gives the same sum.
    const bool centred = AllSet((wx | wy) == SplatI(0));
    vi c00, c10, c01, c11;
    bool gathered = false;
#if KELVRA_LANES_AVX2
    if constexpr (Kind != 3) {
      // Interpolated coordinates run monotonically over the lanes, so the
      // window starts at the smaller end; coordinates a program computed
      // need not, so every lane is checked to lie in the window's rows and
      // columns (2 W texels from `left`; the texture has room past its end).
      const std::int32_t left = x0[0] < x0[W - 1] ? x0[0] : x0[W - 1];
      const vi i0 = x0 - left, i1 = x1 - left;
      if (AllSet((i0 >= SplatI(0)) & (i1 < SplatI(2 * W)) & (y0 == SplatI(y0[0])) & (y1 == SplatI(y1[0])))) {
        const std::uint8_t* r0 = t.texels + static_cast<std::ptrdiff_t>(y0[0]) * t.pitch + 4 * left;
        const vi a0 = LoadTexels(r0);
        vi a1 = a0;
        // A picture at its own size reads a row of texels as it lies.
        vi step;
        for (int k = 0; k < W; ++k) step[k] = k;
        if (centred && AllSet(i0 == step)) {
          c00 = a0;
        } else {
          a1 = LoadTexels(r0 + 4 * W);
          c00 = FromWindow(a0, a1, i0);
        }
        if (!centred) {
          const std::uint8_t* r1 = t.texels + static_cast<std::ptrdiff_t>(y1[0]) * t.pitch + 4 * left;
          const vi b0 = LoadTexels(r1), b1 = LoadTexels(r1 + 4 * W);
          c10 = FromWindow(a0, a1, i1);
          c01 = FromWindow(b0, b1, i0);
          c11 = FromWindow(b0, b1, i1);
        }
        gathered = true;
      }
    }
#endif
    if (!gathered) {
      const vi row0 = y0 * t.pitch, row1 = y1 * t.pitch;
      c00 = Gather(t.texels, row0 + x0 * bpp);
      if (!centred) {
        c10 = Gather(t.texels, row0 + x1 * bpp);
        c01 = Gather(t.texels, row1 + x0 * bpp);
        c11 = Gather(t.texels, row1 + x1 * bpp);
      }
    }
    const vf ax = ToFloat(SplatI(256) - wx), bx = ToFloat(wx);
    const vf ay = ToFloat(SplatI(256) - wy), by = ToFloat(wy);
    auto channel = [&](int shift) {
      const vi m = SplatI(0xFF);
      const vf a = ToFloat((c00 >> shift) & m);
      if (centred) return a * Splat(kSampleScale16);
      const vf b = ToFloat((c10 >> shift) & m);
      const vf c = ToFloat((c01 >> shift) & m), d = ToFloat((c11 >> shift) & m);
      const vf top = a * ax + b * bx;
      const vf bottom = c * ax + d * bx;
      return (top * ay + bottom * by) * Splat(kSampleScale);
    };
    if constexpr (Kind == 3) {
      Store(out[0] + i, Splat(0.0f));
      Store(out[1] + i, Splat(0.0f));
      Store(out[2] + i, Splat(0.0f));
      Store(out[3] + i, channel(0));
    } else if (centred) {
      Store(out[0] + i, channel(16));
      Store(out[1] + i, channel(8));
      Store(out[2] + i, channel(0));
      Store(out[3] + i, Kind == 2 ? Splat(1.0f) : channel(24));
    } else {
      // The horizontal sums a (256 - wx) + b wx are integers of at most
      // 255 x 256: two channels a pixel at once in 16-bit halves hold them
      // exactly, and in float they are the same numbers.
      const vi axi = SplatI(256) - wx;
      const vh ax2 = reinterpret_cast<vh>(axi | (axi << 16)), bx2 = reinterpret_cast<vh>(wx | (wx << 16));
      const vi pairs = SplatI(0x00FF00FF);
      auto across = [&](vi a, vi b) {
        return reinterpret_cast<vi>(reinterpret_cast<vh>(a) * ax2 + reinterpret_cast<vh>(b) * bx2);
      };
      const vi topBR = across(c00 & pairs, c10 & pairs),
               topGA = across((c00 >> 8) & pairs, (c10 >> 8) & pairs);
      const vi bottomBR = across(c01 & pairs, c11 & pairs);
      const vi bottomGA = across((c01 >> 8) & pairs, (c11 >> 8) & pairs);
      auto down = [&](vi top, vi bottom, int shift) {
        const vi half = SplatI(0xFFFF);
        const vf t = ToFloat((top >> shift) & half), b = ToFloat((bottom >> shift) & half);
        return (t * ay + b * by) * Splat(kSampleScale);
      };
      Store(out[0] + i, down(topBR, bottomBR, 16));
      Store(out[1] + i, down(topGA, bottomGA, 0));
      Store(out[2] + i, down(topBR, bottomBR, 0));
      Store(out[3] + i, Kind == 2 ? Splat(1.0f) : down(topGA, bottomGA, 16));
    }
  }
}

template <int Form>
void RunTex(const LaneOp& op, const LaneFrame& f, int count) {
  const SamplerView& t = f.samplers[op.sampler];
  if (t.kind == 0 || t.width <= 0 || t.height <= 0) {
    float* out[4] = {f.Lane(op.dst[0]), f.Lane(op.dst[1]), f.Lane(op.dst[2]), f.Lane(op.dst[3])};
    for (int i = 0; i < count; i += W) {
      Store(out[0] + i, Splat(0.0f));
      Store(out[1] + i, Splat(0.0f));
      Store(out[2] + i, Splat(0.0f));
      Store(out[3] + i, Splat(1.0f));
    }
    return;
  }
  switch (t.kind) {
    case 1:
      return SampleLoop<Form, 1>(op, f, count);
    case 2:
      return SampleLoop<Form, 2>(op, f, count);
    default:
      return SampleLoop<Form, 3>(op, f, count);
  }
}

void Interpolate(float* lane, float start, float step, std::int32_t x0, int count) {
  // An attribute that does not change along the row (a picture's v): a zero
  // step times a column of 0 or more is that same zero, so every pixel takes
  // start + step.
  if (step == 0.0f && x0 >= 0) {
    const vf value = Splat(start + step);
#pragma GCC unroll 4
    for (int i = 0; i < count; i += W) Store(lane + i, value);
    return;
  }
  vi index;
  for (int k = 0; k < W; ++k) index[k] = x0 + k;
  const vf base = Splat(start), delta = Splat(step);
#pragma GCC unroll 2
  for (int i = 0; i < count; i += W, index += SplatI(W)) Store(lane + i, base + delta * ToFloat(index));
}

// v > 0 ? v : 0, then v < 1 ? v : 1 (NaN becomes 0): what maxps and minps
// answer with the constant as second operand.
inline vf Clamp01(vf v) { return Min(Max(v, Splat(0.0f)), Splat(1.0f)); }

inline vf Factor(BlendFactor f, vf alpha) {
  switch (f) {
    case BlendFactor::Zero:
      return Splat(0.0f);
    case BlendFactor::One:
      return Splat(1.0f);
    case BlendFactor::SrcAlpha:
      return alpha;
    case BlendFactor::InvSrcAlpha:
      return Splat(1.0f) - alpha;
  }
  return Splat(1.0f);
}

inline vi Byte(vf v) { return Trunc(v * Splat(255.0f) + Splat(0.5f)); }

// Over an opaque source the usual blend leaves the source as it is
// (c * 1 + d * 0), so the destination need not be read.
template <bool Blend, bool UsualBlend, bool Pad>
void StoreLoop(const float* __restrict r, const float* __restrict g, const float* __restrict b,
               const float* __restrict a, std::uint8_t* __restrict row, int count, const OutputMode& mode) {
  for (int i = 0; i < count; i += W) {
    vf cb = Clamp01(Load(b + i)), cg = Clamp01(Load(g + i)), cr = Clamp01(Load(r + i));
    vf ca = Pad && !Blend ? Splat(1.0f) : Clamp01(Load(a + i));
    const int n = count - i < W ? count - i : W;
    std::uint8_t* out = row + 4 * i;
    if constexpr (Blend) {
      if (!UsualBlend || !AllSet(ca == Splat(1.0f))) {
        const vf sf = Factor(mode.src, ca), df = Factor(mode.dst, ca);
        vi dst = SplatI(0);
        if (n == W)
          __builtin_memcpy(&dst, out, sizeof dst);
        else
          __builtin_memcpy(&dst, out, static_cast<std::size_t>(n) * 4);
        auto mix = [&](vf c, int shift) {
          const vf dv = ToFloat((dst >> shift) & SplatI(0xFF)) * Splat(kInv255);
          return Clamp01(c * sf + dv * df);
        };
        cb = mix(cb, 0);
        cg = mix(cg, 8);
        cr = mix(cr, 16);
        ca = mix(ca, 24);
      }
    }
    vi packed = Byte(cb) | (Byte(cg) << 8) | (Byte(cr) << 16);
    if constexpr (Pad)
      packed |= SplatI(static_cast<std::int32_t>(0xFF000000u));
    else
      packed |= Byte(ca) << 24;
    if (n == W)
      __builtin_memcpy(out, &packed, sizeof packed);
    else
      __builtin_memcpy(out, &packed, static_cast<std::size_t>(n) * 4);
  }
}

void StorePixels(const float* r, const float* g, const float* b, const float* a, std::uint8_t* row, int count,
                 const OutputMode& mode) {
  const bool usual = mode.src == BlendFactor::SrcAlpha && mode.dst == BlendFactor::InvSrcAlpha;
  if (!mode.blend) {
    if (mode.padOpaque)
      StoreLoop<false, false, true>(r, g, b, a, row, count, mode);
    else
      StoreLoop<false, false, false>(r, g, b, a, row, count, mode);
  } else if (usual) {
    if (mode.padOpaque)
      StoreLoop<true, true, true>(r, g, b, a, row, count, mode);
    else
      StoreLoop<true, true, false>(r, g, b, a, row, count, mode);
  } else {
    if (mode.padOpaque)
      StoreLoop<true, false, true>(r, g, b, a, row, count, mode);
    else
      StoreLoop<true, false, false>(r, g, b, a, row, count, mode);
  }
}

// Every form whose negated operands are lanes.
template <LaneCode C, int... Forms>
void FillForms(KernelTable& t, std::integer_sequence<int, Forms...>) {
  constexpr int c = static_cast<int>(C);
  ((t.ops[c][Forms] = ((Forms >> 3) & ~Forms & 7) ? nullptr : &RunOp<C, Forms>), ...);
}
template <LaneCode C>
void FillRow(KernelTable& t) {
  FillForms<C>(t, std::make_integer_sequence<int, 64>{});
}
template <int... Forms>
void FillTex(KernelTable& t, std::integer_sequence<int, Forms...>) {
  constexpr int c = static_cast<int>(LaneCode::Tex);
  ((t.ops[c][Forms] = ((Forms >> 3) & ~Forms & 3) || (Forms & 0x24) ? nullptr : &RunTex<Forms>), ...);
}

KernelTable MakeTable(const char* name) {
  KernelTable t{};
  FillRow<LaneCode::Mov>(t);
  FillRow<LaneCode::Add>(t);
  FillRow<LaneCode::Mul>(t);
  FillRow<LaneCode::Mad>(t);
  FillRow<LaneCode::Frc>(t);
  FillRow<LaneCode::Cmp>(t);
  FillRow<LaneCode::Max>(t);
  FillRow<LaneCode::Rcp>(t);
  FillRow<LaneCode::Fill>(t);
  FillTex(t, std::make_integer_sequence<int, 64>{});
  t.interpolate = Interpolate;
  t.store = StorePixels;
  t.name = name;
  return t;
}

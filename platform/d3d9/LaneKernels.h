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
inline vi Trunc(vf x) { return reinterpret_cast<vi>(_mm256_cvttps_epi32(reinterpret_cast<__m256>(x))); }
inline bool AllSet(vi mask) { return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) == 0xFF; }
inline vi Gather(const std::uint8_t* base, vi byteOffsets) {
  return reinterpret_cast<vi>(
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), reinterpret_cast<__m256i>(byteOffsets), 1));
}
#else
constexpr int W = 4;
typedef float vf __attribute__((vector_size(16)));
typedef std::int32_t vi __attribute__((vector_size(16)));
inline vi Trunc(vf x) { return reinterpret_cast<vi>(_mm_cvttps_epi32(reinterpret_cast<__m128>(x))); }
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
  const vi magnitude = reinterpret_cast<vi>(x) & SplatI(0x7FFFFFFF);
  const vi small = magnitude < SplatI(0x4B000000);  // below 2^23, NaN excluded
  const vf t = ToFloat(Trunc(Select(small, x, Splat(0.0f))));
  const vf down = Select(t > x, Splat(1.0f), Splat(0.0f));
  return Select(small, t - down, x);
}

inline vi ClampI(vi x, std::int32_t hi) {
  x = SelectI(x < SplatI(0), SplatI(0), x);
  return SelectI(x > SplatI(hi), SplatI(hi), x);
}

// ---- operations ----

// Operand I of an operation of form `Form` (lane mask in bits 0..2,
// negation in bits 3..5) for the pixels from i.
template <int I, int Form>
inline vf Operand(const LaneOp& op, const LaneFrame& f, int i) {
  if constexpr ((Form >> I) & 1) {
    const vf v = Load(f.Lane(op.src[I]) + i);
    if constexpr ((Form >> (I + 3)) & 1) {
      return reinterpret_cast<vf>(reinterpret_cast<vi>(v) ^ SplatI(static_cast<std::int32_t>(0x80000000u)));
    } else {
      return v;
    }
  } else {
    return Splat(op.uniform[I]);
  }
}

template <LaneCode C, int Mask>
void RunOp(const LaneOp& op, const LaneFrame& f, int count) {
  float* d = f.Lane(op.dst[0]);
#pragma GCC unroll 4
  for (int i = 0; i < count; i += W) {
    const vf a = Operand<0, Mask>(op, f, i);
    vf r;
    if constexpr (C == LaneCode::Mov) {
      r = a;
    } else if constexpr (C == LaneCode::Fill) {
      r = Splat(op.uniform[0]);
    } else if constexpr (C == LaneCode::Add) {
      r = a + Operand<1, Mask>(op, f, i);
    } else if constexpr (C == LaneCode::Mul) {
      r = a * Operand<1, Mask>(op, f, i);
    } else if constexpr (C == LaneCode::Mad) {
      const vf p = a * Operand<1, Mask>(op, f, i);
      r = p + Operand<2, Mask>(op, f, i);
    } else if constexpr (C == LaneCode::Frc) {
      r = a - Floor(a);
    } else if constexpr (C == LaneCode::Cmp) {
      r = Select(a >= Splat(0.0f), Operand<1, Mask>(op, f, i), Operand<2, Mask>(op, f, i));
    } else if constexpr (C == LaneCode::Max) {
      const vf b = Operand<1, Mask>(op, f, i);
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

// Bilinear sample with clamped addressing; see SampleOne for the rule.
template <int Form, int Kind>
void SampleLoop(const LaneOp& op, const LaneFrame& f, int count) {
  const SamplerView& t = f.samplers[op.sampler];
  float* out[4] = {f.Lane(op.dst[0]), f.Lane(op.dst[1]), f.Lane(op.dst[2]), f.Lane(op.dst[3])};
  const vf wf = Splat(static_cast<float>(t.width)), hf = Splat(static_cast<float>(t.height));
  constexpr std::int32_t bpp = Kind == 3 ? 1 : 4;
  for (int i = 0; i < count; i += W) {
    vf s = Operand<0, Form>(op, f, i) * wf - Splat(0.5f);
    vf q = Operand<1, Form>(op, f, i) * hf - Splat(0.5f);
    s = Select(s > Splat(-1.0f), s, Splat(-1.0f));
    s = Select(s < wf, s, wf);
    q = Select(q > Splat(-1.0f), q, Splat(-1.0f));
    q = Select(q < hf, q, hf);
    const vf fs = Floor(s), fq = Floor(q);
    const vf fx = s - fs, fy = q - fq;
    const vi x0i = Trunc(fs), y0i = Trunc(fq);
    const vi x0 = ClampI(x0i, t.width - 1), x1 = ClampI(x0i + 1, t.width - 1);
    const vi y0 = ClampI(y0i, t.height - 1), y1 = ClampI(y0i + 1, t.height - 1);
    vi c00, c10, c01, c11;
    bool gathered = false;
#if KELVRA_LANES_AVX2
    if constexpr (Kind != 3) {
      // Texture coordinates are linear across a span, so the texel columns
      // and rows run monotonically over the lanes: the ends bound them.
      const std::int32_t left = x0[0] < x0[W - 1] ? x0[0] : x0[W - 1];
      const std::int32_t right = x1[0] > x1[W - 1] ? x1[0] : x1[W - 1];
      if (y0[0] == y0[W - 1] && y1[0] == y1[W - 1] && right - left < 2 * W) {
        const std::uint8_t* r0 = t.texels + static_cast<std::ptrdiff_t>(y0[0]) * t.pitch + 4 * left;
        const std::uint8_t* r1 = t.texels + static_cast<std::ptrdiff_t>(y1[0]) * t.pitch + 4 * left;
        const vi a0 = LoadTexels(r0), a1 = LoadTexels(r0 + 4 * W);
        const vi b0 = LoadTexels(r1), b1 = LoadTexels(r1 + 4 * W);
        const vi i0 = x0 - left, i1 = x1 - left;
        c00 = FromWindow(a0, a1, i0);
        c10 = FromWindow(a0, a1, i1);
        c01 = FromWindow(b0, b1, i0);
        c11 = FromWindow(b0, b1, i1);
        gathered = true;
      }
    }
#endif
    if (!gathered) {
      const vi row0 = y0 * t.pitch, row1 = y1 * t.pitch;
      c00 = Gather(t.texels, row0 + x0 * bpp);
      c10 = Gather(t.texels, row0 + x1 * bpp);
      c01 = Gather(t.texels, row1 + x0 * bpp);
      c11 = Gather(t.texels, row1 + x1 * bpp);
    }
    auto channel = [&](int shift) {
      const vi m = SplatI(0xFF);
      const vf a = ToFloat((c00 >> shift) & m), b = ToFloat((c10 >> shift) & m);
      const vf c = ToFloat((c01 >> shift) & m), d = ToFloat((c11 >> shift) & m);
      const vf top = a + fx * (b - a);
      const vf bottom = c + fx * (d - c);
      return (top + fy * (bottom - top)) * Splat(kInv255);
    };
    if constexpr (Kind == 3) {
      Store(out[0] + i, Splat(0.0f));
      Store(out[1] + i, Splat(0.0f));
      Store(out[2] + i, Splat(0.0f));
      Store(out[3] + i, channel(0));
    } else {
      Store(out[0] + i, channel(16));
      Store(out[1] + i, channel(8));
      Store(out[2] + i, channel(0));
      Store(out[3] + i, Kind == 2 ? Splat(1.0f) : channel(24));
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
  vi index;
  for (int k = 0; k < W; ++k) index[k] = k;
  for (int i = 0; i < count; i += W) Store(lane + i, Splat(start) + Splat(step) * ToFloat(index + (x0 + i)));
}

inline vf Clamp01(vf v) {
  v = Select(v > Splat(0.0f), v, Splat(0.0f));
  return Select(v < Splat(1.0f), v, Splat(1.0f));
}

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

void StorePixels(const float* r, const float* g, const float* b, const float* a, std::uint8_t* row, int count,
                 const OutputMode& mode) {
  for (int i = 0; i < count; i += W) {
    vf c[4] = {Clamp01(Load(b + i)), Clamp01(Load(g + i)), Clamp01(Load(r + i)), Clamp01(Load(a + i))};
    const int n = count - i < W ? count - i : W;
    if (mode.blend) {
      const vf alpha = c[3];
      // Over an opaque source the usual blend leaves the source as it is
      // (c * 1 + d * 0), so the destination need not be read.
      const bool opaqueOver = mode.src == BlendFactor::SrcAlpha && mode.dst == BlendFactor::InvSrcAlpha &&
                              AllSet(alpha == Splat(1.0f));
      if (!opaqueOver) {
        const vf sf = Factor(mode.src, alpha), df = Factor(mode.dst, alpha);
        vi dst = SplatI(0);
        __builtin_memcpy(&dst, row + 4 * i, static_cast<std::size_t>(n) * 4);
        for (int k = 0; k < 4; ++k) {
          const vf dv = ToFloat((dst >> (8 * k)) & SplatI(0xFF)) * Splat(kInv255);
          c[k] = Clamp01(c[k] * sf + dv * df);
        }
      }
    }
    vi packed = Byte(c[0]) | (Byte(c[1]) << 8) | (Byte(c[2]) << 16);
    packed |= mode.padOpaque ? SplatI(static_cast<std::int32_t>(0xFF000000u)) : (Byte(c[3]) << 24);
    __builtin_memcpy(row + 4 * i, &packed, static_cast<std::size_t>(n) * 4);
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

// Slice and macroblock decoding of VideoDecoder: variable-length codes,
// motion vectors, coefficient blocks and inverse quantisation.
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "mediafiles/mpeg/CoefficientTable.h"
#include "mediafiles/mpeg/DirectVlc.h"
#include "mediafiles/mpeg/PrefetchAhead.h"
#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/mpeg/VideoVlc.h"
#include "simd/idct/InvDctHalved.h"
#include "simd/mc/McFixedVectorInline.h"

namespace qd::mpeg {

namespace {

constexpr int kErrorBlock = -100100;

// A coefficient from the product of its factor and quantiser weight:
// divided by 32 toward zero, then saturated to the range of a coefficient.
template <bool Saturate>
inline int Dequantise(int product) {
  const int v = (product + ((product >> 31) & 31)) >> 5;
  if (!Saturate) return v;
  // Few coefficients leave the range even where the weights allow it, so
  // one well-predicted test of both ends costs less than clamping each.
  if (__builtin_expect(static_cast<unsigned>(v + 2048) > 4095u, 0)) return v < 0 ? -2048 : 2047;
  return v;
}

// Zeroes `Bytes` bytes (a multiple of 16) at a 16-byte aligned address with
// vector stores; a library memset of a block this small costs more to set up
// than to run. The stores are spelled out one by one: the compiler turns a
// loop of them back into a memset, and that into a string instruction whose
// start-up costs more than the stores.
template <int Bytes>
inline void ZeroAligned(void* at) {
  static_assert(Bytes % 16 == 0);
  const __m128i zero = _mm_setzero_si128();
  auto* p = static_cast<__m128i*>(at);
  [&]<std::size_t... I>(std::index_sequence<I...>) { (_mm_store_si128(p + I, zero), ...); }
  (std::make_index_sequence<Bytes / 16>{});
}

// The bits of a block kept in a register: `cache` holds the next `avail`
// bits from its top (at least 56 after Refill, enough for any code with its
// sign or an escape with its run and level, and still 32 after one of
// those), followed by zeros or by the bits after them; `next` is the byte
// whose first bit lies just past the `avail` bits. Refill runs without a
// test: it loads the eight bytes at `next` below the bits held and moves
// `next` on by the whole bytes that took, so the load waits only on the
// length of the code before last, and no branch on the bits left can be
// mispredicted.
struct BlockBits {
  BlockBits(const std::uint8_t* bytes, std::size_t at) : data(bytes) {
    std::uint64_t w;
    __builtin_memcpy(&w, data + (at >> 3), 8);
    cache = __builtin_bswap64(w) << (at & 7);
    next = data + (at >> 3) + 7;
    avail = 56 - (at & 7);
  }
  // The position of the next bit.
  std::size_t Position() const { return static_cast<std::size_t>(next - data) * 8 - avail; }
  void Refill() {
    std::uint64_t w;
    __builtin_memcpy(&w, next, 8);
    cache |= __builtin_bswap64(w) >> avail;
    next += (63 - avail) >> 3;
    avail |= 56;
  }
  std::uint32_t Peek() const { return static_cast<std::uint32_t>(cache >> 32); }
  void Skip(int n) {
    cache <<= n;
    avail -= static_cast<std::size_t>(n);
  }
  const std::uint8_t* data;
  const std::uint8_t* next;
  std::uint64_t cache;
  std::size_t avail;  // pointer-wide, so that moving `next` needs no widening
};

// DC size codes (B.12, B.13) by the next 9 (luma) or 10 (chroma) bits: the
// size in the low byte, the code length above it. Every pattern is a code.
struct DcSizeTable {
  static constexpr int kLumaBits = 9;
  static constexpr int kChromaBits = 10;
  struct Code {
    std::uint32_t bits;
    int length;
  };
  template <std::size_t N>
  constexpr DcSizeTable(const Code (&codes)[N], int width) : entries() {
    for (std::size_t size = 0; size < N; ++size) {
      const Code& c = codes[size];
      const int spare = width - c.length;
      for (std::uint32_t k = 0; k < (1u << spare); ++k)
        entries[(c.bits << spare) | k] = static_cast<std::uint16_t>((c.length << 8) | size);
    }
  }
  std::uint16_t entries[1 << kChromaBits];
};

constexpr DcSizeTable::Code kDcLumaCodes[] = {
    {0b100, 3},   {0b00, 2},     {0b01, 2},      {0b101, 3},      {0b110, 3},       {0b1110, 4},
    {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}, {0b111111110, 9}, {0b111111111, 9}};
constexpr DcSizeTable::Code kDcChromaCodes[] = {
    {0b00, 2},     {0b01, 2},      {0b10, 2},       {0b110, 3},       {0b1110, 4},        {0b11110, 5},
    {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}, {0b111111110, 9}, {0b1111111110, 10}, {0b1111111111, 10}};
constexpr DcSizeTable kDcLumaSizes(kDcLumaCodes, DcSizeTable::kLumaBits);
constexpr DcSizeTable kDcChromaSizes(kDcChromaCodes, DcSizeTable::kChromaBits);

// Where a reduced field-coded luma block's half-width lines go in the
// decoder's field lines: line y of field f (blocks 0 and 1 the top field, 2
// and 3 the bottom one) at 16 y + 8 f, four values per block.
constexpr std::int8_t kFieldLumaAt[4] = {0, 4, 8, 12};

inline std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

bool VideoDecoder::FrameFits(const VideoFrame* frame) const {
  if (!frame || !frame->bitmap.HasPixels() || frame->chromaCode != OutputChromaCode()) return false;
  const bitmap::bitmap_t& b = frame->bitmap;
  // A frame of another sequence's size is never written or read at this
  // one's, even where it would be large enough: its rows lie elsewhere.
  if (static_cast<int>(b.width) != OutputWidth() || static_cast<int>(b.height) != OutputHeight())
    return false;
  const int width = (mbWidth_ * 16) >> lumaShift;
  const int rows = (mbHeight_ * 16) >> lumaShift;
  if (b.rowBytes[0] < width || static_cast<int>(b.height) + 16 < rows) return false;
  for (int c = 1; c < 3; ++c)
    if (b.rowBytes[c] < ((mbWidth_ * 16) >> shiftH_[c])) return false;
  return true;
}

bool VideoDecoder::SameLayout(const VideoFrame* reference, const VideoFrame* current) {
  for (int c = 0; c < 3; ++c)
    if (reference->bitmap.rowBytes[c] != current->bitmap.rowBytes[c]) return false;
  return true;
}

std::size_t VideoDecoder::PlaneRows(int c) const {
  // The frame holds 16 rows beyond its height (Allocate).
  const int rows = OutputHeight() + 16;
  return static_cast<std::size_t>(c && OutputChromaCode() == 1 ? rows / 2 : rows);
}

void VideoDecoder::SetFieldPlanes(FieldPlanes& to, VideoFrame* frame, bool useLines) {
  for (int c = 0; c < 3; ++c) {
    if (frame == nullptr) {
      to = {};
      return;
    }
    const int rowBytes = frame->bitmap.rowBytes[c];
    const bool lines = reduced_[c] && useLines;
    to.planes[c] = lines ? frame->fieldLines[c].data() : frame->bitmap.planes[c];
    to.step[c] = reduced_[c] && !lines ? rowBytes : 2 * rowBytes;
    to.offset[c] = reduced_[c] && !lines ? 0 : rowBytes;
  }
}

bool VideoDecoder::BeginSlice(int sliceNumber, const std::uint8_t* bytes, std::size_t count,
                              VideoFrame* current, VideoFrame* forward, VideoFrame* backward) {
  if (horizontalSize_ == 0 || !bytes || sliceNumber < 1 || sliceNumber > 0xAF) return false;
  // A field picture needs an interlaced sequence; picture_structure 0 is
  // reserved.
  fieldPicture_ = pictureStructure_ != 3;
  if (pictureStructure_ == 0 || (fieldPicture_ && progressiveSequence_)) return false;
  parity_ = pictureStructure_ == 2 ? 1 : 0;
  if (tablesDirty_) BuildQuantTables();

  // The full-size transforms, called straight for every block.
  invDctAddTo_ = simd::InvDct8x8AddToTarget();
  invDctB_ = simd::InvDct8x8BTarget();
  invDctAdd_ = simd::InvDct8x8AddTarget();
  const int extra[3] = {0, cbShift, crShift};
  for (int c = 0; c < 3; ++c) {
    reduced_[c] = c == 0 ? lumaShift != 0 : extra[c] != 0;
    shiftH_[c] = c == 0 ? lumaShift : 1 + extra[c];
    shiftV_[c] = shiftH_[c];
  }
  mbWidth_ = (horizontalSize_ + 15) / 16;
  mbHeight_ = progressiveSequence_ ? (verticalSize_ + 15) / 16 : 2 * ((verticalSize_ + 31) / 32);
  // A field picture's macroblock rows are 16 lines of its field.
  if (fieldPicture_) mbHeight_ /= 2;
  mbY_ = (sliceNumber - 1) * 16;
  // Slices below the picture are dropped rather than written past it.
  if (mbY_ >= mbHeight_ * 16) return false;
  if (!FrameFits(current)) return false;
  // References are read with the current frame's row strides; one that does
  // not match counts as missing.
  if (!FrameFits(forward) || !SameLayout(forward, current)) forward = nullptr;
  if (!FrameFits(backward) || !SameLayout(backward, current)) backward = nullptr;

  blending_ = false;
  fieldFrame_ = nullptr;
  const bool anyReduced = reduced_[0] || reduced_[1] || reduced_[2];
  if (fieldPicture_ && anyReduced) fieldPicturesSeen_ = true;
  // A frame picture keeps its lines where field pictures may be predicted
  // from it, and where the references it reads hold both of their fields'
  // lines (otherwise it is decoded from their rows, as in a stream of frame
  // pictures).
  fullHeight_ = !fieldPicture_ && anyReduced && fieldPicturesSeen_ &&
                (pictureCodingType_ < 2 || (forward && forward->fieldLinesHeld == 3)) &&
                (pictureCodingType_ != 3 || (backward && backward->fieldLinesHeld == 3));
  widthOnly_ = fieldPicture_ || fullHeight_;
  if (widthOnly_ && anyReduced) {
    // The lines go to the frame's field lines, whose rows are resolved into
    // the planes after the slice. The first field (or a frame picture)
    // starts the frame's set anew.
    if (!secondField_) current->fieldLinesHeld = 0;
    bool held = true;
    for (int c = 0; c < 3 && held; ++c) {
      if (!reduced_[c]) continue;
      const std::size_t bytes = 2 * static_cast<std::size_t>(current->bitmap.rowBytes[c]) * PlaneRows(c);
      if (current->fieldLines[c].size() < bytes) {
        try {
          current->fieldLines[c].resize(bytes);
        } catch (const std::bad_alloc&) {
          held = false;
        }
      }
    }
    if (!held) return false;
    current->fieldLinesHeld =
        fullHeight_ ? 3 : static_cast<std::uint8_t>(current->fieldLinesHeld | (1 << parity_));
    fieldFrame_ = current;
    blending_ = true;
  } else if (!fieldPicture_) {
    current->fieldLinesHeld = 0;
  }
  // A field lies in the field lines of a frame that holds both, or the one
  // the second field of a P frame is predicted from.
  if (fieldPicture_) {
    SetFieldPlanes(fieldForward_, forward, forward && forward->fieldLinesHeld == 3);
    SetFieldPlanes(fieldBackward_, backward, backward && backward->fieldLinesHeld == 3);
    SetFieldPlanes(fieldCurrent_, current, fieldFrame_ != nullptr);
  } else if (fullHeight_) {
    SetFieldPlanes(fieldForward_, forward, true);
    SetFieldPlanes(fieldBackward_, backward, true);
    // The same lines row by row.
    for (const auto& [frame, field] :
         {std::pair{&frameForward_, &fieldForward_}, std::pair{&frameBackward_, &fieldBackward_}}) {
      *frame = *field;
      for (int c = 0; c < 3; ++c) {
        frame->step[c] = field->step[c] / 2;
        frame->offset[c] = 0;
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    stride_[c] = current->bitmap.rowBytes[c];
    std::uint8_t* planes[3] = {current->bitmap.planes[c], forward ? forward->bitmap.planes[c] : nullptr,
                               backward ? backward->bitmap.planes[c] : nullptr};
    if (fullHeight_ && reduced_[c]) {
      // Reduced in width only, the lines in the frame's field lines.
      shiftV_[c] = c ? 1 : 0;
      planes[0] = current->fieldLines[c].data();
      if (forward) planes[1] = forward->fieldLines[c].data();
      if (backward) planes[2] = backward->fieldLines[c].data();
    }
    if (widthOnly_) fieldShiftV_[c] = c ? 1 : 0;
    current_[c] = planes[0] + (mbY_ >> shiftV_[c]) * stride_[c];
    if (fieldPicture_) {
      stride_[c] = fieldCurrent_.step[c];
      current_[c] = fieldCurrent_.planes[c] + parity_ * fieldCurrent_.offset[c] +
                    (mbY_ >> fieldShiftV_[c]) * stride_[c];
    }
    forward_[c] = planes[1];
    backward_[c] = planes[2];
    const bool r = reduced_[c];
    if (c == 0) {
      frameOne_[c] = r ? simd::MotionComp8x8 : simd::MotionComp16x16;
      frameTwo_[c] = r ? simd::MotionCompTwoRef8x8 : simd::MotionCompTwoRef16x16;
      fieldOne_[c] = r ? simd::MotionComp8x4 : simd::MotionComp16x8;
      fieldTwo_[c] = r ? simd::MotionCompTwoRef8x4 : simd::MotionCompTwoRef16x8;
    } else {
      frameOne_[c] = r ? simd::MotionComp4x4 : simd::MotionComp8x8;
      frameTwo_[c] = r ? simd::MotionCompTwoRef4x4 : simd::MotionCompTwoRef8x8;
      fieldOne_[c] = r ? simd::MotionComp4x2 : simd::MotionComp8x4;
      fieldTwo_[c] = r ? simd::MotionCompTwoRef4x2 : simd::MotionCompTwoRef8x4;
    }
  }
  fullSizeFrame_ = !anyReduced && !fieldPicture_;
  halfSizeFrame_ = reduced_[0] && reduced_[1] && reduced_[2] && !widthOnly_ && stride_[1] == stride_[2];
  halfSizeField_ = reduced_[0] && reduced_[1] && reduced_[2] && fieldPicture_ && stride_[1] == stride_[2];
  maxX_ = 2 * horizontalSize_ - 32;
  maxY_ = ((verticalSize_ + 31) / 32 * 32) * 2 - 32;
  maxFieldY_ = maxY_ / 2;
  blendFrom_ = INT_MAX;
  blendTo_ = 0;

  SetSliceData(bytes, count);
  if (!pmvZero_) {
    std::memset(pmv_, 0, sizeof pmv_);
    pmvZero_ = true;
  }
  ResetDcPredictors();
  quantiserScaleCode_ = static_cast<int>(GetBits(5));
  while (GetBit() && !Overrun()) SkipBits(8);
  // At full size every residual of a frame picture reads as zeros: the
  // prediction is formed alone, and the coded blocks are added to it
  // afterwards.
  if (!anyReduced && !fieldPicture_) ClearResidual(7);
  return true;
}

void VideoDecoder::ResetDcPredictors() {
  dcPred_[0] = dcPred_[1] = dcPred_[2] = static_cast<std::uint16_t>(128 << intraDcPrecision_);
}

void VideoDecoder::ResetMotionPredictors() {
  if (!pmvZero_) {
    std::memset(pmv_, 0, sizeof pmv_);
    pmvZero_ = true;
  }
}

void VideoDecoder::ClearResidual(int components) {
  // Each pointer taken with a mask, where zeroing each area would take a
  // test of each component, as hard to foresee as the coded block pattern
  // (and the compiler makes a branch of a select here).
  const std::ptrdiff_t zeros = zeroResidual_ - blockBuffer_;
  for (int c = 0; c < 3; ++c) {
    const std::ptrdiff_t area = 256 * c;
    const std::ptrdiff_t mask = -static_cast<std::ptrdiff_t>((components >> c) & 1);
    residual_[c] = blockBuffer_ + (area + ((zeros - area) & mask));
  }
}

void VideoDecoder::ClearLumaArea() {
  if (reduced_[0] && !widthOnly_) {
    // A reduced block is the first 8 values of as many rows: only those are
    // read.
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) _mm_store_si128(reinterpret_cast<__m128i*>(blockBuffer_ + 16 * y), zero);
  } else {
    ZeroAligned<512>(blockBuffer_);
  }
}

int VideoDecoder::DecodeMacroblockAddressIncrement() {
  // Most macroblocks follow the one before: "1".
  if (PeekBits(1)) {
    SkipBits(1);
    return 1;
  }
  int total = 0;
  for (;;) {
    if (Overrun()) return -100030;
    const VideoVlc::Entry e = vlc::kMacroblockAddressIncrement.Lookup(PeekBits(16));
    if (!e.length) return -100030 - static_cast<int>(PeekBits(11));
    SkipBits(e.length);
    if (e.value == 34) {
      total += 33;
      continue;
    }
    return total + e.value;
  }
}

int VideoDecoder::DecodeMacroblockType() {
  int type;
  if (pictureCodingType_ == 1) {
    const VideoVlc::Entry e = vlc::kMacroblockTypeI.Lookup(PeekBits(16));
    if (!e.length) return -100010;
    SkipBits(e.length);
    type = e.value;
  } else {
    const auto e = (pictureCodingType_ == 2 ? vlc::kMacroblockTypePDirect : vlc::kMacroblockTypeBDirect)
                       .Lookup(PeekBits(6));
    if (!e.length) return -100010;
    SkipBits(e.length);
    type = e.value;
  }
  const bool frame = pictureStructure_ == 3;
  if (type & (kForward | kBackward)) {
    int motion = 2;
    if (!frame) {
      motion = static_cast<int>(GetBits(2));
      type |= kFieldPrediction;
    } else if (!framePredFrameDct_) {
      motion = static_cast<int>(GetBits(2));
      if (motion != 2) type |= kFieldPrediction;
    }
    if (motion == 0) return -100011;
    type |= motion << kMotionTypeShift;
  } else if ((type & kIntra) && concealmentMotionVectors_) {
    type |= frame ? (2 << kMotionTypeShift) : ((1 << kMotionTypeShift) | kFieldPrediction);
  }
  if (frame && !framePredFrameDct_ && (type & (kIntra | kPattern)) && GetBit()) type |= kFieldDct;
  return type;
}

int VideoDecoder::DecodeCodedBlockPattern() {
  const auto e = vlc::kCodedBlockPatternDirect.Lookup(PeekBits(9));
  if (!e.length) return -100020;
  SkipBits(e.length);
  return e.value;
}

int VideoDecoder::DecodeMotionCode() {
  // The code and its sign in one lookup.
  const auto e = vlc::kMotionCodeDirect.Lookup(PeekBits(11));
  if (!e.length) return -100000;
  SkipBits(e.length);
  return e.value;
}

int VideoDecoder::DecodeMotionVector(int r, int s, int type, int both) {
  const bool dualPrime = ((type >> kMotionTypeShift) & 3) == 3;
  const bool halve = pictureStructure_ == 3 && (type & kFieldPrediction);
  // Both components from one window of the next 57 bits or more: each takes
  // at most 11 bits of code and sign, 14 of residual and 2 of dual-prime
  // offset.
  std::uint64_t window = PeekWindow();
  int used = 0;
  for (int t = 0; t < 2; ++t) {
    const auto e = vlc::kMotionCodeDirect.Lookup(static_cast<std::uint32_t>(window >> 53));
    if (!e.length) return -100000;
    window <<= e.length;
    used += e.length;
    const int code = e.value;
    const int rs = rSize_[s][t];
    // Without branches, as a code of 0 (no residual follows) and the sign
    // are as hard to foresee as the bits: `coded` is all ones for a code
    // other than 0, `sign` for a negative one.
    const int coded = -static_cast<int>(code != 0);
    const int sign = code >> 31;
    const int taken = rs & coded;
    // Shifted in two steps so that a residual of no bits reads as zero.
    const int residual = static_cast<int>((window >> 1) >> (63 - taken));
    window <<= taken;
    used += taken;
    const int magnitude = (((std::abs(code) - 1) & coded) << rs) + residual + 1;
    const int delta = ((magnitude ^ sign) - sign) & coded;
    if (dualPrime) {
      const VideoVlc::Entry d = vlc::kDualPrime.Lookup(static_cast<std::uint32_t>(window >> 48));
      window <<= d.length;
      used += d.length;
      dmvector_[t] = d.value;
    }
    int prediction = pmv_[r][s][t];
    if (t == 1 && halve) prediction >>= 1;
    // Into the range -16 << rs to (16 << rs) - 1 by taking the sum's low
    // 5 + rs bits as signed, which is what adding or subtracting the range
    // once does: the predictor lies in twice that range (a field vector of a
    // frame picture is kept doubled) and the delta is at most 16 << rs, so
    // no sum lies further than one range outside it.
    const int keep = 27 - rs;
    const int v = static_cast<int>(static_cast<std::uint32_t>(prediction + delta) << keep) >> keep;
    vector_[r][s][t] = v;
    const int predictor = (t == 1 && halve) ? v * 2 : v;
    pmv_[r][s][t] = predictor;
    pmv_[r | both][s][t] = predictor;
  }
  SkipBits(used);
  return 0;
}

int VideoDecoder::DecodeMotionVectors(int s, int type) {
  const int motion = (type >> kMotionTypeShift) & 3;
  const bool frame = pictureStructure_ == 3;
  pmvZero_ = false;
  if ((frame && motion == 1) || (!frame && motion == 2)) {
    fieldSelect_[0][s] = static_cast<int>(GetBit());
    int r = DecodeMotionVector(0, s, type, 0);
    if (r < 0) return r;
    fieldSelect_[1][s] = static_cast<int>(GetBit());
    return DecodeMotionVector(1, s, type, 0);
  }
  if ((type & kFieldPrediction) && motion != 3) fieldSelect_[0][s] = static_cast<int>(GetBit());
  // One vector serves the macroblock: both predictors follow it. It writes
  // them itself, as it goes: copying them here would load both halves at
  // once, straight after their two narrow stores, and wait until those
  // reached the cache.
  const int one = (frame && motion >= 2) || (!frame && motion != 2) ? 1 : 0;
  const int r = DecodeMotionVector(0, s, type, one);
  if (r < 0 && one) {
    // Damage: the second predictor takes what the first was left with.
    pmv_[1][s][0] = pmv_[0][s][0];
    pmv_[1][s][1] = pmv_[0][s][1];
  }
  return r;
}

// The run-level walk shared by intra and non-intra blocks: from `index`
// (the position before the next coefficient) to end of block. Returns the
// position of the last coefficient, or -1 when the data is damaged. With
// `Saturate` false the quantiser weights are small enough that no table code
// can leave the coefficient range, and only escapes are saturated. With
// `Parity` the coefficients are added to `sum`, for mismatch control. The
// first code is looked up in `firstTable` (a non-intra block's first
// coefficient has a table of its own), the others in `table`; the two may
// differ only in codes that do not begin with six zeros, as B.14's do, so
// that the codes of the second table are `table`'s.
//
// The bits are refilled once every two codes: a code the first look-up
// gives whole takes at most 11 bits, so after a refill (56 bits or more) two
// of them leave enough for a third look-up. The rare kinds (escapes, and the
// codes of the second table, up to 24 bits) refill before they are taken,
// which leaves 32 bits or more after them.
template <bool Intra, bool Saturate, bool Parity>
inline int DecodeCoefficients(BlockBits& bits, const CoefficientTable& firstTable,
                              const CoefficientTable& table, const std::uint16_t* quant,
                              const std::uint8_t* scan, std::int16_t* block, int startIndex, int& sum) {
  // Pointer-wide, so that indexing with it needs no widening.
  std::ptrdiff_t index = startIndex;
  const CoefficientTable* from = &firstTable;
  // One code, or two where both lie in the bits looked up; with `refill` the
  // bits are refilled first. Gives the position of the last coefficient (or
  // -1 for damage) once the block ends, else kGoOn.
  constexpr int kGoOn = INT_MIN;
  const auto step = [&](auto refill) __attribute__((always_inline)) {
    // The look-up takes the bits held before the refill (at least 21, where
    // it needs 11), so that it does not wait for the refill's load.
    const std::uint64_t held = bits.cache;
    if (decltype(refill)::value) bits.Refill();
    std::uint64_t e = from->PairAt(held);
    from = &table;
    // The rare kinds out of line, so that the common path runs straight on to
    // the next code.
    if (__builtin_expect(e & CoefficientTable::kKindMask, 0)) {
      if (!decltype(refill)::value) bits.Refill();
      const std::uint32_t peek = bits.Peek();
      if (e & CoefficientTable::kEscape) {
        const std::uint32_t runLevel = (peek << 6) >> 14;  // 6 bits of run, 12 of level
        const int level = static_cast<std::int32_t>(runLevel << 20) >> 20;
        if (level == 0) return -1;
        bits.Skip(24);
        index += static_cast<int>(runLevel >> 12) + 1;
        if (index > 63) return -1;
        const int k = scan[index];
        const int value = Dequantise<true>((Intra ? 2 * level : 2 * level + (level > 0 ? 1 : -1)) * quant[k]);
        block[k] = static_cast<std::int16_t>(value);
        if (Parity) sum += value;
        return kGoOn;
      }
      e = CoefficientTable::Single(table.Long(peek));
    }
    bits.Skip(static_cast<std::uint8_t>(e));
    // Without a second code its run adds nothing and its factor is zero: its
    // store goes to the first code's place, and the first code's store, made
    // after it, stands.
    const std::ptrdiff_t first = index + CoefficientTable::RunPlusOne(static_cast<std::uint32_t>(e));
    index = first + CoefficientTable::SecondRunPlusOne(e);
    if (index > 63) {
      // End of block, damage, or a last code before end of block. Which of
      // them is as hard to foresee as the bits, so the end is told without
      // branches. End of block as the first code comes as an entry of no
      // first code (its run plus one and factor zero) with end of block as
      // its second, so the store below adds zero to the last coefficient;
      // a first code's own place has held zero until now, so adding its value
      // stores it. A first code past the block's end is damage, and the block
      // is then never used.
      const int k = scan[first & 63];
      const int value =
          Dequantise<Saturate>(CoefficientTable::Factor(static_cast<std::uint32_t>(e)) * quant[k]);
      block[k] = static_cast<std::int16_t>(block[k] + value);
      if (Parity) sum += value;
      const int ended =
          (CoefficientTable::SecondRunPlusOne(e) == CoefficientTable::kEndRunPlusOne) & (first < 64);
      return static_cast<int>(first) | (ended - 1);
    }
    const int k2 = scan[index];
    const int second = Dequantise<Saturate>(CoefficientTable::SecondFactor(e) * quant[k2]);
    block[k2] = static_cast<std::int16_t>(second);
    const int k = scan[first];
    const int value =
        Dequantise<Saturate>(CoefficientTable::Factor(static_cast<std::uint32_t>(e)) * quant[k]);
    block[k] = static_cast<std::int16_t>(value);
    if (Parity) sum += value + second;
    return kGoOn;
  };
  for (;;) {
    if (const int end = step(std::true_type{}); end != kGoOn) return end;
    if (const int end = step(std::false_type{}); end != kGoOn) return end;
  }
}

VideoDecoder::BlockEnd VideoDecoder::DecodeIntraBlock(int component, std::int16_t* block,
                                                      std::size_t position) {
  ZeroAligned<128>(block);
  if (position > (sliceBytes_ + 4) * 8) return {-100104, position};
  BlockBits bits(words_.data(), position);

  // DC: its size code, then that many bits of differential.
  // Without branches: luma and chroma blocks come in a fixed order a branch
  // predictor learns badly, and a size of 0 is common but not foreseeable.
  const std::uint32_t peek = bits.Peek();
  const bool chroma = component != 0;
  const std::uint16_t* sizes = chroma ? kDcChromaSizes.entries : kDcLumaSizes.entries;
  const int sizeBits = chroma ? DcSizeTable::kChromaBits : DcSizeTable::kLumaBits;
  const std::uint16_t dc = sizes[peek >> (32 - sizeBits)];
  const int size = dc & 0xFF;
  bits.Skip(dc >> 8);
  // Shifted in two steps so that a size of 0 reads as 0.
  const int v = static_cast<int>((bits.Peek() >> 1) >> (31 - size));
  bits.Skip(size);
  // With its top bit clear the differential is negative, v + 1 - 2^size;
  // taken with a mask, since either sign is as likely. A size of 0 has no
  // top bit and a differential of 0.
  const int negative = -static_cast<int>(v < ((1 << size) >> 1));
  dcPred_[component] = static_cast<std::uint16_t>(dcPred_[component] + (v - (((1 << size) - 1) & negative)));
  int sum = static_cast<std::int16_t>(dcPred_[component] << (3 - intraDcPrecision_));
  block[0] = static_cast<std::int16_t>(sum);

  const CoefficientTable& table = intraVlcFormat_ ? vlc::kIntraOne : vlc::kIntraZero;
  const int set = component ? 1 : 0;
  const std::uint16_t* quant = intraQuant_[quantiserScaleCode_][set];
  // A half-size block leaves out mismatch control: the bit it may flip, in
  // the highest frequency, weighs less than 0.01 in the reduced samples.
  const bool saturates = intraSaturates_[quantiserScaleCode_][set];
  int last;
  if (reduced_[component])
    last = saturates
               ? DecodeCoefficients<true, true, false>(bits, table, table, quant, scan_, block, 0, sum)
               : DecodeCoefficients<true, false, false>(bits, table, table, quant, scan_, block, 0, sum);
  else
    last = saturates ? DecodeCoefficients<true, true, true>(bits, table, table, quant, scan_, block, 0, sum)
                     : DecodeCoefficients<true, false, true>(bits, table, table, quant, scan_, block, 0, sum);
  if (last < 0) return {kErrorBlock, position};
  // The parity without a branch, as it is odd as often as even.
  if (!reduced_[component]) block[63] = static_cast<std::int16_t>(block[63] ^ (~sum & 1));
  return {last, bits.Position()};
}

VideoDecoder::BlockEnd VideoDecoder::DecodeNonIntraBlock(int component, std::int16_t* block,
                                                         std::size_t position) {
  ZeroAligned<128>(block);
  if (position > (sliceBytes_ + 4) * 8) return {-100302, position};
  BlockBits bits(words_.data(), position);
  const int set = component ? 1 : 0;
  const std::uint16_t* quant = nonIntraQuant_[quantiserScaleCode_][set];
  // The first coefficient's table differs from the others only in the
  // codes that begin with 1 (there "1s" is run 0, level 1): a table of its
  // own for the first look-up, rather than a test of the first bit, which
  // would be a branch as hard to predict as that bit.
  int sum = 0;
  // As for intra blocks, half size leaves out mismatch control.
  const CoefficientTable& first = vlc::kNonIntraFirst;
  const CoefficientTable& table = vlc::kNonIntraRest;
  const bool saturates = nonIntraSaturates_[quantiserScaleCode_][set];
  int last;
  if (reduced_[component])
    last = saturates
               ? DecodeCoefficients<false, true, false>(bits, first, table, quant, scan_, block, -1, sum)
               : DecodeCoefficients<false, false, false>(bits, first, table, quant, scan_, block, -1, sum);
  else
    last = saturates
               ? DecodeCoefficients<false, true, true>(bits, first, table, quant, scan_, block, -1, sum)
               : DecodeCoefficients<false, false, true>(bits, first, table, quant, scan_, block, -1, sum);
  if (last < 0) return {-100302, position};
  // The parity without a branch, as it is odd as often as even.
  if (!reduced_[component]) block[63] = static_cast<std::int16_t>(block[63] ^ (~sum & 1));
  return {last, bits.Position()};
}

namespace {

// A reduced block whose only coefficient is the DC (half size decodes without
// mismatch control, so coefficient 63 stays clear) reduces to DC / 8
// everywhere. Where DC / 8 falls on a half the rounding of the transform
// decides, so those blocks take the transform. Gives the reduced sample, or
// INT_MIN when the block needs the transform.
inline int ReducedDcOnly(const std::int16_t* block, int last) {
  if (last != 0 || (block[0] & 7) == 4) return INT_MIN;
  return (block[0] + 4) >> 3;
}

// The next of a macroblock's coded blocks in `left` (block b is bit 5 - b
// of the coded block pattern), taken out of it: stepping from one to the next
// rather than testing each block's bit, a branch as hard to predict as the
// pattern itself.
inline int NextCodedBlock(unsigned& left) {
  const int bit = 31 - __builtin_clz(left);
  left &= ~(1u << bit);
  return 5 - bit;
}

// Adds `value` to the 4 rows of 4 bytes at `dst`, saturated, as a
// prediction adds a residual of that value.
inline void AddToBytes4x4(int value, std::uint8_t* dst, int step) {
  __m128i bytes = simd::mc::fixed::RowQuad(dst, step);
  const __m128i v = _mm_set1_epi16(static_cast<std::int16_t>(value));
  const __m128i zero = _mm_setzero_si128();
  bytes = _mm_packus_epi16(_mm_adds_epi16(_mm_unpacklo_epi8(bytes, zero), v),
                           _mm_adds_epi16(_mm_unpackhi_epi8(bytes, zero), v));
  for (int y = 0; y < 4; ++y) {
    const std::int32_t row = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst + y * step, &row, 4);
    bytes = _mm_srli_si128(bytes, 4);
  }
}

}  // namespace

void VideoDecoder::WriteFieldIntraBlock(int component, int block, std::int16_t* coefficients, bool fieldDct) {
  // Reduced in width only: the lines are the rows of the plane (a field
  // picture's, or a frame picture's field-coded luma every other row).
  alignas(16) std::int16_t samples[32];
  simd::InvDct8x8HalfWidth(coefficients, samples, 4);
  int step = stride_[component];
  std::uint8_t* dst = current_[component] + (mbX_ >> shiftH_[component]);
  if (component == 0) {
    dst += (block & 1) * 4;
    if (fieldDct) {
      dst += (block >> 1) * step;
      step *= 2;
    } else {
      dst += (block >> 1) * 8 * step;
    }
  }
  // Clipped to bytes four rows at a time, by the packing's saturation.
  for (int y = 0; y < 8; y += 4) {
    const __m128i* rows = reinterpret_cast<const __m128i*>(samples + 4 * y);
    __m128i bytes = _mm_packus_epi16(_mm_load_si128(rows), _mm_load_si128(rows + 1));
    for (int r = 0; r < 4; ++r) {
      const std::int32_t v = _mm_cvtsi128_si32(bytes);
      std::memcpy(dst + (y + r) * step, &v, 4);
      bytes = _mm_srli_si128(bytes, 4);
    }
  }
}

void VideoDecoder::WriteIntraBlock(int component, std::int16_t* block, std::uint8_t* dst, int step,
                                   int last) {
  if (!reduced_[component]) {
    simd::InvDct8x8Add(block, dst, step, 0, 0, 255);
    return;
  }
  if (const int dc = ReducedDcOnly(block, last); dc != INT_MIN) {
    const std::uint32_t row = 0x01010101u * ClampByte(dc);
    for (int y = 0; y < 4; ++y) std::memcpy(dst + y * step, &row, 4);
    return;
  }
  // Reduced size: the 2x2 averages of the block's transform, rounded once
  // and clipped.
  simd::InvDct8x8AddHalved(block, dst, step);
}

void VideoDecoder::WriteResidualBlock(int component, std::int16_t* block, std::int16_t* dst, int stepBytes,
                                      int last) {
  if (!reduced_[component]) {
    simd::InvDct8x8B(block, dst, stepBytes);
    return;
  }
  if (const int dc = ReducedDcOnly(block, last); dc != INT_MIN) {
    const __m128i row = _mm_set1_epi16(static_cast<std::int16_t>(dc));
    for (int y = 0; y < 4; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * (stepBytes / 2)), row);
    return;
  }
  simd::InvDct8x8Halved(block, dst, stepBytes / 2);
}

int VideoDecoder::DecodeIntraMacroblock(int type, bool write) {
  const bool fieldDct = (type & kFieldDct) != 0;
  // Reduced field-coded luma: the blocks hold lines of one field each, so
  // their transforms are averaged in horizontal pairs and put back into
  // frame order before line pairs are averaged; averaging inside a field
  // block would mix lines four apart.
  const bool gatherLuma = write && fieldDct && reduced_[0] && !widthOnly_;
  const auto writeBlock = [&](int b, std::int16_t* block, int last) {
    const int c = b < 4 ? 0 : b - 3;
    if (widthOnly_ && reduced_[c]) {
      WriteFieldIntraBlock(c, b, block, fieldDct);
      return;
    }
    if (c == 0 && gatherLuma) {
      // Line y of field f (blocks 0 and 1 the top field, 2 and 3 the
      // bottom one) at fieldLuma_[16 y + 8 f], four pair averages per block.
      simd::InvDct8x8HalfWidth(block, fieldLuma_ + (b >> 1) * 8 + (b & 1) * 4, 16);
      if (b == 3) WriteGatheredIntraLuma();
      return;
    }
    const int size = reduced_[c] ? 4 : 8;
    std::uint8_t* dst = current_[c] + (mbX_ >> shiftH_[c]);
    int step = stride_[c];
    if (c == 0) {
      dst += (b & 1) * size;
      if (fieldDct) {
        dst += (b >> 1) * step;
        step *= 2;
      } else {
        dst += (b >> 1) * size * step;
      }
    }
    WriteIntraBlock(c, block, dst, step, last);
  };
  // Every block is decoded before any is transformed: the transform loads
  // its block in vectors, which must wait until the decode's narrow stores
  // of it have reached the cache, and the later blocks' decoding covers that
  // wait for the earlier ones.
  int lasts[6] = {};
  std::size_t position = bitPos_;
  if (write & reduced_[0] & reduced_[1] & reduced_[2] & !widthOnly_) {
    // Half size of a frame picture: every block's place worked out at once,
    // rather than by tests of its component, and each block written once
    // the next is decoded (by then the wait is covered), in one loop.
    // Field-coded luma goes to the field lines at half width, and from them
    // to the plane after its last block.
    const int stride = stride_[0];
    std::uint8_t* const luma = current_[0] + (mbX_ >> shiftH_[0]);
    std::uint8_t* const places[6] = {luma,
                                     luma + 4,
                                     luma + 4 * stride,
                                     luma + 4 * stride + 4,
                                     current_[1] + (mbX_ >> shiftH_[1]),
                                     current_[2] + (mbX_ >> shiftH_[2])};
    const int steps[6] = {stride, stride, stride, stride, stride_[1], stride_[2]};
    const auto run = [&](auto gather) {
      const auto transform = [&](int b) {
        std::int16_t* const block = coefficients_ + 64 * b;
        if (decltype(gather)::value && b < 4) {
          simd::InvDct8x8HalfWidth(block, fieldLuma_ + kFieldLumaAt[b], 16);
          if (b == 3) WriteGatheredIntraLuma();
          return;
        }
        WriteIntraBlock(b < 4 ? 0 : b - 3, block, places[b], steps[b], lasts[b]);
      };
#pragma GCC unroll 6
      for (int b = 0; b < 6; ++b) {
        const int c = b < 4 ? 0 : b - 3;
        const BlockEnd end = DecodeIntraBlock(c, coefficients_ + 64 * b, position);
        lasts[b] = static_cast<int>(end.last);
        position = end.position;
        // What came before the damage stands, as the transforms put it.
        if (b > 0) transform(b - 1);
        if (lasts[b] < 0) {
          bitPos_ = position;
          return lasts[b] - 1000 * b - (c ? 4000 : 0);
        }
      }
      transform(5);
      bitPos_ = position;
      return 0;
    };
    return fieldDct ? run(std::true_type{}) : run(std::false_type{});
  }
#pragma GCC unroll 6
  for (int b = 0; b < 6; ++b) {
    const int c = b < 4 ? 0 : b - 3;
    const BlockEnd end = DecodeIntraBlock(c, coefficients_ + 64 * b, position);
    lasts[b] = static_cast<int>(end.last);
    position = end.position;
    if (lasts[b] < 0) {
      bitPos_ = position;
      // What came before the damage stands, as the transforms put it.
      for (int k = 0; write && k < b; ++k) writeBlock(k, coefficients_ + 64 * k, lasts[k]);
      return lasts[b] - 1000 * b - (c ? 4000 : 0);
    }
  }
  bitPos_ = position;
  if (!write) return 0;
  if (!(reduced_[0] | reduced_[1] | reduced_[2])) {
    // Full size, the common case, with every block's place worked out at
    // once: tests of the block's component would be mispredicted once a
    // macroblock.
    const int stride = stride_[0];
    std::uint8_t* const luma = current_[0] + mbX_;
    const int step = fieldDct ? 2 * stride : stride;
    const int down = fieldDct ? stride : 8 * stride;
    const simd::InvDct8x8AddOperation transform = invDctAdd_;
    transform(coefficients_, luma, step, 0, 0, 255);
    transform(coefficients_ + 64, luma + 8, step, 0, 0, 255);
    transform(coefficients_ + 128, luma + down, step, 0, 0, 255);
    transform(coefficients_ + 192, luma + down + 8, step, 0, 0, 255);
    for (int c = 1; c < 3; ++c)
      transform(coefficients_ + 64 * (c + 3), current_[c] + (mbX_ >> shiftH_[c]), stride_[c], 0, 0, 255);
    return 0;
  }
  for (int b = 0; b < 6; ++b) writeBlock(b, coefficients_ + 64 * b, lasts[b]);
  return 0;
}

int VideoDecoder::DecodeMacroblock(int* typeOut) {
  const int type = DecodeMacroblockType();
  if (type < 0) return type;
  if (type & kQuant) quantiserScaleCode_ = static_cast<int>(GetBits(5));
  if ((type & kForward) || ((type & kIntra) && concealmentMotionVectors_)) {
    if (int r = DecodeMotionVectors(0, type); r < 0) return r;
  }
  if (type & kBackward) {
    if (int r = DecodeMotionVectors(1, type); r < 0) return r - 10;
  }
  *typeOut = type;
  // The rows the macroblock ahead will write, asked for so that its stores
  // find them in the cache.
  if (fullSizeFrame_)
    PrefetchAhead<16, 8>(current_[0] + mbX_, stride_[0], current_[1] + (mbX_ >> 1), current_[2] + (mbX_ >> 1),
                         stride_[1], mbX_);
  else if (halfSizeFrame_)
    PrefetchAhead<8, 4>(current_[0] + (mbX_ >> 1), stride_[0], current_[1] + (mbX_ >> 2),
                        current_[2] + (mbX_ >> 2), stride_[1], mbX_);
  if (type & kIntra) {
    if (concealmentMotionVectors_) {
      SkipBits(1);
      pmv_[1][0][0] = pmv_[0][0][0];
      pmv_[1][0][1] = pmv_[0][0][1];
    } else {
      ResetMotionPredictors();
    }
    return DecodeIntraMacroblock(type, true);
  }
  if (pictureCodingType_ == 2 && !(type & kForward)) ResetMotionPredictors();
  ResetDcPredictors();
  const int pattern = (type & kPattern) ? DecodeCodedBlockPattern() : 0;
  if (pattern < 0) return pattern;

  const bool fieldDct = (type & kFieldDct) != 0;
  // The loops over the coded blocks step from one to the next (block b is
  // bit 5 - b of the pattern): a test of each block's bit would be a branch
  // as hard to predict as the pattern itself.
  const auto nextBlock = [](unsigned& left) {
    const int bit = 31 - __builtin_clz(left);
    left &= ~(1u << bit);
    return 5 - bit;
  };
  if (fullSizeFrame_) {
    // Full size of a frame picture, the common case: the coded blocks are
    // decoded, the prediction is formed in the macroblock's place, and each
    // block's transform is added to it there, so that no residual passes
    // through memory and a component without coded blocks is its prediction
    // alone (its residual reads as zeros from the slice's start on).
    // The prediction between the decode and the transforms covers the wait
    // of the transform's vector loads for the decode's narrow stores. On
    // damage nothing is written. Each block's place and row step come from
    // tables rather than tests of its component, which would be
    // mispredicted.
    const unsigned coded = static_cast<unsigned>(pattern) & 0x3F;
    std::size_t position = bitPos_;
    for (unsigned left = coded; left != 0;) {
      const int b = nextBlock(left);
      const BlockEnd end = DecodeNonIntraBlock(b < 4 ? 0 : b - 3, coefficients_ + 64 * b, position);
      position = end.position;
      if (end.last < 0) {
        bitPos_ = position;
        return static_cast<int>(end.last) - 1000 * b - (b >= 4 ? 4000 : 0);
      }
    }
    bitPos_ = position;
    if (!PredictMacroblock(type)) return -100400;
    const int stride = stride_[0];
    std::uint8_t* const luma = current_[0] + mbX_;
    const int step = fieldDct ? 2 * stride : stride;
    const int down = fieldDct ? stride : 8 * stride;
    std::uint8_t* const places[6] = {luma,
                                     luma + 8,
                                     luma + down,
                                     luma + down + 8,
                                     current_[1] + (mbX_ >> shiftH_[1]),
                                     current_[2] + (mbX_ >> shiftH_[2])};
    const int steps[6] = {step, step, step, step, stride_[1], stride_[2]};
    const simd::InvDct8x8AddToOperation addTo = invDctAddTo_;
    for (unsigned left = coded; left != 0;) {
      const int b = nextBlock(left);
      addTo(coefficients_ + 64 * b, places[b], steps[b]);
    }
    return 0;
  }
  // Half size of a frame picture, the same way, in a function of its own:
  // here its set-up would cost every macroblock at full size too.
  if (halfSizeFrame_) return DecodeHalfSizeBlocks(type, pattern);
  const bool fullSize = !(reduced_[0] | reduced_[1] | reduced_[2]);
  const bool gatherLuma = fieldDct && reduced_[0] && !widthOnly_ && (pattern & 0x3C);
  // A component whose blocks are all coded has its whole residual written
  // by their transforms; one without coded blocks reads zeros, and luma with
  // only some coded starts from zeros.
  const int components = ((pattern & 0x3C) ? 1 : 0) | ((pattern & 2) ? 2 : 0) | ((pattern & 1) ? 4 : 0);
  ClearResidual(7 & ~components);
  if ((pattern & 0x3C) != 0x3C && (pattern & 0x3C) && !gatherLuma) ClearLumaArea();
  if (gatherLuma) std::memset(fieldLuma_, 0, sizeof fieldLuma_);
  const auto writeBlock = [&](int b, std::int16_t* block, int last) {
    const int c = b < 4 ? 0 : b - 3;
    if (c == 0 && gatherLuma) {
      simd::InvDct8x8HalfWidth(block, fieldLuma_ + (b >> 1) * 8 + (b & 1) * 4, 16);
      return;
    }
    if (widthOnly_ && reduced_[c]) {
      // Reduced in width only: the lines are the rows of the residual, a
      // field-coded luma block's every other row.
      if (c == 0 && fieldDct)
        simd::InvDct8x8HalfWidth(block, residual_[0] + (b >> 1) * 16 + (b & 1) * 4, 32);
      else
        simd::InvDct8x8HalfWidth(block, residual_[c] + (c ? 0 : (b >> 1) * 128 + (b & 1) * 4), 16);
      return;
    }
    const int size = reduced_[c] ? 4 : 8;
    std::int16_t* dst = residual_[c];
    int step = 32;
    if (c == 0) {
      dst += (b & 1) * size;
      if (fieldDct) {
        dst += (b >> 1) * 16;
        step = 64;
      } else {
        dst += (b >> 1) * size * 16;
      }
    }
    WriteResidualBlock(c, block, dst, step, last);
  };
  // All coded blocks decoded first, then transformed, as for intra blocks.
  int lasts[6] = {};
  std::size_t position = bitPos_;
  // Decodes block b; false on damage, with the error in `lasts[b]`.
  const auto decode = [&](int b) {
    const int c = b < 4 ? 0 : b - 3;
    const BlockEnd end = DecodeNonIntraBlock(c, coefficients_ + 64 * b, position);
    lasts[b] = static_cast<int>(end.last);
    position = end.position;
    return lasts[b] >= 0;
  };
  const auto damaged = [&](int b) {
    bitPos_ = position;
    return lasts[b] - 1000 * b - (b >= 4 ? 4000 : 0);
  };
  // Decodes the coded blocks and transforms each once the next is decoded,
  // by when its stores have reached the cache: one loop, whose end is
  // mispredicted once a macroblock, instead of two. Returns 0, or on damage
  // the error, with the blocks before it transformed.
  const auto decodeAndTransform = [&](const auto& transform) {
    unsigned left = static_cast<unsigned>(pattern) & 0x3F;
    if (left != 0) {
      int previous = nextBlock(left);
      if (!decode(previous)) return damaged(previous);
      while (left != 0) {
        const int b = nextBlock(left);
        const bool whole = decode(b);
        // What came before the damage stands, as the transforms put it.
        transform(previous);
        if (!whole) return damaged(b);
        previous = b;
      }
      transform(previous);
    }
    bitPos_ = position;
    return 0;
  };
  if (fullSize) {
    // Full size of a field picture, whose prediction adds the residual as it
    // forms the prediction: each block's place in the residual areas (in
    // samples from the start of the luma's, which the chroma's follow), from
    // a table rather than tests of its component, which would be
    // mispredicted, and each block transformed once the next is decoded.
    static constexpr std::int16_t kAt[6] = {0, 8, 128, 136, 256, 512};
    const simd::InvDct8x8BOperation invDct = invDctB_;
    const auto transform = [&](int b) { invDct(coefficients_ + 64 * b, blockBuffer_ + kAt[b], 32); };
    if (const int r = decodeAndTransform(transform); r != 0) return r;
    return PredictFieldPicture<false>(type) ? 0 : -100400;
  }
  if (halfSizeField_) {
    // Half size of a field picture, the same way: the blocks reduced in
    // width only, frame-coded luma at its quarter of the area (a field
    // picture codes no field-coded blocks), 16 values a row.
    static constexpr std::int16_t kAt[6] = {0, 4, 128, 132, 256, 512};
    const auto transform = [&](int b) {
      simd::InvDct8x8HalfWidth(coefficients_ + 64 * b, blockBuffer_ + kAt[b], 16);
    };
    if (const int r = decodeAndTransform(transform); r != 0) return r;
    return PredictFieldPicture<true>(type) ? 0 : -100400;
  }
  for (unsigned left = static_cast<unsigned>(pattern) & 0x3F; left != 0;) {
    const int b = nextBlock(left);
    if (!decode(b)) {
      for (int k = 0; k < b; ++k)
        if (pattern & (32 >> k)) writeBlock(k, coefficients_ + 64 * k, lasts[k]);
      return damaged(b);
    }
  }
  bitPos_ = position;
  for (unsigned left = static_cast<unsigned>(pattern) & 0x3F; left != 0;) {
    const int b = nextBlock(left);
    writeBlock(b, coefficients_ + 64 * b, lasts[b]);
  }
  if (gatherLuma) GatherFieldLuma();
  return PredictMacroblock(type) ? 0 : -100400;
}

int VideoDecoder::DecodeHalfSizeBlocks(int type, int pattern) {
  const bool fieldDct = (type & kFieldDct) != 0;
  // As at full size: the coded blocks are decoded, the prediction is formed
  // alone (a null residual) and each coded block's reduced transform is
  // added to it in place, saturated as the prediction would add it, so that
  // no residual passes through memory. On damage nothing is written.
  // Field-coded luma is the exception: its blocks' lines are gathered into a
  // residual first, which the luma prediction adds.
  const unsigned coded = static_cast<unsigned>(pattern) & 0x3F;
  int lasts[6];
  std::size_t position = bitPos_;
  for (unsigned left = coded; left != 0;) {
    const int b = NextCodedBlock(left);
    const BlockEnd end = DecodeNonIntraBlock(b < 4 ? 0 : b - 3, coefficients_ + 64 * b, position);
    position = end.position;
    lasts[b] = static_cast<int>(end.last);
    if (end.last < 0) {
      bitPos_ = position;
      return lasts[b] - 1000 * b - (b >= 4 ? 4000 : 0);
    }
  }
  bitPos_ = position;
  const bool gather = fieldDct && (coded & 0x3C);
  residual_[0] = residual_[1] = residual_[2] = nullptr;
  if (gather) {
    std::memset(fieldLuma_, 0, sizeof fieldLuma_);
    for (int b = 0; b < 4; ++b)
      if (coded & (32 >> b))
        simd::InvDct8x8HalfWidth(coefficients_ + 64 * b, fieldLuma_ + kFieldLumaAt[b], 16);
    residual_[0] = blockBuffer_;
    GatherFieldLuma();
  }
  if (!PredictMacroblock(type)) return -100400;
  const int stride = stride_[0];
  std::uint8_t* const luma = current_[0] + (mbX_ >> 1);
  std::uint8_t* const places[6] = {luma,
                                   luma + 4,
                                   luma + 4 * stride,
                                   luma + 4 * stride + 4,
                                   current_[1] + (mbX_ >> 2),
                                   current_[2] + (mbX_ >> 2)};
  const int steps[6] = {stride, stride, stride, stride, stride_[1], stride_[1]};
  for (unsigned left = gather ? coded & 3 : coded; left != 0;) {
    const int b = NextCodedBlock(left);
    std::int16_t* const block = coefficients_ + 64 * b;
    if (const int dc = ReducedDcOnly(block, lasts[b]); dc != INT_MIN)
      AddToBytes4x4(dc, places[b], steps[b]);
    else
      simd::InvDct8x8AddToHalved(block, places[b], steps[b]);
  }
  return 0;
}

void VideoDecoder::WriteGatheredIntraLuma() {
  std::uint8_t* dst = current_[0] + (mbX_ >> shiftH_[0]);
  const __m128i one = _mm_set1_epi16(1);
  for (int y = 0; y < 8; ++y) {
    const __m128i* line = reinterpret_cast<const __m128i*>(fieldLuma_ + 16 * y);
    const __m128i average = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(line[0], line[1]), one), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride_[0]), _mm_packus_epi16(average, average));
  }
}

void VideoDecoder::GatherFieldLuma() {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::int16_t* a = fieldLuma_ + 16 * y + x;
      residual_[0][16 * y + x] = static_cast<std::int16_t>((a[0] + a[8] + 1) >> 1);
    }
}

int VideoDecoder::DecodeIntraSlice(int sliceNumber, const std::uint8_t* bytes, std::size_t count,
                                   VideoFrame* frame, int* firstRow, bool parseOnly) {
  if (!frame || frame->notValid) return -1;
  if (!BeginSlice(sliceNumber, bytes, count, frame, frame, frame)) return 0;
  // The first output row the slice wrote (of its frame, for a field).
  if (firstRow) *firstRow = (fieldPicture_ ? 2 * mbY_ : mbY_) >> lumaShift;
  int increment = DecodeMacroblockAddressIncrement();
  if (increment < 0) return 0;
  mbX_ = (increment - 1) * 16;
  const int width = mbWidth_ * 16;
  while (mbX_ < width) {
    const int type = DecodeMacroblockType();
    if (type < 0 || !(type & kIntra)) break;
    if (type & kQuant) quantiserScaleCode_ = static_cast<int>(GetBits(5));
    if (concealmentMotionVectors_) {
      if (DecodeMotionVectors(0, type) < 0) break;
      SkipBits(1);
      pmv_[1][0][0] = pmv_[0][0][0];
      pmv_[1][0][1] = pmv_[0][0][1];
    } else {
      ResetMotionPredictors();
    }
    if (DecodeIntraMacroblock(type, !parseOnly) < 0) break;
    MarkCovered();
    if (PeekBits(23) == 0 || Overrun()) break;
    increment = DecodeMacroblockAddressIncrement();
    if (increment < 0) break;
    mbX_ += 16 * increment;
  }
  if (blending_ && !parseOnly) ResolveFieldRows();
  return 0;
}

int VideoDecoder::DecodePredictedSlice(int sliceNumber, const std::uint8_t* bytes, std::size_t count,
                                       VideoFrame* older, VideoFrame* newer, VideoFrame* current,
                                       int* firstRow) {
  if (!current || current->notValid) return -1;
  VideoFrame* forward = pictureCodingType_ == 3 ? older : newer;
  VideoFrame* backward = pictureCodingType_ == 3 ? newer : nullptr;
  if (!BeginSlice(sliceNumber, bytes, count, current, forward, backward)) return 0;
  // The first output row the slice wrote (of its frame, for a field).
  if (firstRow) *firstRow = (fieldPicture_ ? 2 * mbY_ : mbY_) >> lumaShift;
  int increment = DecodeMacroblockAddressIncrement();
  if (increment < 0) return 0;
  mbX_ = (increment - 1) * 16;
  const int width = mbWidth_ * 16;
  int previousType = 0;
  while (mbX_ < width) {
    int type = 0;
    if (DecodeMacroblock(&type) < 0) break;
    MarkCovered();
    previousType = type;
    mbX_ += 16;
    if (PeekBits(23) == 0 || Overrun()) break;
    increment = DecodeMacroblockAddressIncrement();
    if (increment < 0) break;
    bool predicted = true;
    for (int skipped = 1; skipped < increment && mbX_ < width && predicted; ++skipped, mbX_ += 16) {
      ResetDcPredictors();
      if (pictureCodingType_ == 2 && fieldPicture_) {
        // Zero vector from the field of the same parity.
        ClearResidual(7);
        if (!(predicted = PredictMacroblock(kPattern))) break;
      } else if (pictureCodingType_ == 2) {
        if (!(predicted = CanPredict(kForward))) break;
        ResetMotionPredictors();
        CopySkippedMacroblock();
      } else {
        ClearResidual(7);
        int skipType = previousType & ~(kIntra | kPattern | kQuant);
        // A skipped macroblock of a frame picture is always predicted frame
        // by frame, from the motion vector predictors, whatever motion type
        // the macroblock before it had.
        if (pictureStructure_ == 3 && (skipType & kFieldPrediction)) {
          skipType = (skipType & (kForward | kBackward)) | (2 << kMotionTypeShift);
          for (int s = 0; s < 2; ++s) {
            vector_[0][s][0] = pmv_[0][s][0];
            vector_[0][s][1] = pmv_[0][s][1];
          }
        } else if (fieldPicture_) {
          // One of a field picture from the fields of its own parity, with
          // the predictors as its vectors.
          skipType = (skipType & (kForward | kBackward)) | kFieldPrediction | (1 << kMotionTypeShift);
          for (int s = 0; s < 2; ++s) {
            vector_[0][s][0] = pmv_[0][s][0];
            vector_[0][s][1] = pmv_[0][s][1];
            fieldSelect_[0][s] = parity_;
          }
        }
        if (!(predicted = PredictMacroblock(skipType))) break;
      }
      MarkCovered();
    }
    if (!predicted) break;
  }
  if (blending_) ResolveFieldRows();
  return 0;
}

void VideoDecoder::BeginPicture() {
  coverWidth_ = static_cast<std::size_t>((horizontalSize_ + 15) / 16);
  const int rows = progressiveSequence_ ? (verticalSize_ + 15) / 16 : 2 * ((verticalSize_ + 31) / 32);
  covered_.assign(coverWidth_ * static_cast<std::size_t>(rows), 0);
  coverageOn_ = true;
  referenceMissing_ = false;
  patternMacroblocks_ = 0;
}

int VideoDecoder::ConcealMissing(VideoFrame* current, const VideoFrame* reference) {
  if (!coverageOn_) return 0;
  coverageOn_ = false;
  // Sizes of the picture as it was begun, which the frame was set up for.
  if (!current || !current->bitmap.HasPixels() || static_cast<int>(current->bitmap.width) != OutputWidth() ||
      static_cast<int>(current->bitmap.height) != OutputHeight() || current->chromaCode != OutputChromaCode())
    return 0;
  const bitmap::bitmap_t& to = current->bitmap;
  const bool usable = reference && reference != current && reference->bitmap.HasPixels() &&
                      reference->bitmap.width == to.width && reference->bitmap.height == to.height &&
                      reference->chromaCode == current->chromaCode && SameLayout(reference, current);
  const int shifts[3] = {lumaShift, 1 + cbShift, 1 + crShift};
  int missing = 0;
  const std::size_t rows = coverWidth_ ? covered_.size() / coverWidth_ : 0;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < coverWidth_; ++column) {
      if (covered_[row * coverWidth_ + column] == 3) continue;
      ++missing;
      for (int c = 0; c < 3; ++c) {
        const int size = 16 >> shifts[c];
        const std::size_t x = (column * 16) >> shifts[c];
        const std::size_t y = (row * 16) >> shifts[c];
        const std::size_t stride = static_cast<std::size_t>(to.rowBytes[c]);
        // The frame holds 16 rows beyond its height; nothing past them.
        const std::size_t planeRows = c && current->chromaCode == 1 ? (to.height + 16) / 2 : to.height + 16;
        for (int line = 0; line < size && y + static_cast<std::size_t>(line) < planeRows; ++line) {
          std::uint8_t* dst = to.planes[c] + (y + static_cast<std::size_t>(line)) * stride + x;
          if (usable)
            std::memcpy(dst, reference->bitmap.planes[c] + (y + static_cast<std::size_t>(line)) * stride + x,
                        static_cast<std::size_t>(size));
          else
            std::memset(dst, 128, static_cast<std::size_t>(size));
        }
      }
    }
  }
  // What was filled in went to the planes only: pictures predicted from this
  // frame read its rows, not field lines that lack it.
  if (missing > 0) current->fieldLinesHeld = 0;
  return missing + patternMacroblocks_;
}

}  // namespace qd::mpeg

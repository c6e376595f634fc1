#include "mediafiles/mpeg/VideoDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "capture/ctrl/VideoStreamReport.h"
#include "mediafiles/mpeg/CoefficientTable.h"
#include "mediafiles/mpeg/VideoVlc.h"

namespace qd::mpeg {

namespace {

// Reads bits from a header's bytes; past the end it reads zeros.
class HeaderBits {
 public:
  HeaderBits(const std::uint8_t* b, std::size_t size, std::size_t bitOffset = 0)
      : b_(b), size_(size), pos_(bitOffset) {}
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      const std::size_t byte = pos_ >> 3;
      const std::uint32_t bit = byte < size_ ? (b_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
      v = (v << 1) | bit;
    }
    return v;
  }
  void Skip(std::size_t n) { pos_ += n; }
  std::size_t Position() const { return pos_; }

 private:
  const std::uint8_t* b_;
  std::size_t size_;
  std::size_t pos_;
};

std::uint8_t ToBcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

VideoDecoder::VideoDecoder() : scan_(kZigZagScan) {
  // Residual areas of Y, Cb and Cr (16 rows of 16 values each), the six
  // coefficient blocks of a macroblock and an area of zeros, 16-byte aligned
  // for the primitives.
  blockBuffer_ = static_cast<std::int16_t*>(std::aligned_alloc(16, 2816));
  std::memset(blockBuffer_, 0, 2816);
  for (int c = 0; c < 3; ++c) residual_[c] = blockBuffer_ + c * 256;
  coefficients_ = blockBuffer_ + 3 * 256;
  zeroResidual_ = coefficients_ + 6 * 64;
  for (int i = 0; i < 64; ++i) {
    intraMatrix_[i] = chromaIntraMatrix_[i] = kDefaultIntraMatrix[i];
    nonIntraMatrix_[i] = chromaNonIntraMatrix_[i] = 16;
  }
  std::memset(intraQuant_, 0, sizeof intraQuant_);
  std::memset(nonIntraQuant_, 0, sizeof nonIntraQuant_);
}

VideoDecoder::~VideoDecoder() { std::free(blockBuffer_); }

void VideoDecoder::LoadMatrix(const std::uint8_t* b, std::size_t size, std::size_t bitOffset,
                              std::uint16_t* matrix) {
  HeaderBits bits(b, size, bitOffset);
  for (int i = 0; i < 64; ++i) matrix[kZigZagScan[i]] = static_cast<std::uint16_t>(bits.Get(8));
}

int VideoDecoder::ParseSequenceHeader(const std::uint8_t* b, std::size_t size) {
  refusal_ = Refusal{ctrl::VideoStreamReport::kSequenceDamaged};
  if (!b || size < 8 || !(b[6] & 0x20)) return 1;
  const int h = (b[0] << 4) | (b[1] >> 4);
  const int v = ((b[1] & 15) << 8) | b[2];
  // The previous sequence stays in force when a header is refused.
  if (h == 0 || v == 0) return 1;
  if (h > kMaxWidth || v > kMaxHeight) {
    refusal_ = Refusal{ctrl::VideoStreamReport::kPictureSize, h, v};
    return 1;
  }
  const bool loadIntra = (b[7] & 2) != 0;
  const std::size_t nonIntraFlagByte = loadIntra ? 71 : 7;
  if (size < nonIntraFlagByte + 1) return 1;
  const bool loadNonIntra = (b[nonIntraFlagByte] & 1) != 0;
  if (loadNonIntra && size < nonIntraFlagByte + 1 + 64) return 1;
  refusal_ = Refusal{};

  // Frame pictures keep their lines at reduced size only in a stream of
  // this size that has field pictures.
  if (h != horizontalSize_ || v != verticalSize_) fieldPicturesSeen_ = false;
  horizontalSize_ = h;
  verticalSize_ = v;
  aspectRatio_ = b[3] >> 4;
  frameRateCode_ = b[3] & 15;
  bitRateValue_ = (b[4] << 10) | (b[5] << 2) | (b[6] >> 6);
  vbvBufferSize_ = ((b[6] & 0x1F) << 5) | (b[7] >> 3);
  constrained_ = (b[7] >> 2) & 1;
  if (loadIntra) {
    LoadMatrix(b, size, 7 * 8 + 7, intraMatrix_);
  } else {
    for (int i = 0; i < 64; ++i) intraMatrix_[i] = kDefaultIntraMatrix[i];
  }
  if (loadNonIntra) {
    LoadMatrix(b, size, (nonIntraFlagByte + 1) * 8, nonIntraMatrix_);
  } else {
    for (int i = 0; i < 64; ++i) nonIntraMatrix_[i] = 16;
  }
  std::memcpy(chromaIntraMatrix_, intraMatrix_, sizeof intraMatrix_);
  std::memcpy(chromaNonIntraMatrix_, nonIntraMatrix_, sizeof nonIntraMatrix_);

  // What the extensions would set, for a stream that has none.
  progressiveSequence_ = 1;
  chromaFormat_ = 1;
  intraDcPrecision_ = 0;
  qScaleType_ = 0;
  concealmentMotionVectors_ = 0;
  framePredFrameDct_ = 1;
  pictureStructure_ = 3;
  firstFieldPending_ = secondField_ = false;
  intraVlcFormat_ = 0;
  alternateScan_ = 0;
  scan_ = kZigZagScan;
  progressiveFrame_ = 1;
  videoFormat_ = 5;
  colourPrimaries_ = 1;
  transferCharacteristics_ = 2;
  matrixCoefficients_ = 2;
  tablesDirty_ = true;
  return 0;
}

int VideoDecoder::ParseExtension(const std::uint8_t* b, std::size_t size) {
  if (!b || size < 1) return 1;
  switch (b[0] >> 4) {
    case 1: {  // sequence extension
      refusal_ = Refusal{ctrl::VideoStreamReport::kSequenceDamaged, horizontalSize_, verticalSize_};
      if (size < 6) return 1;
      const int chroma = (b[1] >> 1) & 3;
      const int hExt = ((b[1] & 1) << 1) | (b[2] >> 7);
      const int vExt = (b[2] >> 5) & 3;
      if (hExt || vExt) {
        refusal_ = Refusal{ctrl::VideoStreamReport::kPictureSize, horizontalSize_ | (hExt << 12),
                           verticalSize_ | (vExt << 12), chroma};
        return 1;
      }
      if (chroma != 1) {
        refusal_ = Refusal{ctrl::VideoStreamReport::kChromaFormat, horizontalSize_, verticalSize_, chroma};
        return 1;
      }
      if (!(b[3] & 1)) return 1;
      refusal_ = Refusal{};
      profileAndLevel_ = ((b[0] & 15) << 4) | (b[1] >> 4);
      progressiveSequence_ = (b[1] >> 3) & 1;
      chromaFormat_ = chroma;
      lowDelay_ = b[5] >> 7;
      frameRateExtN_ = (b[5] >> 5) & 3;
      frameRateExtD_ = b[5] & 31;
      return 0;
    }
    case 2: {  // sequence display extension
      HeaderBits bits(b, size, 4);
      videoFormat_ = static_cast<int>(bits.Get(3));
      if (bits.Get(1)) {
        colourPrimaries_ = static_cast<int>(bits.Get(8));
        transferCharacteristics_ = static_cast<int>(bits.Get(8));
        matrixCoefficients_ = static_cast<int>(bits.Get(8));
      }
      displayHorizontalSize_ = static_cast<int>(bits.Get(14));
      bits.Get(1);
      displayVerticalSize_ = static_cast<int>(bits.Get(14));
      return 0;
    }
    case 3: {  // quant matrix extension
      HeaderBits bits(b, size, 4);
      std::uint16_t* matrices[4] = {intraMatrix_, nonIntraMatrix_, chromaIntraMatrix_, chromaNonIntraMatrix_};
      for (int m = 0; m < 4; ++m) {
        if (!bits.Get(1)) continue;
        if (bits.Position() + 512 > size * 8) return 1;
        LoadMatrix(b, size, bits.Position(), matrices[m]);
        bits.Skip(512);
        // 4:2:0 has no chroma matrices of its own: a luma matrix serves both.
        if (m == 0) std::memcpy(chromaIntraMatrix_, intraMatrix_, sizeof intraMatrix_);
        if (m == 1) std::memcpy(chromaNonIntraMatrix_, nonIntraMatrix_, sizeof nonIntraMatrix_);
      }
      tablesDirty_ = true;
      return 0;
    }
    case 8: {  // picture coding extension
      if (size < 5) return 1;
      // An f_code of 0 is forbidden; it is read as 1.
      rSize_[0][0] = std::max((b[0] & 15) - 1, 0);
      rSize_[0][1] = std::max((b[1] >> 4) - 1, 0);
      rSize_[1][0] = std::max((b[1] & 15) - 1, 0);
      rSize_[1][1] = std::max((b[2] >> 4) - 1, 0);
      intraDcPrecision_ = (b[2] >> 2) & 3;
      pictureStructure_ = b[2] & 3;
      // The second field of a frame follows its first, of the other parity.
      if (pictureStructure_ == 3 || pictureStructure_ == 0) {
        firstFieldPending_ = secondField_ = false;
      } else if (firstFieldPending_ && pictureStructure_ != firstFieldStructure_) {
        secondField_ = true;
        firstFieldPending_ = false;
      } else {
        secondField_ = false;
        firstFieldPending_ = true;
        firstFieldStructure_ = pictureStructure_;
      }
      topFieldFirst_ = b[3] >> 7;
      framePredFrameDct_ = (b[3] >> 6) & 1;
      concealmentMotionVectors_ = (b[3] >> 5) & 1;
      // The quantiser tables depend only on q_scale_type here: most streams
      // never change it, so most pictures keep their tables.
      if (const int qScaleType = (b[3] >> 4) & 1; qScaleType != qScaleType_) {
        qScaleType_ = qScaleType;
        tablesDirty_ = true;
      }
      intraVlcFormat_ = (b[3] >> 3) & 1;
      alternateScan_ = (b[3] >> 2) & 1;
      repeatFirstField_ = (b[3] >> 1) & 1;
      chroma420Type_ = b[3] & 1;
      progressiveFrame_ = b[4] >> 7;
      compositeDisplay_ = (b[4] >> 6) & 1;
      scan_ = alternateScan_ ? kAlternateScan : kZigZagScan;
      return 0;
    }
    default:
      return 0;
  }
}

int VideoDecoder::ParseGroupOfPictures(const std::uint8_t* b, std::size_t size) {
  HeaderBits bits(b, size);
  bits.Get(1);  // drop_frame_flag
  const unsigned hours = bits.Get(5);
  const unsigned minutes = bits.Get(6);
  bits.Get(1);
  const unsigned seconds = bits.Get(6);
  const unsigned pictures = bits.Get(6);
  closedGop_ = static_cast<int>(bits.Get(1));
  brokenLink_ = static_cast<int>(bits.Get(1));
  timeCode_ = (static_cast<std::uint32_t>(ToBcd(hours)) << 24) | (ToBcd(minutes) << 16) |
              (ToBcd(seconds) << 8) | ToBcd(pictures);
  return 0;
}

int VideoDecoder::ReadPictureHeader(const std::uint8_t* b, std::size_t size) {
  HeaderBits bits(b, size);
  temporalReference_ = static_cast<int>(bits.Get(10));
  pictureCodingType_ = static_cast<int>(bits.Get(3));
  vbvDelay_ = static_cast<int>(bits.Get(16));
  for (auto& r : rSize_) r[0] = r[1] = 14;
  // Streams without a picture coding extension carry their f_codes here;
  // the extension that follows in MPEG-2 streams replaces them.
  if (pictureCodingType_ == 2 || pictureCodingType_ == 3) {
    bits.Get(1);
    const int f = static_cast<int>(bits.Get(3));
    if (f) rSize_[0][0] = rSize_[0][1] = f - 1;
  }
  if (pictureCodingType_ == 3) {
    bits.Get(1);
    const int f = static_cast<int>(bits.Get(3));
    if (f) rSize_[1][0] = rSize_[1][1] = f - 1;
  }
  return 0;
}

int VideoDecoder::QuantiserScale(int code) const {
  code &= 31;
  return qScaleType_ ? kNonLinearQuantiserScale[code] : 2 * code;
}

void VideoDecoder::BuildQuantTables() {
  // A coefficient is factor x weight / 32 and must stay within +-2047.
  constexpr int kLargestSafeWeight = (2047 * 32 + 31) / CoefficientTable::kLargestFactor;
  for (int code = 0; code < 32; ++code) {
    const int scale = QuantiserScale(code);
    int largest[4] = {};
    for (int i = 0; i < 64; ++i) {
      const int weights[4] = {intraMatrix_[i] * scale, chromaIntraMatrix_[i] * scale,
                              nonIntraMatrix_[i] * scale, chromaNonIntraMatrix_[i] * scale};
      intraQuant_[code][0][i] = static_cast<std::uint16_t>(weights[0]);
      intraQuant_[code][1][i] = static_cast<std::uint16_t>(weights[1]);
      nonIntraQuant_[code][0][i] = static_cast<std::uint16_t>(weights[2]);
      nonIntraQuant_[code][1][i] = static_cast<std::uint16_t>(weights[3]);
      for (int m = 0; m < 4; ++m) largest[m] = std::max(largest[m], weights[m]);
    }
    for (int set = 0; set < 2; ++set) {
      intraSaturates_[code][set] = largest[set] > kLargestSafeWeight;
      nonIntraSaturates_[code][set] = largest[2 + set] > kLargestSafeWeight;
    }
  }
  tablesDirty_ = false;
}

void VideoDecoder::SetSliceData(const std::uint8_t* bytes, std::size_t size) {
  // Every byte of the slice is kept (its last macroblock may end in the
  // final bytes), followed by zeros so that reads past the end find no code:
  // the block decoders read eight bytes at a time without bounds checks and
  // stop at the first code of zeros.
  if (words_.size() < size + kSlicePadding) words_.resize(size + kSlicePadding);
  std::memcpy(words_.data(), bytes, size);
  std::memset(words_.data() + size, 0, kSlicePadding);
  sliceBytes_ = size;
  bitPos_ = 0;
}

}  // namespace qd::mpeg

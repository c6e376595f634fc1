#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediafiles/mpeg/VideoFrame.h"
#include "simd/Primitives.h"

namespace qd::mpeg {

// MPEG-2 Main Profile video decoder (4:2:0 frame and field pictures of type
// I, P and B, up to 1920 x 1152), at full size or reduced. It is driven from outside: the
// picture driver splits the stream at start codes and calls one operation per
// header or slice, owns the frames and reorders them for display. The inverse
// DCT and motion compensation run through the processor-dispatched signal
// primitives.
class VideoDecoder {
 public:
  static constexpr int kMaxWidth = 1920;
  static constexpr int kMaxHeight = 1152;

  VideoDecoder();
  ~VideoDecoder();

  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Each takes the bytes after the start code (up to the next start code).
  // 0 accepted; 1 rejected (nothing of the header is kept).
  int ParseSequenceHeader(const std::uint8_t* b, std::size_t size);
  int ParseExtension(const std::uint8_t* b, std::size_t size);
  int ParseGroupOfPictures(const std::uint8_t* b, std::size_t size);
  int ReadPictureHeader(const std::uint8_t* b, std::size_t size);

  // Decodes one slice (`sliceNumber` is the low byte of its start code) of
  // an I picture into `frame`. With `parseOnly` the slice is walked without
  // writing. -1 when the frame is marked not valid, else 0; damaged slices end
  // silently where the damage is.
  int DecodeIntraSlice(int sliceNumber, const std::uint8_t* bytes, std::size_t count, VideoFrame* frame,
                       int* firstRow, bool parseOnly = false);
  // One slice of a P or B picture. P pictures predict from `newer`; B
  // pictures forward from `older` and backward from `newer`. A reference that
  // is missing (null, or a frame of another size or layout) is never
  // replaced: the slice ends at the first macroblock that needs it, and
  // ReferenceMissing() tells so until the next BeginPicture.
  int DecodePredictedSlice(int sliceNumber, const std::uint8_t* bytes, std::size_t count, VideoFrame* older,
                           VideoFrame* newer, VideoFrame* current, int* firstRow);

  // Decoding options: luma shift 0 full size, 1 half size; the chroma extra
  // shifts 1 keep 4:2:0 output at half size, 0 give 4:4:4 at half size.
  int lumaShift = 1;
  int cbShift = 1;
  int crShift = 1;

  // Output size and chroma code for the current sequence and options.
  int OutputWidth() const { return horizontalSize_ >> lumaShift; }
  int OutputHeight() const { return verticalSize_ >> lumaShift; }
  int OutputChromaCode() const { return (lumaShift && !cbShift && !crShift) ? 3 : 1; }

  int HorizontalSize() const { return horizontalSize_; }
  int VerticalSize() const { return verticalSize_; }
  int AspectRatioInformation() const { return aspectRatio_; }
  int FrameRateCode() const { return frameRateCode_; }
  int FrameRateExtensionN() const { return frameRateExtN_; }
  int FrameRateExtensionD() const { return frameRateExtD_; }
  int ProgressiveSequence() const { return progressiveSequence_; }
  int ChromaFormat() const { return chromaFormat_; }
  int ColourPrimaries() const { return colourPrimaries_; }
  int PictureCodingType() const { return pictureCodingType_; }
  int TemporalReference() const { return temporalReference_; }
  int PictureStructure() const { return pictureStructure_; }
  int TopFieldFirst() const { return topFieldFirst_; }
  int RepeatFirstField() const { return repeatFirstField_; }
  int ProgressiveFrame() const { return progressiveFrame_; }
  int QScaleType() const { return qScaleType_; }
  // The current picture is a field picture whose frame's other field was
  // the picture before it.
  bool SecondField() const { return secondField_; }
  int AlternateScan() const { return alternateScan_; }
  std::uint32_t TimeCode() const { return timeCode_; }
  int ClosedGop() const { return closedGop_; }
  int BrokenLink() const { return brokenLink_; }
  const std::uint16_t* IntraMatrix() const { return intraMatrix_; }
  const std::uint16_t* NonIntraMatrix() const { return nonIntraMatrix_; }
  // The quantiser scale a quantiser_scale_code stands for under the current
  // q_scale_type.
  int QuantiserScale(int code) const;

  // Why the last sequence header or sequence extension was rejected (a
  // VideoStreamReport cause), with the sizes and chroma format it gave
  // (0 where it did not get that far).
  struct Refusal {
    int cause = 0;
    int width = 0;
    int height = 0;
    int chromaFormat = 0;
  };
  const Refusal& LastRefusal() const { return refusal_; }

  // Keeps track of the macroblocks the slices of the next picture write.
  void BeginPicture();
  // A macroblock of the picture begun needed a reference it was not given.
  bool ReferenceMissing() const { return referenceMissing_; }
  // Fills every macroblock of the picture that no slice wrote (lost or
  // damaged slices) from the same place of `reference`, or with grey where
  // there is no usable reference. Returns the macroblocks filled in, and
  // those drawn as a pattern instead of predicted; 0 without BeginPicture.
  int ConcealMissing(VideoFrame* current, const VideoFrame* reference);

 private:
  enum : int {
    kIntra = 0x01,
    kPattern = 0x02,
    kBackward = 0x04,
    kForward = 0x08,
    kQuant = 0x10,
    kFieldDct = 0x20,
    kMotionTypeShift = 6,
    kFieldPrediction = 0x100,
  };

  // Bit reader over the slice bytes (zero padded).
  static constexpr std::size_t kSlicePadding = 32;
  void SetSliceData(const std::uint8_t* bytes, std::size_t size);
  std::uint32_t PeekBits(int n) const {
    std::size_t byte = bitPos_ >> 3;
    if (byte > sliceBytes_) byte = sliceBytes_;
    std::uint64_t w;
    __builtin_memcpy(&w, words_.data() + byte, 8);
    w = __builtin_bswap64(w) << (bitPos_ & 7);
    return static_cast<std::uint32_t>(w >> (64 - n));
  }
  // The next bits from the top: at least 57 of them.
  std::uint64_t PeekWindow() const {
    std::size_t byte = bitPos_ >> 3;
    if (byte > sliceBytes_) byte = sliceBytes_;
    std::uint64_t w;
    __builtin_memcpy(&w, words_.data() + byte, 8);
    return __builtin_bswap64(w) << (bitPos_ & 7);
  }
  void SkipBits(int n) { bitPos_ += n; }
  std::uint32_t GetBits(int n) {
    const std::uint32_t v = PeekBits(n);
    bitPos_ += n;
    return v;
  }
  std::uint32_t GetBit() { return GetBits(1); }
  int GetSignedBits(int n) {
    const int v = static_cast<int>(GetBits(n));
    return v >= (1 << (n - 1)) ? v - (1 << n) : v;
  }
  bool Overrun() const { return bitPos_ > (sliceBytes_ + 4) * 8; }

  void BuildQuantTables();
  // Sets up a slice; false when it must be dropped (outside the frame, or a
  // frame that does not fit the sequence).
  bool BeginSlice(int sliceNumber, const std::uint8_t* bytes, std::size_t count, VideoFrame* current,
                  VideoFrame* forward, VideoFrame* backward);
  // The frame has the current sequence's output size and chroma code.
  bool FrameFits(const VideoFrame* frame) const;
  // Rows a frame's plane of component `c` has at the current output size.
  std::size_t PlaneRows(int c) const;
  void MarkCovered() {
    if (blending_) {
      blendFrom_ = std::min(blendFrom_, mbX_);
      blendTo_ = std::max(blendTo_, mbX_ + 16);
    }
    if (!coverageOn_) return;
    if (fieldPicture_) {
      // A field macroblock row spans two of the frame's, one field of each.
      const std::size_t at =
          static_cast<std::size_t>(mbY_ >> 4) * 2 * coverWidth_ + static_cast<std::size_t>(mbX_ >> 4);
      for (const std::size_t row : {at, at + coverWidth_})
        if (row < covered_.size()) covered_[row] = static_cast<std::uint8_t>(covered_[row] | (1 << parity_));
      return;
    }
    const std::size_t at =
        static_cast<std::size_t>(mbY_ >> 4) * coverWidth_ + static_cast<std::size_t>(mbX_ >> 4);
    if (at < covered_.size()) covered_[at] = 3;
  }
  static bool SameLayout(const VideoFrame* reference, const VideoFrame* current);
  // The references a macroblock of this type predicts from are at hand;
  // otherwise the picture is marked as missing a reference.
  bool CanPredict(int type) {
    if (fieldPicture_) return true;  // checked per reference field
    // One test of both directions: a test of each would be as hard to
    // foresee as the macroblock types of a B picture.
    const bool backward = (type & kBackward) != 0;
    const bool forward = (type & kForward) != 0 || !backward;
    if (__builtin_expect((forward & !forward_[0]) | (backward & !backward_[0]), 0)) {
      referenceMissing_ = true;
      return false;
    }
    return true;
  }
  // `last` is the scan position of the block's last coded coefficient.
  void WriteIntraBlock(int component, std::int16_t* block, std::uint8_t* dst, int step, int last);
  void WriteResidualBlock(int component, std::int16_t* block, std::int16_t* dst, int stepBytes, int last);
  void LoadMatrix(const std::uint8_t* b, std::size_t size, std::size_t bitOffset, std::uint16_t* matrix);

  int DecodeMacroblockAddressIncrement();
  int DecodeMacroblockType();
  int DecodeCodedBlockPattern();
  int DecodeMotionCode();
  // Decodes vector `r` of direction `s`; with `both` 1 it is also the
  // second vector's predictor.
  int DecodeMotionVector(int r, int s, int type, int both);
  int DecodeMotionVectors(int s, int type);
  // The block decoders take the slice's bit position and give it back with
  // the scan position of the block's last coefficient (or the error, with
  // the position unchanged), both in registers: a macroblock's blocks hand
  // the position on without a store and load between them, which would lie
  // on the path from one block's end (a mispredicted branch) to the next
  // block's first code.
  struct BlockEnd {
    std::int64_t last;
    std::size_t position;
  };
  BlockEnd DecodeIntraBlock(int component, std::int16_t* block, std::size_t position);
  BlockEnd DecodeNonIntraBlock(int component, std::int16_t* block, std::size_t position);
  int DecodeIntraMacroblock(int type, bool write);
  int DecodeMacroblock(int* typeOut);
  // The coded blocks and prediction of a predicted macroblock of a frame
  // picture at half size with 4:2:0 output.
  int DecodeHalfSizeBlocks(int type, int pattern);
  void ResetMotionPredictors();
  void ResetDcPredictors();
  // The residual of the components in the mask (bit 0 Y, 1 Cb, 2 Cr) reads
  // as zeros, the others from their own areas, which the macroblock's
  // transforms write.
  void ClearResidual(int components);
  // Zeroes the luma area, for a macroblock that codes only some of its luma
  // blocks.
  void ClearLumaArea();
  // Reduced field-coded luma: the residual's rows from the half-width field
  // lines in fieldLuma_, each the average of a top and a bottom field line.
  void GatherFieldLuma();
  // The same for an intra macroblock, its luma samples written to the plane.
  void WriteGatheredIntraLuma();

  // Motion compensation. False when a reference the macroblock needs is
  // missing (nothing is written then).
  bool PredictMacroblock(int type);
  void CopySkippedMacroblock();
  void PredictFrame(int type);
  void PredictFrameFullSize(bool forward, bool backward);
  void PredictFrameHalfSize(bool forward, bool backward);
  void PredictFrameMixed(bool forward, bool backward);
  void PredictField(int type);
  void PredictFieldHalfSize(bool forward, bool backward);
  void PredictFieldFullSize(bool forward, bool backward);
  void PredictDualPrimeFrame();
  // Field pictures: the prediction of a macroblock (or of one 16x8 half)
  // from up to two reference fields, averaged, plus the residual.
  // Where the fields of a frame lie, per component: the top field's first
  // line, the step from one line of a field to the next and the offset of
  // the bottom field's lines. For a reduced component these are the frame's
  // field lines (step two rows, offset one) where it holds both fields, else
  // its planes, whose rows then stand for a line of either field (step one
  // row, offset none).
  struct FieldPlanes {
    std::uint8_t* planes[3];
    int step[3];
    int offset[3];
  };
  struct FieldSource {
    const FieldPlanes* frame;  // the frame holding the field
    int select;                // its parity
    int vx, vy;
  };
  // Where a predicted block lies: its first luma line among the lines it is
  // predicted in (a field's, or the frame's for frame prediction in a frame
  // picture), its height in luma lines, its first luma row in the macroblock
  // (8 for the lower half of a 16x8 prediction) and, for a field of a frame
  // picture's macroblock, that field (its lines take every other row), else
  // -1.
  struct BlockPlace {
    int y;
    int lines;
    int top;
    int field;
  };
  // With HalfSize, the blocks of a field picture at half size with 4:2:0
  // output through PredictHalfSizeFieldBlocks, else (at full size) through
  // PredictFullSizeFieldBlocks.
  template <bool HalfSize>
  bool PredictFieldPicture(int type);
  bool PredictFieldBlocks(const FieldSource* sources, int count, const BlockPlace& place);
  bool PredictHalfSizeFieldBlocks(const FieldSource* sources, int count, const BlockPlace& place);
  bool PredictFullSizeFieldBlocks(const FieldSource* sources, int count, const BlockPlace& place);
  // Frame pictures whose reduced components keep every line (fullHeight_):
  // frame, field and dual-prime prediction as blocks of the frame's lines or
  // of each field's.
  bool PredictFullHeight(int type);
  const FieldPlanes* FieldReference(int direction, int select) const;
  void SetFieldPlanes(FieldPlanes& to, VideoFrame* frame, bool useLines);
  // Field pictures with reduced components: the planes' rows of the slice
  // from the frame's field lines, the first field's lines alone, or with the
  // second field their line pairs averaged.
  void ResolveFieldRows();
  void WriteFieldIntraBlock(int component, int block, std::int16_t* coefficients, bool fieldDct);
  int PositionX(int v, int shift) const;
  int PositionY(int v, bool field, int shift) const;

  // Bit reader.
  std::vector<std::uint8_t> words_;
  std::size_t sliceBytes_ = 0;
  std::size_t bitPos_ = 0;

  // Macroblock position (luma pixels and lines) and per component.
  int mbX_ = 0, mbY_ = 0;
  int mbWidth_ = 0, mbHeight_ = 0;
  int maxX_ = 0, maxY_ = 0, maxFieldY_ = 0;
  std::uint16_t dcPred_[3] = {};
  int quantiserScaleCode_ = 0;

  // Sequence header and extensions.
  int horizontalSize_ = 0, verticalSize_ = 0;
  int aspectRatio_ = 0, frameRateCode_ = 0, bitRateValue_ = 0, vbvBufferSize_ = 0, constrained_ = 0;
  std::uint16_t intraMatrix_[64] = {}, nonIntraMatrix_[64] = {}, chromaIntraMatrix_[64] = {},
                chromaNonIntraMatrix_[64] = {};
  int profileAndLevel_ = 0, progressiveSequence_ = 0, chromaFormat_ = 1, lowDelay_ = 0;
  int frameRateExtN_ = 0, frameRateExtD_ = 0;
  int videoFormat_ = 5, colourPrimaries_ = 1, transferCharacteristics_ = 2, matrixCoefficients_ = 2;
  int displayHorizontalSize_ = 0, displayVerticalSize_ = 0;

  // Picture coding extension and picture header.
  // f_code - 1 per direction and component (0 to 14).
  int rSize_[2][2] = {{14, 14}, {14, 14}};
  int intraDcPrecision_ = 0, pictureStructure_ = 3, topFieldFirst_ = 0, framePredFrameDct_ = 1;
  int concealmentMotionVectors_ = 0, qScaleType_ = 0, intraVlcFormat_ = 0, alternateScan_ = 0;
  int repeatFirstField_ = 0, chroma420Type_ = 0, progressiveFrame_ = 1, compositeDisplay_ = 0;
  const std::uint8_t* scan_;
  int pictureCodingType_ = 0, temporalReference_ = 0, vbvDelay_ = 0;
  std::uint32_t timeCode_ = 0;
  int closedGop_ = 0, brokenLink_ = 0;

  // Motion state.
  int fieldSelect_[2][2] = {};
  int dmvector_[2] = {};
  int vector_[2][2][2] = {};
  int pmv_[2][2][2] = {};
  bool pmvZero_ = true;

  // Planes: forward, backward and current (macroblock row) per component.
  std::uint8_t* forward_[3] = {};
  std::uint8_t* backward_[3] = {};
  std::uint8_t* current_[3] = {};
  int stride_[3] = {};
  // Field pictures: the rows of the frame's planes between one line of a
  // field and the next (two, or one for a reduced component, whose rows stand
  // for a line of each field), the offset of the bottom field, and the
  // vertical shift from luma field lines to the component's.
  bool fieldPicture_ = false;
  int parity_ = 0;  // 0 top field, 1 bottom field
  bool secondField_ = false;
  bool firstFieldPending_ = false;
  int firstFieldStructure_ = 0;
  int fieldShiftV_[3] = {};
  // The slice writes reduced components into the frame's field lines; the
  // columns of its macroblocks, whose rows are then resolved.
  bool blending_ = false;
  int blendFrom_ = 0, blendTo_ = 0;
  VideoFrame* fieldFrame_ = nullptr;
  FieldPlanes fieldForward_ = {}, fieldBackward_ = {}, fieldCurrent_ = {};
  // A frame picture of a stream that also has field pictures keeps every
  // line of its reduced components in the frame's field lines too (reduced
  // in width only, as a field picture is), so that the field pictures
  // predicted from it see each of its fields and not the line pairs'
  // averages. `fieldPicturesSeen_` holds from the first field picture decoded
  // at reduced size until the picture size changes; `frameForward_` and
  // `frameBackward_` are the references' lines taken row by row, for frame
  // prediction. `widthOnly_`: reduced components are reduced in width only
  // (a field picture, or a frame picture keeping its lines).
  bool fieldPicturesSeen_ = false;
  bool fullHeight_ = false;
  bool widthOnly_ = false;
  FieldPlanes frameForward_ = {}, frameBackward_ = {};
  int shiftH_[3] = {}, shiftV_[3] = {};
  bool reduced_[3] = {};
  // The slice is of a frame picture at full size, or at half size with 4:2:0
  // output (both chroma planes of one row step), whose predicted macroblocks
  // take DecodeHalfSizeBlocks: the macroblock decoder's two common cases,
  // told by one test each.
  bool fullSizeFrame_ = false;
  bool halfSizeFrame_ = false;
  // The slice is of a field picture at half size with 4:2:0 output.
  bool halfSizeField_ = false;

  // Primitive per component: one reference and two, full-height (frame) and
  // half-height (field) blocks.
  using OneRef = simd::Status (*)(const std::uint8_t*, std::int32_t, const std::int16_t*, std::int32_t,
                                  std::uint8_t*, std::int32_t, simd::HalfPelMode, std::uint32_t);
  using TwoRef = simd::Status (*)(const std::uint8_t*, std::int32_t, simd::HalfPelMode, const std::uint8_t*,
                                  std::int32_t, simd::HalfPelMode, const std::int16_t*, std::int32_t,
                                  std::uint8_t*, std::int32_t, std::uint32_t);
  OneRef frameOne_[3] = {};
  TwoRef frameTwo_[3] = {};
  OneRef fieldOne_[3] = {};
  TwoRef fieldTwo_[3] = {};

  bool PredictReducedOneWay(int c, const std::uint8_t* ref, int step, int vx, int vy, bool field,
                            const std::int16_t* residual, int residualStep, std::uint8_t* dst, TwoRef twoRef);

  // Quantiser tables per quantiser_scale_code: [code][luma, chroma][raster].
  std::uint16_t intraQuant_[32][2][64];
  std::uint16_t nonIntraQuant_[32][2][64];
  // Whether a table code can give a coefficient out of range with the
  // weights of that set (escapes are always saturated).
  bool intraSaturates_[32][2] = {};
  bool nonIntraSaturates_[32][2] = {};
  bool tablesDirty_ = true;

  Refusal refusal_;
  // Macroblocks written in the current picture (one byte each, row by row).
  std::vector<std::uint8_t> covered_;
  std::size_t coverWidth_ = 0;
  bool coverageOn_ = false;
  bool referenceMissing_ = false;
  int patternMacroblocks_ = 0;

  // Residual areas (Y, Cb, Cr: 16 rows of 16 values) and the six coefficient
  // blocks of a macroblock (64 values each, block b at 64 b), then an area of
  // zeros that is never written.
  std::int16_t* blockBuffer_ = nullptr;
  // The residual each component's prediction reads: its area, or the zeros
  // where the macroblock codes none of its blocks.
  std::int16_t* residual_[3] = {};
  std::int16_t* zeroResidual_ = nullptr;
  // The inverse DCTs of full-size blocks, taken from the dispatch at each
  // slice's start.
  simd::InvDct8x8AddToOperation invDctAddTo_ = nullptr;
  simd::InvDct8x8BOperation invDctB_ = nullptr;
  simd::InvDct8x8AddOperation invDctAdd_ = nullptr;
  std::int16_t* coefficients_ = nullptr;
  // Reduced field-coded luma gathered in frame order at half width (16
  // lines of 8).
  alignas(16) std::int16_t fieldLuma_[128] = {};
};

}  // namespace qd::mpeg

/*
 * Lays a picture record over each arriving buffer and feeds its rows to the destinations one band
 * at a time. Process checks that the buffer holds the whole picture before it begins a frame,
 * fills all bands and ends the frame. Packed pictures go to the fillers directly, while planar
 * ones are first interleaved into a buffer that each band reuses. FormatChanged decides between
 * the two ways by setting or clearing interleave_.
 */
#include "capture/streams/RawVideoStream.h"

#include <algorithm>
#include <cstdlib>

#include "capture/streams/RawFiller.h"
#include "picture/PixelFormat.h"

namespace qd::ctrl {

namespace fmt = qd::bitmap::fmt;

namespace {

// 4:2:0 pictures share one chroma row between two picture rows.
bool ChromaPerTwoRows(std::uint32_t code) {
  return code == fmt::QD40 || code == fmt::QD50 || code == fmt::YV12;
}

}  // namespace

RawVideoStream::RawVideoStream(bool dropWhenLate) : VideoStream(dropWhenLate) {}

RawVideoStream::~RawVideoStream() {
  // Stopped before the free, because a band filled afterwards would write through a dangling
  // pointer.
  SampleStream::Stop();
  qd::AlignedFree(intermediate_);
}

void RawVideoStream::FormatChanged() {
  const qd::bitmap::bitmap_t format = Format();
  current_.Reset();
  current_.width = format.width;
  current_.height = format.height;
  std::copy(std::begin(format.rowBytes), std::end(format.rowBytes), current_.rowBytes);
  current_.bytesPerPixel = format.bytesPerPixel;
  current_.fourcc = format.fourcc;
  current_.displayAspect = format.displayAspect;

  // Cleared before the lookup, so that a format without an interleaver does not keep the routine
  // of the format before it.
  interleave_ = nullptr;
  packed_.Reset();
  qd::bitmap::RowInterleaver interleave = nullptr;
  std::uint32_t flags = 0;
  // Any packed target will do: only the interleaver and its packed code matter.
  qd::bitmap::GetRowConverter(fmt::YUY2, format.fourcc, &flags, &interleave);
  if ((flags & qd::bitmap::kRowPlanarSource) == 0 || interleave == nullptr) return;
  interleave_ = interleave;
  packed_.width = format.width;
  packed_.height = format.height;
  packed_.fourcc = PackedFourCC();
  packed_.bytesPerPixel = 2;
  // Two bytes a pixel, rounded up to a multiple of 16: a width of 718 needs 1436 bytes and gets a
  // stride of 1440, while 720 gets exactly 1440.
  packed_.rowBytes[0] = static_cast<std::int32_t>((format.width * 2 + 15) & ~15u);
  packed_.displayAspect = format.displayAspect;
}

std::uint32_t RawVideoStream::PackedFourCC() { return qd::bitmap::PackedIntermediate(Format().fourcc); }

VideoStream::BandFiller* RawVideoStream::CreateBandFiller(const void* spec) {
  if (spec == nullptr) return nullptr;
  const auto* destination = static_cast<const qd::bitmap::bitmap_t*>(spec);
  return new RawFiller(destination->fourcc, PackedFourCC());
}

void RawVideoStream::Process(Buffer* buffer, std::int32_t) {
  const qd::bitmap::bitmap_t& format = buffer->videoFormat;
  if (buffer->Data() == nullptr || format.width == 0 || format.height == 0) return;
  SetFormat(format, false);
  // The format's own strides place the planes in the buffer; a buffer too
  // small for them holds no whole picture.
  current_.Reset();
  current_.width = format.width;
  current_.height = format.height;
  std::copy(std::begin(format.rowBytes), std::end(format.rowBytes), current_.rowBytes);
  current_.bytesPerPixel = format.bytesPerPixel;
  current_.fourcc = format.fourcc;
  current_.displayAspect = format.displayAspect;
  if (current_.rowBytes[0] == 0) {
    current_.SetStride(1);
  } else if (current_.PlaneCount() == 3 && current_.rowBytes[1] == 0) {
    // Devices give the luma stride only; chroma rows follow from it.
    const std::int32_t luma = current_.rowBytes[0];
    const qd::bitmap::PlaneLayout layout = qd::bitmap::LayoutOf(current_.fourcc);
    // With a luma stride of 720, chroma rows take 720 bytes in 4:4:4, 180 in 4:1:1 and 360 in the
    // other three-plane layouts.
    const std::int32_t chroma = layout == qd::bitmap::PlaneLayout::kPlanar444   ? luma
                                : layout == qd::bitmap::PlaneLayout::kPlanar411 ? luma / 4
                                                                                : luma / 2;
    current_.rowBytes[1] = current_.rowBytes[2] = chroma;
  }
  std::size_t need = 0;
  // Strides count by size, whatever their sign. Luma rows of 720 bytes by 576 and two chroma
  // planes of 360 by 288 need 414720 + 207360 = 622080 bytes.
  for (int p = 0; p < current_.PlaneCount(); ++p)
    need += static_cast<std::size_t>(std::abs(current_.rowBytes[p])) * current_.PlaneRows(p);
  if (need > buffer->Size()) return;
  current_.Attach(buffer->Data(), false);
  // The bands read current_, so it must be attached to the pixels before this point.
  BeginFrame(buffer->time, buffer->duration);
  FillAllBands();
  EndFrame();
}

const qd::bitmap::bitmap_t& RawVideoStream::SourcePicture() { return current_; }

void RawVideoStream::FillSourceBand(std::uint32_t first, std::uint32_t rows) {
  const qd::bitmap::bitmap_t& source = SourcePicture();
  if (source.planes[0] == nullptr || first >= source.height) return;
  // FillAllBands asks for full bands and relies on this cut: with 1080 rows in bands of 16, the
  // last band starts at 1072 and keeps 8 rows.
  rows = std::min(rows, source.height - first);
  if (interleave_ == nullptr) {
    FillBand(&source, first, rows);
    return;
  }
  const std::size_t stride = static_cast<std::size_t>(packed_.rowBytes[0]);
  const std::size_t need = stride * rows * 2;
  if (need > intermediateSize_) {
    // Grows, never shrinks.
    auto* fresh = static_cast<std::uint8_t*>(qd::AlignedAlloc(need));
    // A failed allocation skips this band and leaves the old buffer and its size as they were.
    // Nothing is copied over on success, since each band is written afresh below.
    if (fresh == nullptr) return;
    qd::AlignedFree(intermediate_);
    intermediate_ = fresh;
    intermediateSize_ = need;
  }
  const bool halfChroma = ChromaPerTwoRows(source.fourcc);
  for (std::uint32_t i = 0; i < rows; ++i) {
    const std::uint32_t y = first + i;
    // In 4:2:0, picture rows 6 and 7 both take chroma row 3.
    const std::uint32_t chromaRow = halfChroma ? y / 2 : y;
    const qd::bitmap::PlanarRow row{
        source.planes[0] + static_cast<std::ptrdiff_t>(y) * source.rowBytes[0],
        source.planes[1] + static_cast<std::ptrdiff_t>(chromaRow) * source.rowBytes[1],
        source.planes[2] + static_cast<std::ptrdiff_t>(chromaRow) * source.rowBytes[2]};
    interleave_(intermediate_ + i * stride, &row, source.width);
  }
  // Row `first` of the packed record lies at the start of the buffer.
  packed_.planes[0] =
      intermediate_ - static_cast<std::ptrdiff_t>(first) * static_cast<std::ptrdiff_t>(stride);
  // The fillers index rows by their number in the whole picture. With first 16 and a stride of
  // 1440, plane 0 is set back 23040 bytes, so row 16 falls on the buffer's first byte. Only this
  // band's rows may be read through the record.
  FillBand(&packed_, first, rows);
}

void RawVideoStream::FillAllBands() {
  const std::uint32_t height = SourcePicture().height;
  const std::uint32_t band = BandRows();
  // BandRows must be above zero, or y would not advance.
  for (std::uint32_t y = 0; y < height; y += band) FillSourceBand(y, band);
}

}  // namespace qd::ctrl

#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/ctrl/VideoStream.h"
#include "picture/Bitmap.h"
#include "picture/RowConverter.h"

namespace qd::ctrl {

// A video stream whose frames arrive as pictures. Planar pictures are turned
// into packed "YUY2" or "U709" rows band by band in an intermediate buffer,
// so the destinations' fillers only ever read packed rows.
class RawVideoStream : public VideoStream {
 public:
  explicit RawVideoStream(bool dropWhenLate = true);
  ~RawVideoStream() override;

  // The buffer holds one picture in the video format it carries.
  void Process(Buffer* buffer, std::int32_t waiting) override;
  // Picks the planar-to-packed routine for the new format.
  void FormatChanged() override;
  // `spec` is the destination's picture record; its code picks the routine.
  BandFiller* CreateBandFiller(const void* spec) override;

  // The picture the bands are read from: the current frame.
  virtual const qd::bitmap::bitmap_t& SourcePicture();
  // Converts rows first..first+rows-1 of the source picture (clipped to its
  // height) for the destinations and the analyzer.
  void FillSourceBand(std::uint32_t first, std::uint32_t rows);
  // Every row of the current frame, band after band.
  void FillAllBands();

  // The packed code the fillers read: the intermediate one for planar
  // formats, else the format's own.
  std::uint32_t PackedFourCC();
  bool HasPlanarRoutine() const { return interleave_ != nullptr; }

 protected:
  // The current frame: the stream's geometry, plane 0 on the pixels.
  qd::bitmap::bitmap_t current_;

 private:
  std::uint8_t* intermediate_ = nullptr;
  std::size_t intermediateSize_ = 0;
  qd::bitmap::RowInterleaver interleave_ = nullptr;
  qd::bitmap::bitmap_t packed_;
};

}  // namespace qd::ctrl

#pragma once

#include <cstdint>

#include "capture/ctrl/VideoStream.h"
#include "picture/RowConverter.h"

namespace qd::ctrl {

// Fills one destination's picture from the packed rows of a raw stream's
// frame: converted through a row routine, or copied when the formats agree.
class RawFiller : public VideoStream::BandFiller {
 public:
  RawFiller(std::uint32_t destinationFourCC, std::uint32_t sourceFourCC);

  void Begin(qd::bitmap::bitmap_t& target) override;
  // `source` is the packed picture record the rows are read from.
  void FillRows(const void* source, std::uint32_t firstRow, std::uint32_t rows) override;
  void End() override;

  bool Converts() const { return convert_ != nullptr; }

 private:
  qd::bitmap::RowConverter convert_ = nullptr;
  qd::bitmap::bitmap_t* target_ = nullptr;
};

}  // namespace qd::ctrl

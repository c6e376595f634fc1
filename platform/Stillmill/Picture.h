#pragma once

#include <cstdint>

#include "Stillmill/ColourRows.h"

namespace stillmill {

enum class Kind { kBgra, kBgrx, kVuya, kYuy2, kUyvy, kI420 };

// One picture handed to IR_ScaleConvert: its kind, matrix, size and planes
// (plane 0 alone for packed kinds). A bottom-up picture starts at its last
// row with a negative row step.
struct Picture {
  Kind kind = Kind::kBgra;
  Matrix matrix = Matrix::kRec601;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  std::int32_t rowBytes[3] = {0, 0, 0};

  bool IsRgb() const { return kind == Kind::kBgra || kind == Kind::kBgrx; }
  // The rows of one field: the even rows, or the odd ones when `lower`.
  Picture Field(bool lower) const;
};

// Fills `picture` from IR_ScaleConvert's arguments; 0 or IR_Err*.
std::int32_t Describe(void* memory, std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                      std::uint32_t format, Picture* picture);

// DV and DVCPRO frames, which IR_ScaleConvert decodes first.
bool IsDVFormat(std::uint32_t format);
// The bytes of one frame of a DV or DVCPRO format; 0 for other formats.
std::int32_t DVFrameBytes(std::uint32_t format);

// Our own conversion of `from` into `to`, a picture of the same size.
void ConvertSameSize(const Picture& from, const Picture& to);

}  // namespace stillmill

#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/video/VideoAnalyzer.h"
#include "picture/PixelFormat.h"
#include "testing/TempFiles.h"

namespace videotest {

using qd::bitmap::bitmap_t;

// Where the test may write files.
using kelvra::testkit::TempPath;

inline std::string SourcePath(const std::string& relative) {
  const char* dir = std::getenv("KELVRA_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

// A picture of our own, its stride a multiple of 16.
inline bitmap_t MakeFrame(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
  bitmap_t frame;
  frame.width = width;
  frame.height = height;
  frame.fourcc = fourcc;
  frame.bytesPerPixel = static_cast<std::uint16_t>(qd::bitmap::RowBytesPerPixel(fourcc));
  frame.SetStride(16);
  frame.Allocate();
  return frame;
}

inline void FillRandom(bitmap_t& frame, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::size_t bytes = static_cast<std::size_t>(frame.rowBytes[0]) * frame.height;
  for (std::size_t i = 0; i < bytes; ++i) frame.planes[0][i] = static_cast<std::uint8_t>(random());
}

// Fills every pair of a 4:2:2 picture with the same Y0, U, Y1, V.
inline void FillYuy2(bitmap_t& frame, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  for (std::uint32_t r = 0; r < frame.height; ++r) {
    std::uint8_t* p = frame.planes[0] + static_cast<std::size_t>(r) * frame.rowBytes[0];
    for (std::uint32_t k = 0; k < frame.width / 2; ++k)
      p[4 * k] = y, p[4 * k + 1] = u, p[4 * k + 2] = y, p[4 * k + 3] = v;
  }
}

// One frame through the whole protocol; the caller owns the reference.
inline qd::ctrl::VideoAnalysis* Analyze(qd::ctrl::VideoAnalyzer& analyzer, const bitmap_t& frame,
                                        std::uint64_t time = 0, std::uint32_t band = 16) {
  analyzer.BeginFrame(&frame);
  for (std::uint32_t row = 0; row < frame.height; row += band) analyzer.AnalyzeRows(&frame, row, band);
  return analyzer.EndFrame(&frame, time);
}

// Every analysis the record carries.
inline constexpr std::uint32_t kAllAnalyses = 0x7FFFF;

}  // namespace videotest

#pragma once

// The pixels of a frame a plug-in made as a CPix, as tests read them back.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImporterSDK.h"
#include "hostsuites/HostSuiteTables.h"

namespace ImporterFrame::testing {

// Appends `rows` rows of `rowLength` bytes of `made` to `out` (0: the whole
// buffer as one row), then disposes of `made`.
inline void TakeCPixPixels(const CvCPixSuite* pix, const CvCPix2Suite* pix2, CvCPixHandle made,
                           std::size_t rowLength, std::int32_t rows, std::vector<std::uint8_t>* out) {
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  std::uint32_t size = 0;
  EXPECT_EQ(pix->GetPixels(made, 0, &pixels), 0);
  EXPECT_EQ(pix->GetRowBytes(made, &rowBytes), 0);
  EXPECT_EQ(pix2->GetSize(made, &size), 0);
  if (rowLength == 0) rowLength = size, rows = 1, rowBytes = 0;
  for (std::int32_t y = 0; y < rows; ++y)
    out->insert(out->end(), pixels + static_cast<std::ptrdiff_t>(y) * rowBytes,
                pixels + static_cast<std::ptrdiff_t>(y) * rowBytes + rowLength);
  EXPECT_EQ(pix->Dispose(made), 0);
}

}  // namespace ImporterFrame::testing

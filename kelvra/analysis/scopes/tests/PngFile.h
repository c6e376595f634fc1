#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scopetest {

// An 8-bit grey picture, rows top to bottom.
struct GreyPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

bool WritePng(const std::string& path, const GreyPicture& picture);
bool ReadPng(const std::string& path, GreyPicture& picture);

}  // namespace scopetest

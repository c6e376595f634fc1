/*
 * Writes and reads 8-bit grey PNG files through libpng, returning false on failure. libpng reports
 * errors by jumping back to the setjmp point, where the structs are destroyed by hand; the file
 * closes itself on every return.
 */
#include "PngFile.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace scopetest {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

bool WritePng(const std::string& path, const GreyPicture& picture) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    // Also reached when the write struct itself could not be made; libpng accepts the null
    // pointer.
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Nothing with a destructor may be created between here and the last libpng call, since the jump
  // back would skip it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Affects only file size and time, as PNG compression is lossless.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Rows are packed without padding, so pixels must hold width x height bytes.
  for (std::uint32_t y = 0; y < picture.height; ++y)
    png_write_row(png,
                  const_cast<png_bytep>(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadPng(const std::string& path, GreyPicture& picture) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  // Other kinds are refused, not converted: the rows below have one byte per pixel, and an RGB row
  // would overrun them.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  picture.width = png_get_image_width(png, info);
  picture.height = png_get_image_height(png, info);
  // Sized before the rows are read into it. If a later row fails, the caller's picture has already
  // been replaced.
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    png_read_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.width, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace scopetest

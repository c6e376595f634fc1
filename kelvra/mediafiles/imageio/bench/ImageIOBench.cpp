// Speed of our PNG reader against libpng reading the same files into the same
// 32-bit pixels, and of the JPEG save of a YUY2 grab against libjpeg-turbo
// compressing the same picture's RGB rows, in one run with the ratios printed.

#include <benchmark/benchmark.h>
#include <png.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "framework/os/MemoryFile.h"
#include "framework/os/MyStream.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/Registrars.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "picture/Bitmap.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"

namespace {

namespace io = qd::imageio;
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

std::map<std::string, double> g_seconds;  // per operation, by benchmark name

// A camera-like picture: soft gradients, shapes with edges and a little
// sensor noise, as B, G, R, A rows.
std::vector<std::uint8_t> Picture(bool alpha) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth) * kHeight * 4);
  // The fixed seed gives the same noise, and so the same picture, in every run.
  std::mt19937 noise(7);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* q = p.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const double fx = x / double(kWidth), fy = y / double(kHeight);
      // Distances are fractions of each side, so the disc is an ellipse about 960 pixels wide and
      // 540 high.
      const bool disc = std::hypot(fx - 0.6, fy - 0.5) < 0.25;
      // From -3 to 3, one value for all three colours of a pixel, so the noise moves them
      // together.
      const int n = static_cast<int>(noise() % 7) - 3;
      auto clamp = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      q[0] = clamp((disc ? 200 : 60 + 120 * fx) + n);
      q[1] = clamp((disc ? 40 : 90 + 100 * fy) + n);
      q[2] = clamp((disc ? 30 : 140 + 80 * std::sin(fx * 9)) + n);
      // Alpha falls from 255 in the first row to 127 in the last: 255 * (1 - 1079 / 1080 * 0.5) is
      // 127.6, and the cast cuts the fraction.
      q[3] = alpha ? clamp(255 * (1 - fy * 0.5)) : 255;
    }
  }
  return p;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The PNG file of a picture, written by libpng with its defaults.
std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& bgra, bool alpha) {
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &file, WriteToVector, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Row transforms are set after png_write_info, which has fixed the colour type, and before the
  // first row.
  png_set_bgr(png);
  // The input has four bytes a pixel in both cases; for an RGB file this makes libpng drop the
  // fourth.
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(bgra.data() + static_cast<std::size_t>(y) * kWidth * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// A read cursor over bytes it does not own, so the vector must outlive it. Every timed pass starts
// a new one at 0.
struct Reader {
  const std::vector<std::uint8_t>* file;
  std::size_t at;
};

void ReadFromVector(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  std::memcpy(data, r->file->data() + r->at, length);
  r->at += length;
}

// Puts the bytes in a memory file and rewinds it, so that the stream starts at the first byte. An
// empty vector gives an empty stream, which the JPEG save uses as its target. The caller releases
// the stream.
com::IStream* StreamOf(const std::vector<std::uint8_t>& bytes) {
  auto* file = new qd::os::MemoryFile(nullptr, 0, 0, u"Mem:");
  if (!bytes.empty()) file->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr);
  file->Seek(0, 0);
  return qd::os::CreateFileStream(file);
}

// Registers the classes first, then asks for the manager by its class ID. The caller releases it.
io::IImageIOManager* Manager() {
  qd::property::RegisterFrameworkClasses();
  io::RegisterImageIOClasses();
  io::IImageIOManager* manager = nullptr;
  QDCoCreateInstance(io::kCLSID_ImageIOManager, io::kIID_IImageIOManager, reinterpret_cast<void**>(&manager));
  return manager;
}

// Both files are made on the first call, whichever is asked for, and kept. The benchmarks fetch
// theirs before the timed loop, so the encoding is not measured.
const std::vector<std::uint8_t>& PngFile(bool alpha) {
  static const std::vector<std::uint8_t> rgb = EncodePng(Picture(false), false);
  static const std::vector<std::uint8_t> rgba = EncodePng(Picture(true), true);
  return alpha ? rgba : rgb;
}

// Times LoadImage with the manager and the stream made beforehand. The bitmap is declared inside
// the loop, so every pass loads into a new one.
void BM_OurPngRead(benchmark::State& state, bool alpha) {
  const std::vector<std::uint8_t>& file = PngFile(alpha);
  io::IImageIOManager* manager = Manager();
  com::IStream* stream = StreamOf(file);
  for (auto _ : state) {
    // The previous load moved the stream's position.
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    qd::bitmap::bitmap_t picture;
    if (manager->LoadImage(stream, &picture, nullptr, nullptr) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(picture.planes[0]);
  }
  stream->Release();
  manager->Release();
}

void BM_LibpngRead(benchmark::State& state, bool alpha) {
  const std::vector<std::uint8_t>& file = PngFile(alpha);
  std::vector<png_bytep> rows(kHeight);
  for (auto _ : state) {
    // A new picture for every load, as our reader makes one.
    auto* pixels =
        static_cast<std::uint8_t*>(qd::AlignedAlloc(static_cast<std::size_t>(kWidth) * kHeight * 4));
    for (std::uint32_t y = 0; y < kHeight; ++y) rows[y] = pixels + static_cast<std::size_t>(y) * kWidth * 4;
    Reader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, ReadFromVector);
    png_read_info(png, info);
    png_set_bgr(png);
    // RGB files get an opaque fourth byte, so the output has four bytes a pixel with or without
    // alpha.
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels);
    qd::AlignedFree(pixels);
  }
}

// The grab: the picture as YUY2 rows.
const qd::bitmap::bitmap_t& Grab() {
  // Built once, so both JPEG benchmarks start from the same pixels. Rows step by rowBytes[0], as a
  // stride may be longer than the 3840 bytes of pixels.
  static const qd::bitmap::bitmap_t grab = [] {
    const std::vector<std::uint8_t> bgra = Picture(false);
    qd::bitmap::bitmap_t b;
    b.width = kWidth, b.height = kHeight, b.fourcc = qd::bitmap::fmt::YUY2, b.bytesPerPixel = 2;
    b.SetStride(16);
    b.Allocate(0);
    const auto convert = qd::bitmap::GetRowConverter(qd::bitmap::fmt::YUY2, 22);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      convert(b.planes[0] + static_cast<std::size_t>(y) * b.rowBytes[0],
              bgra.data() + static_cast<std::size_t>(y) * kWidth * 4, kWidth);
    return b;
  }();
  return grab;
}

// Every pass saves into a new empty stream, so making and filling it counts in the time. No
// properties are passed, which leaves the settings to the codec; the bytes counter lets the file
// size be held against libjpeg's before the times are compared.
void BM_OurJpegSaveOfYuy2(benchmark::State& state) {
  const qd::bitmap::bitmap_t& grab = Grab();
  io::IImageIOManager* manager = Manager();
  std::size_t bytes = 0;
  for (auto _ : state) {
    com::IStream* stream = StreamOf({});
    if (manager->SaveImage(stream, &grab, nullptr, io::kCLSID_ImageIO_JPEG) != 0)
      state.SkipWithError("save failed");
    com::STATSTG stat;
    stream->Stat(&stat, com::STATFLAG_NONAME);
    bytes = stat.cbSize;
    stream->Release();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  manager->Release();
}

// The rows are converted from YUY2 before the loop, so that conversion is not in this time, while
// our save starts from YUY2.
void BM_LibjpegSaveOfRgb(benchmark::State& state) {
  const qd::bitmap::bitmap_t& grab = Grab();
  // The same picture's RGB rows, made before the clock runs.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const auto convert = qd::bitmap::GetRowConverter(qd::bitmap::fmt::BGR8, qd::bitmap::fmt::YUY2);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    convert(rgb.data() + static_cast<std::size_t>(y) * kWidth * 3,
            grab.planes[0] + static_cast<std::size_t>(y) * grab.rowBytes[0], kWidth);
  std::size_t bytes = 0;
  for (auto _ : state) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // With a null pointer jpeg_mem_dest allocates the output itself, and the caller frees it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space set before it, and sets a default quality, so jpeg_set_quality has to
    // follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      JSAMPROW row = rgb.data() + static_cast<std::size_t>(y) * kWidth * 3;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bytes = size;
    std::free(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Prints like the console reporter and also keeps each usable run's time in g_seconds, which
// PrintRatio reads once the runs are over.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // The adjusted time is per iteration in the run's own unit: 12.5 ms / 1000 gives 0.0125 s. A
      // name reported again replaces the earlier value.
      g_seconds[run.benchmark_name()] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Compares two recorded times: 0.012 s against 0.010 s prints 1.20x, and above 1 ours is slower.
// Prints nothing when either name has no time, for example when a filter left that benchmark out.
void PrintRatio(const char* what, const std::string& ours, const std::string& theirs, const char* peer) {
  const auto a = g_seconds.find(ours), b = g_seconds.find(theirs);
  if (a == g_seconds.end() || b == g_seconds.end()) return;
  std::printf("%-34s ours %.2f ms, %s %.2f ms: ours takes %.2fx %s's time\n", what, a->second * 1e3, peer,
              b->second * 1e3, a->second / b->second, peer);
}

}  // namespace

// The names registered here are the keys PrintRatio looks up, so a renamed benchmark must be
// renamed in both places or its ratio line disappears. The bool is passed on as alpha. The ratios
// come after the runs, which fill g_seconds.
int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("PngRead/Ours/RGB", BM_OurPngRead, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PngRead/Libpng/RGB", BM_LibpngRead, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PngRead/Ours/RGBA", BM_OurPngRead, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PngRead/Libpng/RGBA", BM_LibpngRead, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("JpegSave/Ours/YUY2", BM_OurJpegSaveOfYuy2)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("JpegSave/Libjpeg/RGB", BM_LibjpegSaveOfRgb)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio("PNG read, 1920 x 1080 RGB", "PngRead/Ours/RGB", "PngRead/Libpng/RGB", "libpng");
  PrintRatio("PNG read, 1920 x 1080 RGBA", "PngRead/Ours/RGBA", "PngRead/Libpng/RGBA", "libpng");
  PrintRatio("JPEG save, 1920 x 1080 YUY2 grab", "JpegSave/Ours/YUY2", "JpegSave/Libjpeg/RGB",
             "libjpeg-turbo");
  benchmark::Shutdown();
  return 0;
}

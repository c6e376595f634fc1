#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "analysis/testkit/VideoTestSupport.h"

namespace {

using namespace videotest;
using qd::ctrl::VideoAnalysis;
using qd::ctrl::VideoAnalysisData;
using qd::ctrl::VideoAnalyzer;
namespace fmt = qd::bitmap::fmt;

struct OracleCase {
  const char* name;  // as the numpy script knows the format
  std::uint32_t fourcc;
  std::uint32_t width;
  std::uint32_t height;
};

void WriteRecord(const std::string& path, const VideoAnalysisData& a) {
  std::ofstream out(path, std::ios::binary);
  auto put = [&](const std::uint8_t* p, std::size_t n) { out.write(reinterpret_cast<const char*>(p), n); };
  put(a.lumaHistogram, 257);
  put(a.vectorscope, 65536);
  for (const std::uint8_t* w : {a.yWaveform, a.uWaveform, a.vWaveform, a.rWaveform, a.gWaveform, a.bWaveform})
    put(w, 65536);
  put(a.rHistogram, 257);
  put(a.gHistogram, 257);
  put(a.bHistogram, 257);
}

// Histograms, waveform columns and vectorscope points of random pictures in
// every layout the analysis reads, against numpy working from the same bytes.
// Widths cover the 16-pixel conversion blocks, odd pair counts and a frame
// wider than the analysed 2,048 pixels.
TEST(VideoOracleTest, HistogramsWaveformsAndVectorscopeMatchNumpy) {
  const OracleCase cases[] = {
      {"YUY2", fmt::YUY2, 38, 7}, {"YUY2", fmt::YUY2, 64, 5},   {"YUY2", fmt::YUY2, 2100, 3},
      {"uyvy", fmt::UYVY, 40, 6}, {"U709", fmt::U709, 48, 4},   {"BGR8", fmt::BGR8, 30, 5},
      {"20", fmt::R8G8B8, 34, 4}, {"22", fmt::X8R8G8B8, 32, 5}, {"50", fmt::L8, 36, 5},
  };
  const std::string script = SourcePath("kelvra/analysis/video/tests/video_oracle.py");
  int index = 0;
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width));
    bitmap_t frame = MakeFrame(c.fourcc, c.width, c.height);
    FillRandom(frame, 1000 + index);
    const std::string pixels = TempPath("oracle_pixels_" + std::to_string(index));
    const std::string record = TempPath("oracle_record_" + std::to_string(index));
    {
      std::ofstream out(pixels, std::ios::binary);
      out.write(reinterpret_cast<const char*>(frame.planes[0]),
                static_cast<std::streamsize>(frame.rowBytes[0]) * frame.height);
    }
    VideoAnalyzer analyzer;
    analyzer.AddAnalysisRequest(kAllAnalyses);
    VideoAnalysis* analysis = Analyze(analyzer, frame, 0, 3);
    ASSERT_NE(analysis, nullptr);
    WriteRecord(record, *analysis->Data());
    analysis->Release();
    // The Debian interpreter, where python3-numpy puts numpy.
    const std::string command = "/usr/bin/python3 " + script + " " + c.name + " " + std::to_string(c.width) +
                                " " + std::to_string(c.height) + " " + std::to_string(frame.rowBytes[0]) +
                                " " + pixels + " " + record;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    ++index;
  }
}

}  // namespace

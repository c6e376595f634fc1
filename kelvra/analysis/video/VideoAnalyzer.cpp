#include "analysis/video/VideoAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/pixel/RowConverter.h"
#include "framework/os/ProcessorFeatures.h"

namespace qd::ctrl {

using qd::bitmap::fmt::YUY2;

// Accumulators and this frame's state, kept together and allocated once.
struct VideoAnalyzer::Work {
  alignas(16) std::uint32_t lumaHistogram[256];
  alignas(16) std::uint32_t vectorscope[256 * 256];
  alignas(16) std::uint16_t waves[6][256 * 256];  // Y, U, V, R, G, B
  alignas(16) std::uint32_t rgbHistograms[3][256];
  alignas(16) std::uint32_t whiteHistogram[256];
  alignas(16) std::uint8_t rgbRow[8256];
  alignas(16) std::uint8_t yuvRow[8256];
  // The white centre of the last four 4:2:2 rows, for the focus measure that
  // looks one row ahead, and the per-pair sums it makes of them.
  alignas(16) std::uint8_t recent[4][4096];
  alignas(16) std::int32_t focusSums[2][1024];

  VideoAnalysis* analysis = nullptr;
  std::uint32_t mask = 0;
  VideoAnalyzerParams params{};
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;  // analysed pixels of a row
  std::uint32_t height = 0;
  GroupARoutine groupA = nullptr;
  GroupBRoutine groupB = nullptr;
  bool groupAActive = false;
  bool groupBActive = false;
  // Histograms summed from their waveform's columns instead of counted again
  // (luma from Y, then R, G, B), when the waveform runs anyway.
  bool derived[4] = {};
  std::uint32_t wcTop = 0, wcLeft = 0, wcBottom = 0, wcWidth = 0;
  std::uint32_t swept[4] = {};  // line 1, line 2, RGB line 1, RGB line 2
  std::uint64_t focusCount = 0;
  std::uint64_t sumU = 0, sumV = 0;
  bool Has(std::uint32_t bits) const { return (mask & bits) != 0; }
};

namespace {

std::int64_t RoundFraction(double f, std::uint32_t size) { return static_cast<std::int64_t>(std::nearbyint(f * size)); }

std::uint32_t Clip(std::int64_t v, std::uint32_t size) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, size));
}

}  // namespace

VideoAnalyzer::VideoAnalyzer() : params_(kVideoAnalyzerDefaults), work_(std::make_unique<Work>()) {
  dark_.defect.kind = AlertVideoTooLow;
  dark_.defect.end = -1;
  bright_.defect.kind = AlertVideoTooHigh;
  bright_.defect.end = -1;
}

VideoAnalyzer::~VideoAnalyzer() {
  if (work_->analysis) work_->analysis->Release();
}

void VideoAnalyzer::AddAnalysisRequest(std::uint32_t mask) {
  if (mask == 0) return;
  bool any = false;
  for (int i = 0; i < 32; ++i) {
    if (mask & (1u << i)) counters_[i].fetch_add(1);
    any = any || counters_[i].load() != 0;
  }
  anyRequest_.store(any);
}

void VideoAnalyzer::RemoveAnalysisRequest(std::uint32_t mask) {
  if (mask == 0) return;
  bool any = false;
  for (int i = 0; i < 32; ++i) {
    // A remove pairs an earlier add; one without it leaves the counter at 0.
    if (mask & (1u << i)) {
      std::uint32_t c = counters_[i].load();
      while (c != 0 && !counters_[i].compare_exchange_weak(c, c - 1)) {
      }
    }
    any = any || counters_[i].load() != 0;
  }
  anyRequest_.store(any);
}

std::uint32_t VideoAnalyzer::RequestedMask() const {
  std::uint32_t mask = 0;
  for (int i = 0; i < 32; ++i)
    if (counters_[i].load(std::memory_order_relaxed) != 0) mask |= 1u << i;
  return mask;
}

void VideoAnalyzer::SetParameters(const VideoAnalyzerParams& params) {
  std::lock_guard guard(paramsLock_);
  params_ = params;
}

VideoAnalyzerParams VideoAnalyzer::Parameters() const {
  std::lock_guard guard(paramsLock_);
  return params_;
}

void VideoAnalyzer::BeginFrame(const bitmap_t* frame) {
  if (frame == nullptr) return;
  Work& w = *work_;
  split_.BeginFrame(frame->width, frame->height, frame->bytesPerPixel);
  w.fourcc = frame->fourcc;
  w.width = std::min(frame->width, kMaxAnalysisWidth);
  if (qd::bitmap::RowBytesPerPixel(frame->fourcc) != 2 && frame->rowBytes[0] >= 0) {
    // Formats read as 4:2:2 without being it: no row is read past its stride.
    switch (frame->fourcc) {
      case qd::bitmap::fmt::BGR8:
      case qd::bitmap::fmt::R8G8B8:
      case qd::bitmap::fmt::A8R8G8B8:
      case qd::bitmap::fmt::X8R8G8B8:
      case qd::bitmap::fmt::L8:
        break;
      default:
        w.width = std::min<std::uint32_t>(w.width, static_cast<std::uint32_t>(frame->rowBytes[0]) / 2);
    }
  }
  w.height = frame->height;
  w.params = Parameters();
  w.mask = RequestedMask();
  if (w.analysis) w.analysis->Release();
  w.analysis = new VideoAnalysis();

  if (w.Has(AnalyzeWhiteCenterRange)) std::memset(w.whiteHistogram, 0, sizeof w.whiteHistogram);
  if (w.Has(AnalyzeLumaHistogram | AnalyzeLumaChecks)) std::memset(w.lumaHistogram, 0, sizeof w.lumaHistogram);
  if (w.Has(AnalyzeVectorscope)) std::memset(w.vectorscope, 0, sizeof w.vectorscope);
  for (int i = 0; i < 6; ++i)
    if (w.Has(1u << i)) std::memset(w.waves[i], 0, sizeof w.waves[i]);
  for (int i = 0; i < 3; ++i)
    if (w.Has(AnalyzeRHistogram << i)) std::memset(w.rgbHistograms[i], 0, sizeof w.rgbHistograms[i]);

  // A waveform cell counts at most rows x (pixels a column gathers) samples;
  // while that stays below 65,536 the cell never wraps, and a level's
  // histogram count is the sum of its waveform row.
  const bool noWrap = static_cast<std::uint64_t>(w.height) * (w.width / 255 + 2) < 65536;
  w.derived[0] = noWrap && w.Has(AnalyzeYWaveform) && w.Has(AnalyzeLumaHistogram | AnalyzeLumaChecks);
  for (int i = 0; i < 3; ++i) w.derived[1 + i] = noWrap && w.Has(AnalyzeRWaveform << i) && w.Has(AnalyzeRHistogram << i);

  const std::uint32_t a = (w.Has(AnalyzeLumaHistogram | AnalyzeLumaChecks) && !w.derived[0] ? 1u : 0u) |
                          (w.Has(AnalyzeVectorscope) ? 2u : 0u) | (w.mask & 7u) << 2;
  w.groupA = GroupA(a);
  w.groupAActive = a != 0;
  std::uint32_t b = (w.mask >> 3 & 7u) | (w.mask >> 8 & 7u) << 3;
  for (int i = 0; i < 3; ++i)
    if (w.derived[1 + i]) b &= ~(8u << i);
  w.groupB = GroupB(b);
  w.groupBActive = b != 0;

  const VideoAnalyzerParams& p = w.params;
  if (w.Has(AnalyzeWhiteCenterRange | AnalyzeWhiteBalance | AnalyzeFocus)) {
    // Kept inside the analysed picture, whatever the rectangle says.
    w.wcTop = Clip(RoundFraction(p.whiteCenter.top, w.height), w.height);
    w.wcLeft = Clip(RoundFraction(p.whiteCenter.left, w.width), w.width) & ~1u;
    w.wcBottom = std::max(w.wcTop, Clip(RoundFraction(p.whiteCenter.bottom, w.height), w.height));
    const std::uint32_t right = Clip(RoundFraction(p.whiteCenter.right, w.width), w.width);
    w.wcWidth = right > w.wcLeft ? (right - w.wcLeft) & ~1u : 0;
  } else {
    w.wcTop = w.wcBottom = w.wcLeft = w.wcWidth = 0;
  }
  const float fractions[4] = {p.sweptLine1, p.sweptLine2, p.sweptRGBLine1, p.sweptRGBLine2};
  for (int i = 0; i < 4; ++i) {
    const std::int64_t row = std::max<std::int64_t>(0, RoundFraction(fractions[i], w.height));
    w.swept[i] = row >= static_cast<std::int64_t>(w.height) ? w.height - 1 : static_cast<std::uint32_t>(row);
  }
  w.focusCount = 0;
  w.sumU = w.sumV = 0;
}

void VideoAnalyzer::AnalyzeRows(const bitmap_t* frame, std::uint32_t firstRow, std::uint32_t rowCount) {
  if (frame == nullptr || !frame->HasPixels() || !work_->analysis) return;
  const std::uint32_t end = std::min(frame->height, firstRow + rowCount);
  for (std::uint32_t y = firstRow; y < end; ++y) {
    std::uint8_t* row = frame->planes[0] + static_cast<std::ptrdiff_t>(y) * frame->rowBytes[0];
    split_.CompositeRow(row, y);
    AnalyzeRow(row, y);
  }
}

void VideoAnalyzer::AnalyzeRow(std::uint8_t* row, std::uint32_t y) {
  using namespace qd::bitmap;
  Work& w = *work_;
  const std::uint32_t width = w.width;
  const bool rgb = w.groupBActive || (w.Has(AnalyzeSweptRGBLine1) && y == w.swept[2]) ||
                   (w.Has(AnalyzeSweptRGBLine2) && y == w.swept[3]);
  // The analysis reads the picture and never changes it: other layouts are
  // converted into a row of our own.
  const std::uint8_t* yuv = w.yuvRow;
  bool rgbMade = rgb;
  switch (w.fourcc) {
    case fmt::YUY2:
      yuv = row;
      if (rgb) rows::Yuy2ToX8R8G8B8(w.rgbRow, row, width);
      break;
    case fmt::U709:
      yuv = row;
      if (rgb) rows::U709ToX8R8G8B8(w.rgbRow, row, width);
      break;
    case fmt::UYVY:
      rows::SwapBytePairs(w.yuvRow, row, width);
      if (rgb) rows::Yuy2ToX8R8G8B8(w.rgbRow, w.yuvRow, width);
      break;
    case fmt::BGR8:
      // The RGB row uses the work row as scratch for the exchanged pixels.
      rows::SwapRedBlue24(w.yuvRow, row, width);
      if (rgb) rows::R8G8B8ToX8R8G8B8(w.rgbRow, w.yuvRow, width);
      rows::R8G8B8ToYuy2(w.yuvRow, w.yuvRow, width);
      break;
    case fmt::R8G8B8:
      if (rgb) rows::R8G8B8ToX8R8G8B8(w.rgbRow, row, width);
      rows::R8G8B8ToYuy2(w.yuvRow, row, width);
      break;
    case fmt::A8R8G8B8:
    case fmt::X8R8G8B8:
      if (rgb) std::memcpy(w.rgbRow, row, static_cast<std::size_t>(width) * 4);
      rows::X8R8G8B8ToYuy2(w.yuvRow, row, width);
      break;
    case fmt::L8:
      if (rgb) rows::L8ToX8R8G8B8(w.rgbRow, row, width);
      rows::L8ToYuy2(w.yuvRow, row, width);
      break;
    default:
      yuv = row;
      rgbMade = false;
      break;
  }

  VideoAnalysisData* out = w.analysis->Data();
  if (out != nullptr) {
    out->frameWidth = width;
    if (w.Has(AnalyzeSweptLine1) && y == w.swept[0]) std::memcpy(out->sweptLine1, yuv, width * 2);
    if (w.Has(AnalyzeSweptLine2) && y == w.swept[1]) std::memcpy(out->sweptLine2, yuv, width * 2);
    if (rgbMade && w.Has(AnalyzeSweptRGBLine1) && y == w.swept[2]) std::memcpy(out->sweptRGBLine1, w.rgbRow, width * 4);
    if (rgbMade && w.Has(AnalyzeSweptRGBLine2) && y == w.swept[3]) std::memcpy(out->sweptRGBLine2, w.rgbRow, width * 4);
  }

  const bool inCentre = y >= w.wcTop && y < w.wcBottom;
  if (inCentre && w.wcWidth != 0) {
    const std::uint8_t* p = yuv + w.wcLeft * 2;
    if (w.Has(AnalyzeWhiteCenterRange)) {
      for (std::uint32_t i = 0; i < w.wcWidth; ++i) ++w.whiteHistogram[p[2 * i]];
    }
    if (w.Has(AnalyzeWhiteBalance)) {
      std::uint64_t su = 0, sv = 0;
      for (std::uint32_t k = 0; k < w.wcWidth / 2; ++k) {
        su += static_cast<std::uint32_t>(std::abs(p[4 * k + 1] - 128));
        sv += static_cast<std::uint32_t>(std::abs(p[4 * k + 3] - 128));
      }
      w.sumU += su;
      w.sumV += sv;
    }
  }

  if (w.groupAActive)
    w.groupA(w.lumaHistogram, w.vectorscope, w.waves[0], w.waves[1], w.waves[2], yuv, width);
  if (w.groupBActive && rgbMade)
    w.groupB(w.waves[3], w.waves[4], w.waves[5], w.rgbHistograms[0], w.rgbHistograms[1], w.rgbHistograms[2],
             w.rgbRow, width);

  if (w.Has(AnalyzeFocus) && w.wcWidth >= 6 && y + 2 >= w.wcTop && y <= w.wcBottom) {
    std::memcpy(w.recent[y & 3], yuv + w.wcLeft * 2, w.wcWidth * 2);
    // The measure of a row needs the row below it, so each row completes the
    // measure of the one above.
    if (y >= 1) Focus(y - 1);
  }
}

void VideoAnalyzer::Focus(std::uint32_t r) {
  Work& w = *work_;
  if (r < w.wcTop || r >= w.wcBottom || r < 2 || r + 2 >= w.height) return;
  const std::uint32_t pairs = w.wcWidth / 2;
  const std::uint8_t* rows[4];
  for (int i = 0; i < 4; ++i) rows[i] = w.recent[(r - 2 + i) & 3];
  const int threshold = static_cast<int>(std::nearbyint(static_cast<double>(w.params.focusThreshold) * 256.0));
  const int limit = threshold * threshold;
  // Sums of the four rows per pair; the window of pairs k - 1 and k is two of them.
  std::int32_t* s0 = w.focusSums[0];
  std::int32_t* s1 = w.focusSums[1];
  for (std::uint32_t k = 0; k < pairs; ++k) {
    s0[k] = rows[0][4 * k] + rows[1][4 * k] + rows[2][4 * k] + rows[3][4 * k];
    s1[k] = rows[0][4 * k + 2] + rows[1][4 * k + 2] + rows[2][4 * k + 2] + rows[3][4 * k + 2];
  }
  const std::uint8_t* cur = rows[2];
  std::uint64_t edges = 0;
  for (std::uint32_t k = 1; k + 1 < pairs; ++k) {
    const int d0 = 8 * cur[4 * k] - (s0[k - 1] + s0[k]);
    const int d1 = 8 * cur[4 * k + 2] - (s1[k - 1] + s1[k]);
    edges += d0 * d0 + d1 * d1 > limit ? 2 : 0;
  }
  w.focusCount += edges;
}

VideoAnalysis* VideoAnalyzer::EndFrame(const bitmap_t* frame, std::uint64_t time) {
  Work& w = *work_;
  VideoAnalysis* analysis = w.analysis;
  if (analysis == nullptr) return nullptr;
  w.analysis = nullptr;
  VideoAnalysisData* out = analysis->Data();
  if (out == nullptr) {
    analysis->Release();
    return nullptr;
  }
  if (frame) split_.EndFrame(*frame);
  const bool vectorForm = qd::CpuFeatures::sse2 != 0;

  auto derive = [](std::uint32_t* histogram, const std::uint16_t* wave) {
    for (int level = 0; level < 256; ++level) {
      std::uint32_t sum = 0;
      for (int column = 0; column < 256; ++column) sum += wave[level * 256 + column];
      histogram[level] = sum;
    }
  };
  if (w.derived[0]) derive(w.lumaHistogram, w.waves[0]);
  for (int i = 0; i < 3; ++i)
    if (w.derived[1 + i]) derive(w.rgbHistograms[i], w.waves[3 + i]);

  if (w.groupAActive) {
    if (w.Has(AnalyzeLumaChecks)) LumaChecks(time);
    if (w.Has(AnalyzeLumaHistogram)) {
      ScaleHistogram(out->lumaHistogram, w.lumaHistogram, 256);
      out->lumaHistogram[256] = out->lumaHistogram[255];
    }
    if (w.Has(AnalyzeVectorscope)) ScaleHistogram(out->vectorscope, w.vectorscope, 256 * 256);
    std::uint8_t* images[3] = {out->yWaveform, out->uWaveform, out->vWaveform};
    for (int i = 0; i < 3; ++i)
      if (w.Has(1u << i)) ScaleWaveform(images[i], w.waves[i], vectorForm);
  }
  if (w.groupBActive) {
    std::uint8_t* images[3] = {out->rWaveform, out->gWaveform, out->bWaveform};
    for (int i = 0; i < 3; ++i)
      if (w.Has(AnalyzeRWaveform << i)) ScaleWaveform(images[i], w.waves[3 + i], vectorForm);
    std::uint8_t* histograms[3] = {out->rHistogram, out->gHistogram, out->bHistogram};
    for (int i = 0; i < 3; ++i) {
      if (!w.Has(AnalyzeRHistogram << i)) continue;
      ScaleHistogram(histograms[i], w.rgbHistograms[i], 256);
      histograms[i][256] = histograms[i][255];
    }
  }

  const double area = static_cast<double>(w.wcBottom - w.wcTop) * w.wcWidth;
  if (w.Has(AnalyzeWhiteCenterRange)) {
    int low = 255;
    for (int level = 0; level < 255; ++level)
      if (w.whiteHistogram[level] >= 256) {
        low = level;
        break;
      }
    int high = low;
    for (int level = 255; level > low; --level)
      if (w.whiteHistogram[level] >= 256) {
        high = level;
        break;
      }
    out->whiteCenterLow = static_cast<std::uint8_t>(low);
    out->whiteCenterHigh = static_cast<std::uint8_t>(high);
  }
  if (w.Has(AnalyzeWhiteBalance)) {
    double balance = -30.0 * std::log(static_cast<double>(w.sumU + w.sumV) / (area * 255.0));
    if (balance > 255.0) balance = 255.0;
    out->whiteBalance = static_cast<float>(balance);
  }
  if (w.Has(AnalyzeFocus)) out->focus = static_cast<float>(static_cast<double>(w.focusCount) / area);
  return analysis;
}

void VideoAnalyzer::LumaChecks(std::uint64_t time) {
  const Work& w = *work_;
  const VideoAnalyzerParams& p = w.params;
  const double pixels = static_cast<double>(w.width) * w.height;
  const std::int64_t t = static_cast<std::int64_t>(time);
  if (p.lowLumaPercent <= 1.0f) {
    std::uint64_t dark = 0;
    for (int level = 0; level < p.lowLumaThreshold; ++level) dark += w.lumaHistogram[level];
    Check(dark_, static_cast<double>(dark) > static_cast<double>(p.lowLumaPercent) * pixels, p.lowLumaSamples, t);
  }
  std::uint64_t bright = 0;
  for (int level = p.highLumaThreshold; level < 256; ++level) bright += w.lumaHistogram[level];
  Check(bright_, static_cast<double>(bright) > static_cast<double>(p.highLumaPercent) * pixels, p.highLumaSamples,
        t);
}

void VideoAnalyzer::Check(Slot& slot, bool offending, std::int32_t samples, std::int64_t time) {
  AnalyzerDefect& d = slot.defect;
  if (offending) {
    if (d.value == 0) d.start = time - timeBase_;
    ++slot.count;
    // A zero sample count would divide by zero; it means "at once".
    d.value = static_cast<double>(slot.count) / static_cast<double>(samples > 0 ? samples : 1);
    if (static_cast<std::int64_t>(slot.count) > samples && !slot.open) {
      d.end = -1;
      d.source = tag_.load(std::memory_order_relaxed);
      d.text[0] = 0;
      slot.open = true;
      OnDefectBegin(d);
    }
    return;
  }
  d.value = 0;
  slot.count = 0;
  if (!slot.open) return;
  d.end = time - timeBase_;
  d.source = tag_.load(std::memory_order_relaxed);
  d.text[0] = 0;
  slot.open = false;
  if (d.end <= d.start) d.end = d.start + 1;
  OnDefectEnd(d);
}

void VideoAnalyzer::ShiftDefectTimes(std::uint64_t offset) {
  const std::int64_t shift = static_cast<std::int64_t>(offset);
  for (Slot* slot : {&dark_, &bright_}) {
    if (!slot->open) continue;
    slot->defect.start = std::max<std::int64_t>(0, slot->defect.start - shift);
    OnDefectBegin(slot->defect);
  }
  timeBase_ = shift;
}

}  // namespace qd::ctrl

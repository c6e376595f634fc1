#include "analysis/video/VideoAnalyzer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "analysis/video/SharedLoop.h"
#include "framework/os/ProcessorFeatures.h"
#include "picture/RowConverter.h"

namespace qd::ctrl {

using qd::bitmap::fmt::YUY2;

namespace {

// Rows a lane takes at a time.
constexpr std::uint32_t kChunkRows = 32;

// Columns of the waveforms counted together over the rows a lane takes:
// one cache line of each level.
constexpr std::uint32_t kSpanColumns = 32;

// The counts of the scope analyses over some rows of a frame, with rows of
// its own to convert into. The frame's rows are shared out among lanes that
// count on different threads; their counts are summed at the end.
struct Lane {
  alignas(16) std::uint32_t lumaHistogram[256];
  alignas(16) std::uint32_t vectorscope[256 * 256];
  alignas(64) std::uint16_t waves[6][kWaveCells];  // Y, U, V, R, G, B
  alignas(16) std::uint32_t rgbHistograms[3][256];
  // The rows a lane takes, kept until they are counted; the last 4:2:2 row
  // serves rows read only for the focus measure.
  alignas(16) std::uint8_t rgbRows[kChunkRows][8256];
  alignas(16) std::uint8_t yuvRows[kChunkRows + 1][8256];
  // White centre: luma counts and the chroma sums of white balance. The luma
  // samples are counted in four interleaved tables, so that runs of one level
  // in flat parts of the picture do not wait on each other; they are summed
  // into the first one when the lane is done.
  alignas(16) std::uint32_t whiteHistogram[4][256];
  std::uint64_t sumU, sumV;
  // The white centre of the last four 4:2:2 rows, for the focus measure that
  // looks one row ahead, the per-pair sums it makes of them, and its count.
  alignas(16) std::uint8_t recent[4][4096];
  alignas(16) std::int16_t focusSums[2 * 1024];  // per pair: Y0 sum, Y1 sum
  std::uint64_t focusCount;
};

// A 4:2:2 view of one row in the layout the analysis measures and, when
// asked for, its B, G, R, pad form. The analysis never changes the picture:
// other layouts are converted into the rows given.
struct RowViews {
  const std::uint8_t* yuv;
  bool rgbMade;
};

RowViews ConvertRow(std::uint32_t fourcc, const std::uint8_t* row, std::uint32_t width, bool rgb,
                    std::uint8_t* yuvRow, std::uint8_t* rgbRow) {
  using namespace qd::bitmap;
  switch (fourcc) {
    case fmt::YUY2:
      if (rgb) rows::Yuy2ToX8R8G8B8(rgbRow, row, width);
      return {row, rgb};
    case fmt::U709:
      if (rgb) rows::U709ToX8R8G8B8(rgbRow, row, width);
      return {row, rgb};
    case fmt::UYVY:
      rows::SwapBytePairs(yuvRow, row, width);
      if (rgb) rows::Yuy2ToX8R8G8B8(rgbRow, yuvRow, width);
      return {yuvRow, rgb};
    case fmt::BGR8:
      // The exchanged pixels go through the 4:2:2 row as scratch.
      rows::SwapRedBlue24(yuvRow, row, width);
      if (rgb) rows::R8G8B8ToX8R8G8B8(rgbRow, yuvRow, width);
      rows::R8G8B8ToYuy2(yuvRow, yuvRow, width);
      return {yuvRow, rgb};
    case fmt::R8G8B8:
      if (rgb) rows::R8G8B8ToX8R8G8B8(rgbRow, row, width);
      rows::R8G8B8ToYuy2(yuvRow, row, width);
      return {yuvRow, rgb};
    case fmt::A8R8G8B8:
    case fmt::X8R8G8B8:
      if (rgb) std::memcpy(rgbRow, row, static_cast<std::size_t>(width) * 4);
      rows::X8R8G8B8ToYuy2(yuvRow, row, width);
      return {yuvRow, rgb};
    case fmt::L8:
      if (rgb) rows::L8ToX8R8G8B8(rgbRow, row, width);
      rows::L8ToYuy2(yuvRow, row, width);
      return {yuvRow, rgb};
    default:
      return {row, false};
  }
}

}  // namespace

// Accumulators and this frame's state, kept together and allocated once.
struct VideoAnalyzer::Work {
  std::vector<std::unique_ptr<Lane>> lanes;  // lane 0 counts on the stream's thread
  alignas(16) std::uint8_t rgbRow[8256];     // swept lines
  alignas(16) std::uint8_t yuvRow[8256];

  VideoAnalysis* analysis = nullptr;
  std::uint32_t mask = 0;
  VideoAnalyzerParams params{};
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;  // analysed pixels of a row
  std::uint32_t height = 0;
  GroupARoutine groupA = nullptr;
  GroupBRoutine groupB = nullptr;
  GroupASpanRoutine groupASpan = nullptr;
  GroupBSpanRoutine groupBSpan = nullptr;
  AccumulateForm form = AvailableAccumulateForms().back();
  bool groupAActive = false;
  bool groupBActive = false;
  // Histograms summed from their waveform's columns instead of counted again
  // (luma from Y, then R, G, B), when the waveform runs anyway.
  bool derived[4] = {};
  std::uint32_t wcTop = 0, wcLeft = 0, wcBottom = 0, wcWidth = 0;
  std::uint32_t swept[4] = {};  // line 1, line 2, RGB line 1, RGB line 2
  std::int64_t focusLimit = 0;  // squared edge threshold
  // Rows handed to AnalyzeRows this frame; the scope counts run over them at
  // the end of the frame.
  std::uint32_t firstRow = 0, endRow = 0;
  // Per lane, whether it counted rows of this frame.
  std::vector<bool> used;
  bool Has(std::uint32_t bits) const { return (mask & bits) != 0; }

  void ClearLane(Lane& lane) const {
    if (Has(AnalyzeLumaHistogram | AnalyzeLumaChecks))
      std::memset(lane.lumaHistogram, 0, sizeof lane.lumaHistogram);
    if (Has(AnalyzeVectorscope)) std::memset(lane.vectorscope, 0, sizeof lane.vectorscope);
    for (int i = 0; i < 6; ++i)
      if (Has(1u << i)) std::memset(lane.waves[i], 0, sizeof lane.waves[i]);
    for (int i = 0; i < 3; ++i)
      if (Has(AnalyzeRHistogram << i)) std::memset(lane.rgbHistograms[i], 0, sizeof lane.rgbHistograms[i]);
    if (Has(AnalyzeWhiteCenterRange)) std::memset(lane.whiteHistogram, 0, sizeof lane.whiteHistogram);
    lane.sumU = lane.sumV = 0;
    lane.focusCount = 0;
  }

  // Edges of row r of the white centre (Focus measure), from the lane's four
  // recent rows r - 2 .. r + 1.
  void Focus(Lane& lane, std::uint32_t r) const {
    if (r < wcTop || r >= wcBottom || r < 2 || r + 2 >= height) return;
    const std::uint32_t pairs = wcWidth / 2;
    const std::uint8_t* rows[4];
    for (int i = 0; i < 4; ++i) rows[i] = lane.recent[(r - 2 + i) & 3];
    // Sums of the four rows per pair, Y0 and Y1 side by side (at most 1,020);
    // the window of pairs k - 1 and k is two of them. Four pairs a step.
    std::int16_t* sums = lane.focusSums;
    const __m128i luma = _mm_set1_epi16(0x00FF);
    auto lumaOf = [&luma](const std::uint8_t* p) {
      return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), luma);
    };
    std::uint32_t k = 0;
    for (; k + 4 <= pairs; k += 4) {
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(lumaOf(rows[0] + 4 * k), lumaOf(rows[1] + 4 * k)),
                                        _mm_add_epi16(lumaOf(rows[2] + 4 * k), lumaOf(rows[3] + 4 * k)));
      _mm_store_si128(reinterpret_cast<__m128i*>(sums + 2 * k), sum);
    }
    for (; k < pairs; ++k)
      for (int j = 0; j < 2; ++j)
        sums[2 * k + j] = static_cast<std::int16_t>(rows[0][4 * k + 2 * j] + rows[1][4 * k + 2 * j] +
                                                    rows[2][4 * k + 2 * j] + rows[3][4 * k + 2 * j]);
    const std::uint8_t* cur = rows[2];
    // |d| stays below 2,048: d fits 16 bits and d0 x d0 + d1 x d1 32 bits; the
    // limit is brought into that range without changing any comparison.
    const std::int32_t limit = static_cast<std::int32_t>(std::clamp<std::int64_t>(focusLimit, -1, INT32_MAX));
    const __m128i limits = _mm_set1_epi32(limit);
    __m128i counted = _mm_setzero_si128();
    for (k = 1; k + 5 <= pairs; k += 4) {
      const __m128i window =
          _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 2 * (k - 1))),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 2 * k)));
      const __m128i d = _mm_sub_epi16(_mm_slli_epi16(lumaOf(cur + 4 * k), 3), window);
      counted = _mm_sub_epi32(counted, _mm_cmpgt_epi32(_mm_madd_epi16(d, d), limits));
    }
    alignas(16) std::uint32_t lanes4[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes4), counted);
    std::uint32_t edges = 2 * (lanes4[0] + lanes4[1] + lanes4[2] + lanes4[3]);
    for (; k + 1 < pairs; ++k) {
      const std::int32_t d0 = 8 * cur[4 * k] - (sums[2 * (k - 1)] + sums[2 * k]);
      const std::int32_t d1 = 8 * cur[4 * k + 2] - (sums[2 * (k - 1) + 1] + sums[2 * k + 1]);
      edges += d0 * d0 + d1 * d1 > limit ? 2 : 0;
    }
    lane.focusCount += edges;
  }

  // Counts rows begin .. end - 1 (at most kChunkRows). The focus measure of a
  // row needs the two rows above it and the one below, so those are read as
  // well. The scopes are counted once all rows are converted, a narrow band
  // of columns of every row at a time: the waveform cells of one band are few
  // enough to stay in the nearest cache, where a whole row's would not.
  void CountRows(Lane& lane, const bitmap_t& frame, std::uint32_t begin, std::uint32_t end) const {
    const bool centre = wcWidth != 0 && Has(AnalyzeWhiteCenterRange | AnalyzeWhiteBalance);
    const bool focus = Has(AnalyzeFocus) && wcWidth >= 6;
    const std::uint32_t from = focus ? (begin >= 2 ? begin - 2 : 0) : begin;
    const std::uint32_t to = focus ? std::min(end + 1, height) : end;
    const std::uint8_t* yuvOf[kChunkRows];
    bool rgbOf[kChunkRows] = {};
    for (std::uint32_t y = from; y < to; ++y) {
      const bool counted = y >= begin && y < end;
      const bool centreRow = counted && centre && y >= wcTop && y < wcBottom;
      const bool focusRow = focus && y + 2 >= wcTop && y <= wcBottom;
      if (!((counted && (groupAActive || groupBActive)) || centreRow || focusRow)) {
        if (counted) yuvOf[y - begin] = nullptr;
        continue;
      }
      const std::uint8_t* row = frame.planes[0] + static_cast<std::ptrdiff_t>(y) * frame.rowBytes[0];
      const std::uint32_t slot = counted ? y - begin : kChunkRows;
      const RowViews v = ConvertRow(fourcc, row, width, counted && groupBActive, lane.yuvRows[slot],
                                    lane.rgbRows[slot % kChunkRows]);
      if (counted) {
        yuvOf[slot] = v.yuv;
        rgbOf[slot] = v.rgbMade;
      }
      const std::uint8_t* p = v.yuv + wcLeft * 2;
      const std::uint32_t pairs = wcWidth / 2;
      if (centreRow && Has(AnalyzeWhiteCenterRange)) {
        std::uint32_t(*h)[256] = lane.whiteHistogram;
        std::uint32_t k = 0;
        for (; k + 1 < pairs; k += 2) {
          ++h[0][p[4 * k]];
          ++h[1][p[4 * k + 2]];
          ++h[2][p[4 * k + 4]];
          ++h[3][p[4 * k + 6]];
        }
        for (; k < pairs; ++k) {
          ++h[0][p[4 * k]];
          ++h[1][p[4 * k + 2]];
        }
      }
      if (centreRow && Has(AnalyzeWhiteBalance)) {
        // At most 2,048 pairs of 128 each: 32 bits hold a row's sums. Four
        // pairs a step: |U - 128| and |V - 128| side by side in 16-bit lanes.
        const __m128i centre = _mm_set1_epi16(128), low = _mm_set1_epi32(0xFFFF);
        __m128i sumsU = _mm_setzero_si128(), sumsV = _mm_setzero_si128();
        std::uint32_t k = 0;
        for (; k + 4 <= pairs; k += 4) {
          const __m128i d = _mm_sub_epi16(
              _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k)), 8), centre);
          const __m128i magnitude = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
          sumsU = _mm_add_epi32(sumsU, _mm_and_si128(magnitude, low));
          sumsV = _mm_add_epi32(sumsV, _mm_srli_epi32(magnitude, 16));
        }
        alignas(16) std::uint32_t u4[4], v4[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(u4), sumsU);
        _mm_store_si128(reinterpret_cast<__m128i*>(v4), sumsV);
        std::uint32_t su = u4[0] + u4[1] + u4[2] + u4[3], sv = v4[0] + v4[1] + v4[2] + v4[3];
        for (; k < pairs; ++k) {
          su += static_cast<std::uint32_t>(std::abs(p[4 * k + 1] - 128));
          sv += static_cast<std::uint32_t>(std::abs(p[4 * k + 3] - 128));
        }
        lane.sumU += su;
        lane.sumV += sv;
      }
      if (focusRow) {
        std::memcpy(lane.recent[y & 3], p, wcWidth * 2);
        // Each row completes the measure of the one above it.
        if (y >= 1 && y - 1 >= begin && y - 1 < end) Focus(lane, y - 1);
      }
    }
    const std::uint32_t rows = end - begin;
    for (std::uint32_t column = 0; groupAActive && column < 256; column += kSpanColumns) {
      const std::uint32_t first = FirstPairOfColumn(width, column);
      const std::uint32_t last = FirstPairOfColumn(width, column + kSpanColumns);
      for (std::uint32_t r = 0; r < rows && first < last; ++r)
        if (yuvOf[r])
          groupASpan(lane.lumaHistogram, lane.vectorscope, lane.waves[0], lane.waves[1], lane.waves[2],
                     yuvOf[r], width, first, last);
    }
    for (std::uint32_t column = 0; groupBActive && column < 256; column += kSpanColumns) {
      const std::uint32_t first = FirstPixelOfColumn(width, column);
      const std::uint32_t last = FirstPixelOfColumn(width, column + kSpanColumns);
      for (std::uint32_t r = 0; r < rows && first < last; ++r)
        if (rgbOf[r])
          groupBSpan(lane.waves[3], lane.waves[4], lane.waves[5], lane.rgbHistograms[0],
                     lane.rgbHistograms[1], lane.rgbHistograms[2], lane.rgbRows[r], width, first, last);
    }
  }

  // Table `table` (waveforms 0 to 5, 6 the vectorscope) of every other lane
  // that counted this frame added to lane 0's; 16-bit cells wrap as they would
  // had one lane counted everything.
  void MergeTable(int table) const {
    Lane& to = *lanes[0];
    for (std::size_t lane = 1; lane < used.size(); ++lane) {
      if (!used[lane]) continue;
      const Lane& from = *lanes[lane];
      auto* d = reinterpret_cast<__m128i*>(table == 6 ? static_cast<void*>(to.vectorscope) : to.waves[table]);
      const auto* f = reinterpret_cast<const __m128i*>(table == 6 ? static_cast<const void*>(from.vectorscope)
                                                                  : from.waves[table]);
      if (table == 6) {
        for (std::size_t i = 0; i < sizeof to.vectorscope / 16; ++i)
          _mm_store_si128(d + i, _mm_add_epi32(_mm_load_si128(d + i), _mm_load_si128(f + i)));
      } else {
        for (std::size_t i = 0; i < sizeof to.waves[0] / 16; ++i)
          _mm_store_si128(d + i, _mm_add_epi16(_mm_load_si128(d + i), _mm_load_si128(f + i)));
      }
    }
  }

  // The rest of lane `from`'s counts added to lane 0's.
  void MergeSmall(const Lane& from) const {
    Lane& to = *lanes[0];
    if (Has(AnalyzeLumaHistogram | AnalyzeLumaChecks))
      for (int i = 0; i < 256; ++i) to.lumaHistogram[i] += from.lumaHistogram[i];
    for (int k = 0; k < 3; ++k)
      if (Has(AnalyzeRHistogram << k))
        for (int i = 0; i < 256; ++i) to.rgbHistograms[k][i] += from.rgbHistograms[k][i];
    if (Has(AnalyzeWhiteCenterRange))
      for (const auto& part : from.whiteHistogram)
        for (int i = 0; i < 256; ++i) to.whiteHistogram[0][i] += part[i];
    to.sumU += from.sumU;
    to.sumV += from.sumV;
    to.focusCount += from.focusCount;
  }
};

namespace {

std::int64_t RoundFraction(double f, std::uint32_t size) {
  return static_cast<std::int64_t>(std::nearbyint(f * size));
}

std::uint32_t Clip(std::int64_t v, std::uint32_t size) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, size));
}

}  // namespace

VideoAnalyzer::VideoAnalyzer() : params_(kVideoAnalyzerDefaults), work_(std::make_unique<Work>()) {
  SetLanes(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u));
  dark_.defect.type = AlertVideoTooLow;
  dark_.defect.end = -1;
  bright_.defect.type = AlertVideoTooHigh;
  bright_.defect.end = -1;
}

VideoAnalyzer::~VideoAnalyzer() {
  frameDone_.Close();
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

  w.firstRow = w.endRow = 0;

  // A waveform cell counts at most rows x (pixels a column gathers) samples;
  // while that stays below 65,536 the cell never wraps, and a level's
  // histogram count is the sum of its waveform row.
  const bool noWrap = static_cast<std::uint64_t>(w.height) * (w.width / 255 + 2) < 65536;
  w.derived[0] = noWrap && w.Has(AnalyzeYWaveform) && w.Has(AnalyzeLumaHistogram | AnalyzeLumaChecks);
  for (int i = 0; i < 3; ++i)
    w.derived[1 + i] = noWrap && w.Has(AnalyzeRWaveform << i) && w.Has(AnalyzeRHistogram << i);

  const std::uint32_t a = (w.Has(AnalyzeLumaHistogram | AnalyzeLumaChecks) && !w.derived[0] ? 1u : 0u) |
                          (w.Has(AnalyzeVectorscope) ? 2u : 0u) | (w.mask & 7u) << 2;
  w.groupA = GroupA(a, w.form);
  w.groupASpan = GroupASpan(a, w.form);
  w.groupAActive = a != 0;
  std::uint32_t b = (w.mask >> 3 & 7u) | (w.mask >> 8 & 7u) << 3;
  for (int i = 0; i < 3; ++i)
    if (w.derived[1 + i]) b &= ~(8u << i);
  w.groupB = GroupB(b, w.form);
  w.groupBSpan = GroupBSpan(b, w.form);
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
  const std::int64_t threshold = std::llrint(static_cast<double>(p.focusThreshold) * 256.0);
  w.focusLimit = threshold * threshold;
}

void VideoAnalyzer::AnalyzeRows(const bitmap_t* frame, std::uint32_t firstRow, std::uint32_t rowCount) {
  Work& w = *work_;
  if (frame == nullptr || !frame->HasPixels() || !w.analysis) return;
  const std::uint32_t end = std::min(frame->height, firstRow + rowCount);
  if (firstRow >= end) return;
  if (w.endRow == w.firstRow) {
    w.firstRow = firstRow;
    w.endRow = end;
  } else {
    w.firstRow = std::min(w.firstRow, firstRow);
    w.endRow = std::max(w.endRow, end);
  }
  for (std::uint32_t y = firstRow; y < end; ++y) {
    std::uint8_t* row = frame->planes[0] + static_cast<std::ptrdiff_t>(y) * frame->rowBytes[0];
    split_.CompositeRow(row, y);
    AnalyzeRow(row, y);
  }
}

// The swept lines are copied as their rows pass; everything else is counted
// over all rows at the end of the frame (CountScopes).
void VideoAnalyzer::AnalyzeRow(std::uint8_t* row, std::uint32_t y) {
  Work& w = *work_;
  const std::uint32_t width = w.width;
  VideoAnalysisData* out = w.analysis->Data();
  if (out == nullptr) return;
  out->frameWidth = width;
  const bool line1 = w.Has(AnalyzeSweptLine1) && y == w.swept[0];
  const bool line2 = w.Has(AnalyzeSweptLine2) && y == w.swept[1];
  const bool rgb1 = w.Has(AnalyzeSweptRGBLine1) && y == w.swept[2];
  const bool rgb2 = w.Has(AnalyzeSweptRGBLine2) && y == w.swept[3];
  if (!line1 && !line2 && !rgb1 && !rgb2) return;
  const RowViews v = ConvertRow(w.fourcc, row, width, rgb1 || rgb2, w.yuvRow, w.rgbRow);
  if (line1) std::memcpy(out->sweptLine1, v.yuv, width * 2);
  if (line2) std::memcpy(out->sweptLine2, v.yuv, width * 2);
  if (v.rgbMade && rgb1) std::memcpy(out->sweptRGBLine1, w.rgbRow, width * 4);
  if (v.rgbMade && rgb2) std::memcpy(out->sweptRGBLine2, w.rgbRow, width * 4);
}

void VideoAnalyzer::SetLanes(std::uint32_t lanes) {
  Work& w = *work_;
  lanes = std::clamp(lanes, 1u, 8u);
  while (w.lanes.size() < lanes) w.lanes.push_back(std::make_unique<Lane>());
  w.lanes.resize(lanes);
}

std::uint32_t VideoAnalyzer::Lanes() const { return static_cast<std::uint32_t>(work_->lanes.size()); }

// Histograms, vectorscope and waveforms of the frame's rows. Chunks of rows go
// to whichever lane takes them first: this thread always, helpers on the
// shared executor when they get to run in time. A helper that starts after
// the last chunk is taken touches nothing.
void VideoAnalyzer::CountScopes(const bitmap_t& frame) {
  Work& w = *work_;
  w.used.assign(1, false);
  const std::uint32_t end = std::min(w.endRow, frame.height);
  if ((!w.groupAActive && !w.groupBActive &&
       !w.Has(AnalyzeWhiteCenterRange | AnalyzeWhiteBalance | AnalyzeFocus)) ||
      w.firstRow >= end || !frame.HasPixels()) {
    w.ClearLane(*w.lanes[0]);
    return;
  }
  const std::uint32_t chunks = (end - w.firstRow + kChunkRows - 1) / kChunkRows;
  const std::uint32_t helpers =
      std::min<std::uint32_t>(static_cast<std::uint32_t>(w.lanes.size()) - 1, chunks - 1);

  const std::uint32_t first = w.firstRow;
  w.used = RunSharedLoop(chunks, helpers,
                         [&w, &frame, first, end](std::uint32_t chunk, std::uint32_t lane, bool fresh) {
                           // Every lane clears its tables when it takes its first rows, the
                           // stream's thread too, once the helpers are on their way.
                           Lane& counts = *w.lanes[lane];
                           if (fresh) w.ClearLane(counts);
                           const std::uint32_t begin = first + chunk * kChunkRows;
                           w.CountRows(counts, frame, begin, std::min(end, begin + kChunkRows));
                         });
  // The helpers took every row: lane 0, which carries the sums, starts empty.
  if (!w.used[0]) w.ClearLane(*w.lanes[0]);
  for (std::size_t i = 1; i < w.used.size(); ++i)
    if (w.used[i]) w.MergeSmall(*w.lanes[i]);
  Lane& counts = *w.lanes[0];
  for (int part = 1; part < 4; ++part)
    for (int i = 0; i < 256; ++i) counts.whiteHistogram[0][i] += counts.whiteHistogram[part][i];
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
  w.used.assign(1, false);
  if (frame) CountScopes(*frame);
  if (frame) split_.EndFrame(*frame);
  Lane& counts = *w.lanes[0];
  const bool vectorForm = qd::CpuFeatures::sse2 != 0;

  auto derive = [](std::uint32_t* histogram, const std::uint16_t* wave) {
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t level = 0; level < 256; ++level) {
      // Eight columns a step, widened to 32 bits before they are added.
      const auto* cells = reinterpret_cast<const __m128i*>(wave + level * kWaveLevelCells);
      __m128i sum = zero;
      for (int i = 0; i < 32; ++i) {
        const __m128i c = _mm_load_si128(cells + i);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_unpacklo_epi16(c, zero), _mm_unpackhi_epi16(c, zero)));
      }
      sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
      sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
      histogram[level] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
    }
  };
  auto scaleHistogram = [](std::uint8_t* image, const std::uint32_t* histogram) {
    ScaleHistogram(image, histogram, 256);
    image[256] = image[255];  // histogram images repeat their last level
  };
  // Each big table is summed from the lanes and scaled in one job, and a
  // histogram taken from a waveform is summed from it in the same job; the
  // jobs are independent of each other, so they are shared out too. Jobs 0
  // to 5 are the waveforms, 6 the vectorscope, 7 to 10 the luma, R, G and B
  // histograms that were counted on their own.
  std::uint8_t* waveImages[6] = {out->yWaveform, out->uWaveform, out->vWaveform,
                                 out->rWaveform, out->gWaveform, out->bWaveform};
  std::uint8_t* histogramImages[4] = {out->lumaHistogram, out->rHistogram, out->gHistogram, out->bHistogram};
  std::uint32_t* histograms[4] = {counts.lumaHistogram, counts.rgbHistograms[0], counts.rgbHistograms[1],
                                  counts.rgbHistograms[2]};
  const bool histogramImage[4] = {
      w.groupAActive && w.Has(AnalyzeLumaHistogram), w.groupBActive && w.Has(AnalyzeRHistogram),
      w.groupBActive && w.Has(AnalyzeGHistogram), w.groupBActive && w.Has(AnalyzeBHistogram)};
  int jobs[11];
  std::uint32_t n = 0;
  if (w.groupAActive && w.Has(AnalyzeVectorscope)) jobs[n++] = 6;
  for (int i = 0; i < 6; ++i)
    if ((i < 3 ? w.groupAActive : w.groupBActive) && w.Has(1u << i)) jobs[n++] = i;
  for (int h = 0; h < 4; ++h)
    if (histogramImage[h] && !w.derived[h]) jobs[n++] = 7 + h;
  RunSharedLoop(n, static_cast<std::uint32_t>(w.lanes.size()) - 1, [&](std::uint32_t i, std::uint32_t, bool) {
    const int job = jobs[i];
    if (job == 6) {
      w.MergeTable(6);
      ScaleHistogram(out->vectorscope, counts.vectorscope, 256 * 256);
    } else if (job < 6) {
      w.MergeTable(job);
      // The luma histogram comes from the Y waveform, R, G, B from theirs.
      const int h = job == 0 ? 0 : job >= 3 ? job - 2 : -1;
      if (h >= 0 && w.derived[h]) {
        derive(histograms[h], counts.waves[job]);
        if (histogramImage[h]) scaleHistogram(histogramImages[h], histograms[h]);
      }
      ScaleWaveform(waveImages[job], counts.waves[job], vectorForm, kWaveLevelCells);
    } else {
      scaleHistogram(histogramImages[job - 7], histograms[job - 7]);
    }
  });
  if (w.groupAActive && w.Has(AnalyzeLumaChecks)) LumaChecks(time);

  const double area = static_cast<double>(w.wcBottom - w.wcTop) * w.wcWidth;
  if (w.Has(AnalyzeWhiteCenterRange)) {
    int low = 255;
    for (int level = 0; level < 255; ++level)
      if (counts.whiteHistogram[0][level] >= 256) {
        low = level;
        break;
      }
    int high = low;
    for (int level = 255; level > low; --level)
      if (counts.whiteHistogram[0][level] >= 256) {
        high = level;
        break;
      }
    out->whiteCenterLow = static_cast<std::uint8_t>(low);
    out->whiteCenterHigh = static_cast<std::uint8_t>(high);
  }
  if (w.Has(AnalyzeWhiteBalance)) {
    double balance = -30.0 * std::log(static_cast<double>(counts.sumU + counts.sumV) / (area * 255.0));
    if (balance > 255.0) balance = 255.0;
    out->whiteBalance = static_cast<float>(balance);
  }
  if (w.Has(AnalyzeFocus)) out->focus = static_cast<float>(static_cast<double>(counts.focusCount) / area);
  frameDone_.Set();
  return analysis;
}

void VideoAnalyzer::LumaChecks(std::uint64_t time) {
  const Work& w = *work_;
  const VideoAnalyzerParams& p = w.params;
  const double pixels = static_cast<double>(w.width) * w.height;
  const std::int64_t t = static_cast<std::int64_t>(time);
  std::lock_guard checks(checksLock_);
  if (p.lowLumaPercent <= 1.0f) {
    std::uint64_t dark = 0;
    for (int level = 0; level < p.lowLumaThreshold; ++level) dark += w.lanes[0]->lumaHistogram[level];
    Check(dark_, static_cast<double>(dark) > static_cast<double>(p.lowLumaPercent) * pixels, p.lowLumaSamples,
          t);
  }
  std::uint64_t bright = 0;
  for (int level = p.highLumaThreshold; level < 256; ++level) bright += w.lanes[0]->lumaHistogram[level];
  Check(bright_, static_cast<double>(bright) > static_cast<double>(p.highLumaPercent) * pixels,
        p.highLumaSamples, t);
}

void VideoAnalyzer::Check(Slot& slot, bool offending, std::int32_t samples, std::int64_t time) {
  AnalyzerDefect& d = slot.defect;
  if (offending) {
    if (d.intensity == 0) d.start = time - timeBase_;
    ++slot.count;
    // A zero sample count would divide by zero; it means "at once".
    d.intensity = static_cast<double>(slot.count) / static_cast<double>(samples > 0 ? samples : 1);
    if (static_cast<std::int64_t>(slot.count) > samples && !slot.open) {
      d.end = -1;
      d.sourceTag = tag_.load(std::memory_order_relaxed);
      d.text[0] = 0;
      slot.open = true;
      OnDefectBegin(d);
    }
    return;
  }
  d.intensity = 0;
  slot.count = 0;
  if (!slot.open) return;
  d.end = time - timeBase_;
  d.sourceTag = tag_.load(std::memory_order_relaxed);
  d.text[0] = 0;
  slot.open = false;
  if (d.end <= d.start) d.end = d.start + 1;
  OnDefectEnd(d);
}

void VideoAnalyzer::ShiftDefectTimes(std::uint64_t offset) {
  const std::int64_t base = static_cast<std::int64_t>(offset);
  std::lock_guard checks(checksLock_);
  // A start counts from the base it was taken against: moved onto the new
  // one, a shift repeated with the same base leaves it where it was. A run
  // that began before the new base begins at it.
  for (Slot* slot : {&dark_, &bright_})
    if (slot->open || slot->defect.intensity != 0)
      slot->defect.start = std::max<std::int64_t>(0, slot->defect.start + timeBase_ - base);
  timeBase_ = base;
  // Listeners hear of the new base before the open defects counted from it.
  OnTimeBaseMoved(base);
  for (Slot* slot : {&dark_, &bright_})
    if (slot->open) OnDefectBegin(slot->defect);
}

}  // namespace qd::ctrl

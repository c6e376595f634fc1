#pragma once

#include <cstdint>
#include <vector>

namespace qd::ctrl {

// In-place forward complex FFT in single precision:
//   X[k] = sum_j x[j] * exp(+2 pi i j k / N),  k = 0 .. N-1, unscaled.
// The data are N complex values interleaved (re, im). N must be a power of
// two; the audio analysis uses 2048 (level spectrum) and 4096 (block spectrum
// of the checks). All tables are built at construction, so Forward allocates
// nothing and gives identical results on every call.
class ComplexFft {
 public:
  // Which vector unit the stages use: the widest the processor has, or SSE2
  // only (what processors without AVX run; tests use it to check that path).
  enum class Vector { kWidest, kSse2 };

  explicit ComplexFft(std::uint32_t points, Vector vector = Vector::kWidest);

  ComplexFft(const ComplexFft&) = delete;
  ComplexFft& operator=(const ComplexFft&) = delete;

  void Forward(float* data);

  std::uint32_t Points() const { return points_; }

 private:
  void FirstStage(const float* data, float* out) const;
  void Radix4Stage(const float* in, float* out, std::uint32_t quarter, const float* twiddles) const;
  void Radix4StageAvx(const float* in, float* out, std::uint32_t quarter, const float* twiddles) const;

  std::uint32_t points_;
  // Where each group of the first stage starts in the input: the
  // bit-reversed index of its first element. The first stage reads the input
  // in bit-reversed order and writes the work area; the last stage writes
  // the result back.
  std::vector<std::uint32_t> firstIndex_;
  std::vector<float> work_;
  // Per radix-4 stage of quarter length L >= 2: for each pair of butterflies
  // k, k+1 the three twiddles w^k, w^2k, w^3k (w = exp(2 pi i / 4L)) as a
  // vector of duplicated real parts and a vector of signed imaginary parts.
  std::vector<float> twiddles_;
  std::vector<std::uint32_t> stageQuarters_;
  std::vector<std::size_t> stageOffsets_;
  // The same twiddles four butterflies wide, for stages with L >= 4 when the
  // processor has AVX (offsets per stage; empty without AVX).
  std::vector<float> wideTwiddles_;
  std::vector<std::size_t> wideOffsets_;
  bool useAvx_ = false;
};

}  // namespace qd::ctrl

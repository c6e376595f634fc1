#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framesmith/tests/TestFrames.h"

namespace framesmith_test {

// Random premultiplied BGRA pictures, `width` x `height`, written as raw
// bytes: straight colours and alphas premultiplied over `matte` (B, G, R).
inline std::vector<std::uint8_t> PremultipliedPicture(int width, int height, const std::uint8_t (&matte)[3]) {
  std::mt19937 random(205);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const int alpha = i % 28 == 0 ? 0 : static_cast<int>(random() % 256);
    for (int c = 0; c < 3; ++c) {
      const int straight = static_cast<int>(random() % 256);
      bytes[i + c] = static_cast<std::uint8_t>((straight * alpha + matte[c] * (255 - alpha) + 127) / 255);
    }
    bytes[i + 3] = static_cast<std::uint8_t>(alpha);
  }
  return bytes;
}

// Largest difference of two equally long byte strings.
inline int MaxDifference(const std::string& a, const std::string& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(static_cast<std::uint8_t>(a[i]) - static_cast<std::uint8_t>(b[i])));
  return worst;
}

// How far `ours` (packed B, G, R, A) lies from ffmpeg's unpremultiply of
// `picture` against black; -1 when ffmpeg fails or answers another size.
// ffmpeg reads and writes planar G, B, R, A (its own bgra conversion rounds
// alpha).
inline int DistanceFromFfmpegUnpremultiply(const std::vector<std::uint8_t>& picture, int width, int height,
                                           const std::string& ours, const std::string& name) {
  const std::string in = kelvra::testkit::TempPath(name + ".gbrap");
  const std::string out = in + ".out";
  kelvra::testkit::WriteFile(in, ToGbrap(std::string(picture.begin(), picture.end())));
  int status = -1;
  kelvra::testkit::RunTool("ffmpeg -v error -y -f rawvideo -pix_fmt gbrap -s " + std::to_string(width) + "x" +
                               std::to_string(height) + " -i " + kelvra::testkit::Quote(in) +
                               " -vf unpremultiply=inplace=1 -f rawvideo -pix_fmt gbrap " +
                               kelvra::testkit::Quote(out),
                           &status);
  const std::string judged = kelvra::testkit::ReadFile(out);
  if (status != 0 || judged.size() != picture.size() || ours.size() != picture.size()) return -1;
  return MaxDifference(ToGbrap(ours), judged);
}

// How far `ours` (packed B, G, R, A) lies from a numpy model of undoing
// `picture`'s colour premultiplied over the grey `matte`; -1 when the model
// fails.
inline int DistanceFromNumpyUnpremultiply(const std::vector<std::uint8_t>& picture, int matte,
                                          const std::string& ours, const std::string& name) {
  const std::string oursPath = kelvra::testkit::TempPath(name + ".bgra");
  kelvra::testkit::WriteFile(oursPath, ours);
  const std::string model = R"(
import sys, numpy as np
src = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 4).astype(np.float64)
ours = np.fromfile(')" + oursPath +
                            R"(', dtype=np.uint8).reshape(-1, 4).astype(np.float64)
a = src[:, 3:4]
m = )" + std::to_string(matte) +
                            R"(.0
want = np.where(a == 0, m, m + (src[:, :3] - m) * 255.0 / np.maximum(a, 1))
want = np.clip(np.rint(want), 0, 255)
print(int(max(np.abs(want - ours[:, :3]).max(), np.abs(src[:, 3] - ours[:, 3]).max())))
)";
  int status = -1;
  const std::string verdict =
      RunPythonJudge(name, model, std::string(picture.begin(), picture.end()), &status);
  if (status != 0 || verdict.empty()) return -1;
  return std::stoi(verdict);
}

}  // namespace framesmith_test

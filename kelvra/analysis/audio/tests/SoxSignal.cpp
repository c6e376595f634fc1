/*
 * Makes test signals by running the sox command line tool, which must be on the path, and reading
 * back the raw floats it writes to a temporary file. The other helpers combine such signals in
 * memory.
 */
#include "SoxSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kelvra::test {

std::vector<float> SoxSynth(const std::string& synthArguments) {
  // Together with the process id, this keeps file names distinct across threads and across test
  // processes running at once.
  static std::atomic<int> counter{0};
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  const std::filesystem::path folder = tmp ? tmp : std::filesystem::temp_directory_path().string();
  const auto path = folder / ("sox-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".f32");
  const std::string command = "sox -R -V1 -n -r 48000 -c 2 -e floating-point -b 32 -t raw '" + path.string() +
                              "' synth " + synthArguments;
  if (std::system(command.c_str()) != 0) {
    // Marks the running test as failed but does not stop it, so the caller goes on with an empty
    // signal.
    ADD_FAILURE() << "sox failed: " << command;
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  // One second of stereo is 384,000 bytes, hence 96,000 floats.
  std::vector<float> frames(std::filesystem::file_size(path) / sizeof(float));
  in.read(reinterpret_cast<char*>(frames.data()),
          static_cast<std::streamsize>(frames.size() * sizeof(float)));
  std::filesystem::remove(path);
  return frames;
}

std::vector<float> Mix(const std::vector<float>& a, const std::vector<float>& b) {
  // Sums are not clamped, so loud inputs can exceed 1.
  std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
  for (std::size_t i = 0; i < a.size(); ++i) out[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) out[i] += b[i];
  return out;
}

std::vector<float> Join(const std::vector<std::vector<float>>& pieces) {
  std::vector<float> out;
  for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

}  // namespace kelvra::test

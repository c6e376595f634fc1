// The plain driver of a fuzz harness: runs LLVMFuzzerTestOneInput once for
// every file named on the command line (a folder stands for the files in it,
// sorted by name), so the normal build replays seeds and saved findings
// without clang or libFuzzer. A harness reports a broken rule by aborting,
// which fails the run; sanitizer builds catch memory faults as libFuzzer does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path, error))
        // Hidden files are the folder's own bookkeeping, not inputs.
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(path, error)) {
      inputs.push_back(path);
    } else {
      std::fprintf(stderr, "%s: no such input\n", argv[i]);
      return 2;
    }
  }
  std::size_t replayed = 0;
  const auto replay = [&](const std::vector<char>& bytes, const char* name) {
    // A buffer of exactly the input's length, as libFuzzer gives it, so an
    // over-read shows under the address sanitizer.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    ++replayed;
    if (LLVMFuzzerTestOneInput(exact.get(), bytes.size()) == 0) return true;
    std::fprintf(stderr, "%s: the harness refused the input\n", name);
    return false;
  };
  // No input at all still runs the harness once, on nothing.
  if (inputs.empty()) return replay({}, "the empty input") ? 0 : 1;
  for (const auto& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    if (!replay(bytes, path.c_str())) {
      return 1;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  return 0;
}

// Lookups through the process localizer in a dictionary of 20,000 entries
// (text and binary form), and loading a binary dictionary of that size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/Glosset/GlossetDictionary.h"
#include "Source/UI/Localizer.h"
#include "testing/TempFiles.h"

namespace {

namespace fs = std::filesystem;
constexpr int kEntries = 20000;

// Filled as a side effect of the first Folder() call, and empty until then or when the script
// fails.
std::vector<std::string>& Keys() {
  static std::vector<std::string> keys;
  return keys;
}

// Builds the dictionaries once per process; later calls return the same path without running the
// script again.
const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path made = kelvra::testkit::TempDir();
    fs::create_directories(made / "Dictionaries");
    // The entries and the binary form are written from the layout by the
    // dictionary tests' script; the text form from its list of entries.
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    const std::string command =
        "/usr/bin/python3 " + std::string(source != nullptr ? source : KELVRA_SOURCE_FALLBACK) +
        "/kelvra/Source/UI/Glosset/tests/make_glosset.py " + made.string() + " " + std::to_string(kEntries);
    // A failed script leaves Keys() empty and no v20.dat, which the benchmarks detect and report
    // as a skip.
    if (std::system(command.c_str()) != 0) return made;
    fs::copy_file(made / "v20.dat", made / "Dictionaries" / "kv_ja_JP_gdictionary.dat");
    std::ifstream entries(made / "entries.txt");
    std::ofstream text(made / "Dictionaries" / "kv_de_DE_gdictionary.dat", std::ios::binary);
    for (std::string line; std::getline(entries, line);) {
      const auto tab = line.find('\t');
      // An entry "a", tab, "b" becomes the key $$$a=Value and the text line "$$$a=b", quotes
      // included. The key's own default is thus the same for every entry.
      Keys().push_back("$$$" + line.substr(0, tab) + "=Value");
      text << "\"$$$" << line.substr(0, tab) << "=" << line.substr(tab + 1) << "\"\n";
    }
    return made;
  }();
  return folder;
}

// The locale picks the dictionary file: de_DE the text form, ja_JP the binary one. Folder() runs
// first here, so Keys() is filled before it is read below.
void Lookups(benchmark::State& state, const char* locale) {
  ::setenv("KELVRA_DATA_DIR", Folder().c_str(), 1);
  yulcore::config::Localizer::Set(std::make_shared<kelvra::ui::Localizer>(locale));
  std::vector<std::string> keys;
  // Every seventh key: 20,000 entries give indices 0 to 19,999, or 2,858 lookups before the list
  // wraps.
  for (std::size_t i = 0; i < Keys().size(); i += 7) keys.push_back(Keys()[i]);
  if (keys.empty()) {
    state.SkipWithError("no dictionary (python3 missing?)");
    return;
  }
  std::size_t next = 0, found = 0;
  for (auto _ : state) {
    const auto text = kelvra::ui::Localize(keys[next]);
    // A length of five is taken as the default "Value", a miss; any other length counts as a
    // translation found.
    found += text.size() != 5;
    next = next + 1 == keys.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(text.data());
  }
  // Each iteration must have found its key, otherwise the timing would partly measure misses.
  if (found != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a key was not found");
  yulcore::config::Localizer::Set(nullptr);
}

void BM_LocalizeTextDictionary(benchmark::State& state) { Lookups(state, "de_DE"); }
void BM_LocalizeBinaryDictionary(benchmark::State& state) { Lookups(state, "ja_JP"); }
BENCHMARK(BM_LocalizeTextDictionary);
BENCHMARK(BM_LocalizeBinaryDictionary);

void BM_LoadBinaryDictionary(benchmark::State& state) {
  std::ifstream in(Folder() / "v20.dat", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  // An error set before the loop gives it no iterations, so an empty file is never loaded.
  if (file.empty()) state.SkipWithError("no binary dictionary (python3 missing?)");
  for (auto _ : state) {
    // A fresh dictionary each time, so its construction and destruction are timed too, while the
    // file is already in memory.
    orbek_private::GlossetDictionary dictionary;
    if (dictionary.Load(file) != orbek_private::GlossetDictionary::LoadResult::kOk)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(&dictionary);
  }
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_LoadBinaryDictionary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

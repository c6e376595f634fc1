// The metadata index against the sqlite3 shell, 10,000 clips over the
// common schemas' columns: the first full index against the shell replaying
// the same rows and word suffixes in one transaction, an unchanged reload,
// and a two-word search against the shell's MATCH on the same file. Wall
// time, ours and the shell in turns; the median ratio is printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MetadataDB.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "model/testkit/ClipTestSupport.h"
#include "shell/Dir.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;
// Divisible by 25 and by 125, so the cycles of the generated words below come out even: each pair
// of kind and place is in exactly 400 clip names.
constexpr int kClips = 10000;

// The clips and the objects they depend on, built once for the whole run. `clips` is declared last
// and so destroyed first, while the host the clips were made with still exists.
struct Setup {
  cliptest::TestHost host;
  qd::ctrl::CallBackDelayer delayer{qd::ctrl::CallBackDelayer::Scheduling::kByOwner};
  std::vector<CClipInfoPtr> clips;
  Setup() {
    // Set before InitializeMetadata, so that the metadata code finds the temporary preferences
    // folder from its first use on.
    setenv("KELVRA_PREFS_DIR", testkit::TempPath("bench-prefs").c_str(), 1);
    InitializeMetadata();
    const char* places[] = {"beach", "harbour", "market", "studio", "forest"};
    const char* kinds[] = {"interview", "walk", "establishing", "insert", "reaction"};
    for (int i = 0; i < kClips; ++i) {
      CClipInfoPtr clip = cliptest::MakeClip(&host);
      clip->CreateGUID();
      clip->InitializeXMP(nullptr, "");
      // For i = 7 this gives the name "establishing harbour 7", the scene "scene 7" and the note
      // "take 7 beach". The place in the note changes every 25 clips and the one in the name every
      // 5, so a word can be in either or both.
      clip->SetClipName(
          yulcore::ToUTF16(std::string(kinds[i % 5]) + " " + places[(i / 5) % 5] + " " + std::to_string(i)));
      clip->SetScene(yulcore::ToUTF16("scene " + std::to_string(i % 97)));
      clip->SetNote(yulcore::ToUTF16("take " + std::to_string(i % 13) + " " + places[(i / 25) % 5]));
      clip->CommitChanges(false);
      clips.push_back(clip);
    }
  }
  // The file name has to match the project name "Bench" that the benchmarks pass to Open, or the
  // shell would read a different file from the cache.
  std::string File() const { return yulcore::ToUTF8(MetadataCache::GetIndexFolder()) + "Bench.kvmdc"; }
};

// Built on the first call, which each benchmark makes before its timed loop, so making the clips
// is not measured.
Setup& Shared() {
  static Setup setup;
  return setup;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Runs `script` on `db` and returns the seconds, which include starting the shell process. A
// non-zero exit status gives -1. Both paths stand in single quotes, so they must not contain one.
double Shell(const std::string& db, const std::string& script) {
  const std::string command = "sqlite3 -batch '" + db + "' < '" + script + "' > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// of 10 ratios the one at index 5, of 3 the one at index 1.
double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Filled by the benchmarks in the order they run and printed by main after the last one.
std::vector<std::pair<std::string, double>>& Ratios() {
  static std::vector<std::pair<std::string, double>> ratios;
  return ratios;
}

// Starts from no file, so every clip is new. Indexing is paused while the clips are queued, which
// makes them one burst. The cache is closed on return, so a caller's timing covers opening,
// writing and closing.
void IndexEveryClip(Setup& s) {
  fs::remove(s.File());
  MetadataCache cache(&s.delayer);
  cache.Open(u"Bench");
  cache.PauseIndexing();
  cache.QueueProjectClips(s.clips, false);
  cache.ResumeIndexing();
  cache.WaitUntilIdle();
}

void BM_FirstIndex(benchmark::State& state) {
  Setup& s = Shared();
  // The shell's peer: the same inserts (the clip rows into the full-text
  // table, which tokenises them, the UIDs and the word suffixes) in one
  // transaction into a new file, then the suffix index, as the burst ends.
  IndexEveryClip(s);
  // Two scripts: make.sql runs once on our finished index and writes index.sql, which the timed
  // shell then replays. Both are prepared before the loop.
  const std::string dump = testkit::TempPath("index.sql");
  const std::string make = testkit::TempPath("make.sql");
  {
    // The inner block closes the stream, so the whole script is on disk before the shell reads it.
    std::ofstream out(make);
    // In insert mode the shell prints each row as an INSERT into the named table, and with headers
    // on it names the columns too. That is how rowid and docid are carried over explicitly and the
    // joins between the tables survive the replay. BEGIN and COMMIT are selected as plain text
    // around the rows.
    out << ".output " << dump << "\n"
        << "SELECT sql || ';' FROM sqlite_master WHERE name IN ('UIDTable', 'StringTable', "
           "'WordSuffixTable');\n"
        << "SELECT 'BEGIN;';\n"
        << ".headers on\n.mode insert UIDTable\nSELECT rowid, UID FROM UIDTable;\n"
        << ".mode insert StringTable\nSELECT docid, * FROM StringTable;\n"
        << ".mode insert WordSuffixTable\nSELECT * FROM WordSuffixTable;\n"
        << ".headers off\n.mode list\nSELECT 'COMMIT;';\n"
        << "SELECT 'CREATE INDEX WordSuffixTable_index ON WordSuffixTable(suffix, suffixIsFullWord, "
           "word);';\n";
  }
  std::system(("sqlite3 -batch '" + s.File() + "' < '" + make + "'").c_str());
  const std::string replayed = testkit::TempPath("replayed.db");
  std::vector<double> ratios;
  for (auto _ : state) {
    // The benchmark's own time covers both sides of an iteration, so the ratio is taken from
    // separate clock readings.
    const auto start = std::chrono::steady_clock::now();
    IndexEveryClip(s);
    const double ours = Seconds(start);
    // The script creates its tables, which would fail in a file that already has them.
    fs::remove(replayed);
    const double shell = Shell(replayed, dump);
    ratios.push_back(ours / shell);
    // Counters are overwritten in each iteration and show the last one; only the ratio is a
    // median.
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["shell_ms"] = shell * 1e3;
  }
  // The peer did the same work: as many rows and word suffixes.
  state.counters["shell_rows"] =
      std::stod(testkit::RunTool("sqlite3 '" + replayed + "' 'SELECT count(*) FROM UIDTable;'"));
  state.counters["shell_suffixes"] =
      std::stod(testkit::RunTool("sqlite3 '" + replayed + "' 'SELECT count(*) FROM WordSuffixTable;'"));
  state.counters["our_suffixes"] =
      std::stod(testkit::RunTool("sqlite3 '" + s.File() + "' 'SELECT count(*) FROM WordSuffixTable;'"));
  Ratios().emplace_back("first index", Median(ratios));
}
BENCHMARK(BM_FirstIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// Needs the index file that BM_FirstIndex leaves behind, and so is registered after it. The time
// covers opening the cache, comparing every clip with its stored row and closing; `queued` is
// expected to be 0.
void BM_UnchangedReload(benchmark::State& state) {
  Setup& s = Shared();
  std::int32_t queued = -1;
  for (auto _ : state) {
    MetadataCache cache(&s.delayer);
    cache.Open(u"Bench");
    queued = cache.QueueProjectClips(s.clips, false);
  }
  state.counters["queued"] = queued;
}
BENCHMARK(BM_UnchangedReload)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TwoWordSearch(benchmark::State& state) {
  Setup& s = Shared();
  MetadataCache cache(&s.delayer);
  cache.Open(u"Bench");
  const std::string script = testkit::TempPath("search.sql");
  {
    std::ofstream out(script);
    // One word of the search in SQL: find the words with a suffix that starts with `t`, join them
    // with OR into a MATCH expression, and take the UIDs of the matching rows. INTERSECT then
    // keeps the clips that have both words, in whatever columns they stand.
    auto term = [](const char* t) {
      return std::string(
                 "SELECT UID FROM UIDTable WHERE rowid IN (SELECT docid FROM StringTable WHERE StringTable "
                 "MATCH (SELECT group_concat('\"' || word || '\"', ' OR ') FROM (SELECT DISTINCT word FROM "
                 "WordSuffixTable WHERE suffix LIKE '") +
             t + "%')))";
    };
    out << term("beach") << " INTERSECT " << term("interview") << " ORDER BY 1;\n";
  }
  std::vector<double> ratios;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    cache.Search(u"beach interview");
    const double ours = Seconds(start);
    const double shell = Shell(s.File(), script);
    ratios.push_back(ours / shell);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["shell_ms"] = shell * 1e3;
  }
  // Counted outside the timed loop. The generated data holds both words in 720 clips: 400 with
  // both in the name, 400 with "interview" in the name and "beach" in the note, less the 80
  // counted twice.
  for (const auto& clip : s.clips) found += cache.IsInSearchResults(clip->GetGUID()) ? 1 : 0;
  state.counters["found"] = static_cast<double>(found);
  Ratios().emplace_back("two-word search", Median(ratios));
}
BENCHMARK(BM_TwoWordSearch)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace kelvra::ui

// Written out instead of the library's macro, so that the ratios can be printed once all
// benchmarks have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmetadata index against the sqlite3 shell (%d clips), median ratio of wall times:\n",
              kelvra::ui::kClips);
  // Only benchmarks that ran have an entry, so a filtered run prints fewer lines.
  for (const auto& [work, ratio] : kelvra::ui::Ratios()) std::printf("  %-16s %.2f\n", work.c_str(), ratio);
  std::printf("targets: first index and two-word search at most 2.0; an unchanged reload queues nothing\n");
  return 0;
}

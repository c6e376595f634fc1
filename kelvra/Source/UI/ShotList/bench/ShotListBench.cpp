// The shot list's costs, each beside its peer in the same run; the ratios
// are printed at the end:
// - parsing a 1,000-scene ".pltx" into scene packets against xmllint reading
//   the same file (target: at most 5 times xmllint);
// - applying 2,000 new scenes to a project of 10,000 clips against applying
//   1,000 (target: at most 2.2 times; no scene walks the bins);
// - Auto-Match pairing 1,000 files with 1,000 placeholders against the
//   sqlite3 shell joining the same times (target: at most 1 time);
// - importing 200 media files (their media information faked) against
//   `exiftool -XMP:all` reading them in one batch (target: at most 1 time).
#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/ClipMediaAccess.h"
#include "model/CClipBin.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "shotlist/AutoMatch.h"
#include "shotlist/ScriptParser.h"
#include "shotlist/ScriptParserParseXMPBlobsRequest.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "yulcore/filesupport/File.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/UiTestApplication.h"

YUL_TRACE_CATEGORY("bench")

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProjectClips = 10000;

// The lowest time in seconds under each benchmark's name. The names are plain strings that main
// looks up again, so a name changed in one place must change in the other.
std::map<std::string, double>& Best() {
  static std::map<std::string, double> best;
  return best;
}

// A stored 0 means no time yet, as operator[] creates a missing entry with 0. Times of 0.030,
// 0.025 and 0.040 leave 0.025: the minimum is the run least disturbed by other load.
void Keep(const std::string& name, double seconds) {
  double& best = Best()[name];
  if (best == 0 || seconds < best) best = seconds;
}

// The clock is a steady one, so a change of the system time during a run can't distort the result.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The path object is allocated and never deleted, so it stays valid during static destruction too.
// The folder on disk is removed at the end of main.
const fs::path& Folder() {
  static const fs::path& folder = *new fs::path(kelvra::testkit::TempDir());
  return folder;
}

// A screenplay of `scenes` scenes made by the tests' script.
std::string Screenplay(int scenes) {
  // The scene count is part of the name, so a second call with the same count finds the file and
  // returns at once. That is how the worker and xmllint come to read the same file.
  const std::string path = (Folder() / ("scenes-" + std::to_string(scenes) + ".pltx")).string();
  if (!fs::exists(path)) {
    // The environment variable wins over the source folder compiled in.
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : KELVRA_SOURCE_FALLBACK) +
                               "/kelvra/Source/UI/ShotList/tests/make_screenplays.py";
    const std::string command = "python3 '" + script + "' --one '" + path + "' " + std::to_string(scenes);
    if (std::system(command.c_str()) != 0) YUL_LOG_ERROR("could not make %s", path.c_str());
  }
  return path;
}

// The two lists run in parallel: ApplyScenes cuts the same leading range out of both.
struct Parsed {
  std::vector<std::u16string> ids;
  std::vector<std::string> packets;
};

void OnStarted(void*) {}
// The context is the Parsed that Parse passed to the request. The lists are copied, so they
// outlive the request.
void OnDone(void* context, const std::vector<std::u16string>& ids, const std::vector<std::string>& packets) {
  auto* parsed = static_cast<Parsed*>(context);
  parsed->ids = ids;
  parsed->packets = packets;
}
// Nothing is recorded here, so without a call to OnDone the Parsed stays empty and the packets
// counter shows 0.
void OnFailed(void*, const std::int32_t*) {}

// Calls Execute directly on this thread instead of queueing the request. The callbacks write to a
// local variable through its address, so they have to be finished when Execute returns.
Parsed Parse(const std::string& path) {
  Parsed parsed;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> request(new kelvra::ui::ScriptParserParseXMPBlobsRequest(
      yulcore::ToUTF16(path), &OnStarted, &OnDone, &OnFailed, &parsed));
  request->Execute();
  return parsed;
}

void BM_Parse_Worker(benchmark::State& state) {
  // Made before the loop, which keeps the generating script out of the measured time.
  const std::string path = Screenplay(1000);
  std::size_t packets = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    packets = Parse(path).packets.size();
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("parse worker", seconds);
  }
  state.counters["packets"] = static_cast<double>(packets);
}
// With UseManualTime the library reports what SetIterationTime was given, not the length of the
// whole loop body.
BENCHMARK(BM_Parse_Worker)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The measured time takes in the start of the shell and of xmllint, since each iteration runs a
// new process. --noout stops it from printing the document it read.
void BM_Parse_Xmllint(benchmark::State& state) {
  const std::string command = "xmllint --noout '" + Screenplay(1000) + "'";
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("parse xmllint", seconds);
  }
}
BENCHMARK(BM_Parse_Xmllint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Applies the first `scenes` scenes of a 2,000-scene screenplay, all new, to
// a project bin of 10,000 clips (shots and takes, some of them script based).
void ApplyScenes(benchmark::State& state) {
  const int scenes = static_cast<int>(state.range(0));
  // Parsed once and shared by both arguments. The slices below take `scenes` elements from the
  // start, so no argument may exceed the number of scenes parsed, at most 2,000.
  static const Parsed all = Parse(Screenplay(2000));
  Parsed parsed{{all.ids.begin(), all.ids.begin() + scenes},
                {all.packets.begin(), all.packets.begin() + scenes}};
  for (auto _ : state) {
    // Drops the undo manager of the round before, so each round's new App starts without its
    // history.
    kelvra::ui::UndoRedoMgr::Destroy();
    kelvra::ui::App app;
    auto* bin = new kelvra::ui::CClipBin(Folder().u16string(), yulcore::UTF16String(u"{BENCH}"));
    app.AddBin(bin, false);
    app.SetProjectBin(bin);
    for (int i = 0; i < kProjectClips; ++i) {
      qd::property::IPropertySet* set = qd::property::CreatePropertySet();
      kelvra::ui::CClipInfoPtr clip(new kelvra::ui::CClipInfo(set, Folder().u16string(), u"{BENCH}"));
      set->Release();
      clip->CreateGUID();
      // Groups of four clips form a shot. Clip 4 is its own shot and take 1; clips 5, 6 and 7 get
      // "shot-1" and takes 2, 3 and 4.
      clip->SetShotGUID(i % 4 == 0 ? clip->GetGUID() : u"shot-" + yulcore::ToUTF16(std::to_string(i / 4)));
      clip->SetFileName(u"Clip " + yulcore::ToUTF16(std::to_string(i)) + u".avi");
      clip->SetTake(1 + i % 4);
      // The remainders by 3 and 5 overlap on purpose-free multiples of 15: of 10,000 clips 3,334
      // are placeholders, 2,000 are script based and 667 are both.
      clip->SetStatus(i % 3 == 0 ? kelvra::ui::Placeholder : kelvra::ui::Online, false);
      clip->SetScriptBased(i % 5 == 0);
      bin->AddClip(clip, false, false);
    }
    kelvra::ui::ScriptParser* parser = kelvra::ui::ScriptParser::Create(&app);
    // Hands the prepared lists to the parser as a finished parse would, without parsing again.
    // Pending work is then discarded, so that the apply happens in the direct call below, inside
    // the measured time.
    kelvra::ui::ScriptParser::OnDone(parser, parsed.ids, parsed.packets);
    app.DiscardPending();
    const auto start = Clock::now();
    app.ApplyParsedScript();
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("apply " + std::to_string(scenes), seconds);
    state.counters["clips"] = bin->GetClipCount();
    // The parser was created with a pointer to this round's app, so it has to go before the app
    // leaves scope.
    kelvra::ui::ScriptParser::Destroy();
  }
}
// The bin stays the same size while the scenes double, so a cost that is linear in the scenes
// gives a ratio near 2. A walk over the bin or over earlier scenes for each new one would show
// here or in the absolute times.
BENCHMARK(ApplyScenes)
    ->Name("BM_Apply")
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- Auto-Match ----

constexpr int kMatchPairs = 1000;
constexpr std::int64_t kMatchStart = 1700000000;  // seconds since 1970

// 1,000 files of 60 s, 90 s apart, and a placeholder stamped 10 s into each,
// the placeholders in reverse order.
struct MatchInput {
  std::vector<kelvra::ui::AutoMatchFile> files;
  std::vector<kelvra::ui::AutoMatchPlaceholder> placeholders;
};

// File 0 runs from kMatchStart to 60 s after it, its placeholder is stamped at 10 s, and file 1
// starts at 90 s. The 30 s gap is wider than two 4 s margins, so a stamp falls into one file's
// window and no other.
const MatchInput& MatchTimes() {
  static const MatchInput input = [] {
    MatchInput made;
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    for (int i = 0; i < kMatchPairs; ++i)
      made.files.push_back(
          {epoch + boost::posix_time::seconds(kMatchStart + 90 * i), 60 * yulmediatypes::kTicksPerSecond});
    for (int i = kMatchPairs - 1; i >= 0; --i)
      made.placeholders.push_back({epoch + boost::posix_time::seconds(kMatchStart + 90 * i + 10), u""});
    return made;
  }();
  return input;
}

void BM_AutoMatch_Ours(benchmark::State& state) {
  const MatchInput& input = MatchTimes();
  std::size_t matches = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const kelvra::ui::AutoMatchOutcome outcome =
        kelvra::ui::MatchFilesToPlaceholders(input.files, input.placeholders, false, u"");
    // Read while the outcome still exists, so freeing it isn't measured.
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("match ours", seconds);
    matches = outcome.matches.size();
  }
  // A full pairing shows 1,000 here; a lower count means that the time was reached with less work.
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_AutoMatch_Ours)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same times in a database file: each file's window (4 s either side,
// both edges outside) and the placeholders' stamps, in whole seconds.
std::string MatchDatabase() {
  const std::string path = (Folder() / "match.db").string();
  // Both shell benchmarks use this database, and whichever runs first makes it.
  if (fs::exists(path)) return path;
  const std::string sql = (Folder() / "match.sql").string();
  {
    std::FILE* out = std::fopen(sql.c_str(), "w");
    // One transaction around all inserts spares sqlite3 a separate commit for each of the 2,000
    // rows.
    std::fprintf(
        out,
        "CREATE TABLE f(id INTEGER, lo INTEGER, hi INTEGER);\nCREATE TABLE p(id INTEGER, ts INTEGER);\n"
        "BEGIN;\n");
    // The upper edge is the file's 60 s plus 4 s. File 1 starts at kMatchStart + 90, so its window
    // is + 86 to + 154, and its placeholder at + 100 lies within.
    for (int i = 0; i < kMatchPairs; ++i)
      std::fprintf(out, "INSERT INTO f VALUES(%d, %lld, %lld);\n", i,
                   static_cast<long long>(kMatchStart + 90 * i - 4),
                   static_cast<long long>(kMatchStart + 90 * i + 64));
    // The id is the placeholder's position in MatchInput: the last pair, i = 999, is written first
    // and gets id 0.
    for (int i = kMatchPairs - 1; i >= 0; --i)
      std::fprintf(out, "INSERT INTO p VALUES(%d, %lld);\n", kMatchPairs - 1 - i,
                   static_cast<long long>(kMatchStart + 90 * i + 10));
    std::fprintf(out, "COMMIT;\n");
    // Closing writes out the buffered text, which has to be on disk before sqlite3 reads the
    // script.
    std::fclose(out);
  }
  const std::string command = "sqlite3 '" + path + "' < '" + sql + "'";
  if (std::system(command.c_str()) != 0) YUL_LOG_ERROR("could not make %s", path.c_str());
  return path;
}

// The shell's whole run (`what` "join": the interval join; "start": a
// query of nothing, the shell's own start).
void MatchShell(benchmark::State& state, const char* what) {
  const std::string db = MatchDatabase();
  // Compared as a string, because == on two char pointers would compare addresses.
  const bool join = std::string(what) == "join";
  // The SQL stands in single quotes for the shell, so it can't contain any itself. The rows go to
  // /dev/null, which leaves the cost of printing them to a terminal out.
  const std::string command =
      "sqlite3 '" + db + "' '" +
      (join ? "SELECT f.id, p.id FROM f JOIN p ON p.ts > f.lo AND p.ts < f.hi ORDER BY f.id;" : "SELECT 1;") +
      "' > /dev/null";
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep(std::string("match sqlite3 ") + what, seconds);
  }
}
BENCHMARK_CAPTURE(MatchShell, join, "join")
    ->Name("BM_AutoMatch_Sqlite3Join")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
// Measures what a run costs before any joining; main subtracts it from the join's time.
BENCHMARK_CAPTURE(MatchShell, start, "start")
    ->Name("BM_AutoMatch_Sqlite3Start")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// ---- import ----

constexpr int kImportFiles = 200;

// The media bin: every file is media with one frame rate and length.
class FakedMedia : public kelvra::ui::ClipMediaAccess {
 public:
  // The player and analysis calls do nothing. What an import can learn about a file comes from
  // IsSupportedMediaFile and GetMediaInfo.
  bool IsPlayerSourceActive() override { return false; }
  bool IsRecording() override { return false; }
  bool IsCurrentClipPath(const std::u16string&) override { return false; }
  void SetClipPath(const std::u16string&) override {}
  void ReloadClip() override {}
  void StopPlayer() override {}
  void UnloadClip() override {}
  void SelectPlayerInput() override {}
  void PlayRange(std::int64_t, std::int64_t) override {}
  void SeekPlayer(std::int64_t) override {}
  void AnalyzeFile(const std::u16string&, std::int64_t, void*) override {}
  void StopAnalysis(const std::u16string&) override {}
  bool HasOpenedFile(const std::u16string&) override { return false; }
  void CancelPathTasks(const std::u16string&) override {}
  void RequestImporter(const std::u16string&, bool) override {}
  bool IsSupportedMediaFile(const std::u16string&) override { return true; }
  // Answers without opening the file, so the numbers needn't agree with the real movie. They
  // describe 2 s at 25 frames per second, 50 frames, of 720x576 with 16:15 pixels, which displays
  // as 768x576, or 4:3.
  std::int32_t GetMediaInfo(const std::u16string&, qd::ctrl::MediaInfo* info) override {
    *info = qd::ctrl::MediaInfo{};
    info->duration = 2 * yulmediatypes::kTicksPerSecond;
    info->frameDuration = yulmediatypes::kTicksPerSecond / 25;
    info->width = 720;
    info->height = 576;
    info->pixelAspectNumerator = 16;
    info->pixelAspectDenominator = 15;
    return 0;
  }
};

// A card of 200 copies of one short QuickTime movie whose XMP exiftool wrote.
const fs::path& Card() {
  // Made on the first call and then shared by both import benchmarks, so they read the same files.
  static const fs::path card = [] {
    const fs::path made = Folder() / "card";
    fs::create_directories(made);
    const std::string first = (made / "A001.mov").string();
    // exiftool runs only if ffmpeg succeeded, and it writes into the movie itself, so the copies
    // below carry the XMP along.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -pix_fmt yuv420p -c:v "
        "mpeg4 -f mov '" +
        first +
        "' && exiftool -q -overwrite_original '-XMP-xmpDM:ShotName=Kitchen door' '-XMP-dc:Description=Take' "
        "'" +
        first + "'";
    if (std::system(command.c_str()) != 0) YUL_LOG_ERROR("could not make %s", first.c_str());
    // Starts at 2, as A001.mov is the source of the copies.
    for (int i = 2; i <= kImportFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "A%03d.mov", i);
      fs::copy_file(first, made / name, fs::copy_options::overwrite_existing);
    }
    return made;
  }();
  return card;
}

void BM_Import_Ours(benchmark::State& state) {
  const fs::path& card = Card();
  // The names repeat the pattern used by Card and have to stay in step with it. The list is built
  // once, outside the measured time.
  std::list<yulcore::filesupport::File> files;
  for (int i = 1; i <= kImportFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%03d.mov", i);
    files.emplace_back(yulcore::ToUTF16((card / name).string()));
  }
  FakedMedia media;
  int clips = 0, named = 0;
  for (auto _ : state) {
    kelvra::ui::UndoRedoMgr::Destroy();
    kelvra::ui::App app;
    const fs::path project = Folder() / "import-project";
    // Each round imports into an emptied project folder, so nothing left by the round before can
    // affect it.
    fs::remove_all(project);
    fs::create_directories(project / "Clips");
    auto* bin = new kelvra::ui::CClipBin(project.u16string(), yulcore::UTF16String(u"{BENCH}"));
    app.AddBin(bin, false);
    app.SetProjectBin(bin);
    app.SetClipMediaAccess(&media);
    app.AnalyzeImportedFiles = 0u;
    const auto start = Clock::now();
    if (app.ImportClips(files, -1) != 0) state.SkipWithError("the import failed");
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("import ours", seconds);
    clips = bin->GetClipCount();
    // The shot name comes from each file's XMP: the files were read.
    named = 0;
    // rfind with position 0 tests whether the name starts with the text, and a match adds 1. The
    // count reaches 200 when the shot name was found in all the files.
    for (std::int32_t i = 0; i < clips; ++i)
      named += bin->GetClipAt(i)->GetClipName().rfind(u"Kitchen door", 0) == 0;
    app.DiscardPending();
    // Detaches the faked media before the app is destroyed at the end of the round; the object
    // itself serves the next round.
    app.SetClipMediaAccess(nullptr);
  }
  state.counters["clips"] = clips;
  state.counters["named_from_xmp"] = named;
}
BENCHMARK(BM_Import_Ours)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One process reads the whole folder, so exiftool's start counts once per iteration and not once
// per file.
void BM_Import_Exiftool(benchmark::State& state) {
  const std::string command = "exiftool -q -XMP:all '" + Card().string() + "' > /dev/null";
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("exiftool failed");
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("import exiftool", seconds);
  }
}
BENCHMARK(BM_Import_Exiftool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes before the benchmarks, which create App objects.
  yului::harness::EnsureTestApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark left out, for instance by a filter on the command line, reads as 0 below. Its
  // comparison is then skipped, which also avoids a division by zero.
  auto& best = Best();
  std::printf("\nbest times:\n");
  if (best["parse worker"] > 0 && best["parse xmllint"] > 0)
    std::printf("  parse 1,000 scenes: ours %.1f ms, xmllint --noout %.1f ms, ratio %.2f (target <= 5)\n",
                best["parse worker"] * 1e3, best["parse xmllint"] * 1e3,
                best["parse worker"] / best["parse xmllint"]);
  if (best["apply 1000"] > 0 && best["apply 2000"] > 0)
    std::printf(
        "  apply to %d clips: 2,000 scenes %.1f ms, 1,000 scenes %.1f ms, ratio %.2f (target <= 2.2)\n",
        kProjectClips, best["apply 2000"] * 1e3, best["apply 1000"] * 1e3,
        best["apply 2000"] / best["apply 1000"]);
  if (best["match ours"] > 0 && best["match sqlite3 join"] > 0) {
    // Estimates the join without the shell's start: 12 ms for the whole run and 4 ms for the start
    // leave 8 ms. The two minimums come from separate runs, so the difference may be 0 or less,
    // and the ratio is then printed as 0.
    const double join = best["match sqlite3 join"] - best["match sqlite3 start"];
    std::printf(
        "  Auto-Match %d files to %d placeholders: ours %.3f ms, sqlite3 shell %.1f ms (its start %.1f ms, "
        "the "
        "join alone %.1f ms), ratio %.3f to the whole run, %.3f to the join alone (target <= 1)\n",
        kMatchPairs, kMatchPairs, best["match ours"] * 1e3, best["match sqlite3 join"] * 1e3,
        best["match sqlite3 start"] * 1e3, join * 1e3, best["match ours"] / best["match sqlite3 join"],
        join > 0 ? best["match ours"] / join : 0.0);
  }
  if (best["import ours"] > 0 && best["import exiftool"] > 0)
    std::printf("  import %d files: ours %.1f ms, exiftool -XMP:all %.1f ms, ratio %.2f (target <= 1)\n",
                kImportFiles, best["import ours"] * 1e3, best["import exiftool"] * 1e3,
                best["import ours"] / best["import exiftool"]);
  // With an error code remove_all reports a failure instead of throwing, so leftover files don't
  // change the exit status.
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}

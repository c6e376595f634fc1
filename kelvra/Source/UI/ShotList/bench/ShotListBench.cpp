// The screenplay import's two costs, each beside its peer in the same run:
// parsing a 1,000-scene ".pltx" into scene packets against xmllint reading
// the same file (target: at most 5 times xmllint), and applying 2,000 new
// scenes to a project of 10,000 clips against applying 1,000 (target: at
// most 2.2 times; no scene walks the bins). The ratios are printed at the
// end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "model/CClipBin.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "shotlist/ScriptParser.h"
#include "shotlist/ScriptParserParseXMPBlobsRequest.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiTestApplication.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProjectClips = 10000;

std::map<std::string, double>& Best() {
  static std::map<std::string, double> best;
  return best;
}

void Keep(const std::string& name, double seconds) {
  double& best = Best()[name];
  if (best == 0 || seconds < best) best = seconds;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const fs::path& Folder() {
  static const fs::path& folder = *new fs::path(kelvra::testkit::TempDir());
  return folder;
}

// A screenplay of `scenes` scenes made by the tests' script.
std::string Screenplay(int scenes) {
  const std::string path = (Folder() / ("scenes-" + std::to_string(scenes) + ".pltx")).string();
  if (!fs::exists(path)) {
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : KELVRA_SOURCE_FALLBACK) +
                               "/kelvra/Source/UI/ShotList/tests/make_screenplays.py";
    const std::string command = "python3 '" + script + "' --one '" + path + "' " + std::to_string(scenes);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", path.c_str());
  }
  return path;
}

struct Parsed {
  std::vector<std::u16string> ids;
  std::vector<std::string> packets;
};

void OnStarted(void*) {}
void OnDone(void* context, const std::vector<std::u16string>& ids, const std::vector<std::string>& packets) {
  auto* parsed = static_cast<Parsed*>(context);
  parsed->ids = ids;
  parsed->packets = packets;
}
void OnFailed(void*, const std::int32_t*) {}

Parsed Parse(const std::string& path) {
  Parsed parsed;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> request(new kelvra::ui::ScriptParserParseXMPBlobsRequest(
      yulcore::ToUTF16(path), &OnStarted, &OnDone, &OnFailed, &parsed));
  request->Execute();
  return parsed;
}

void BM_Parse_Worker(benchmark::State& state) {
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
BENCHMARK(BM_Parse_Worker)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
  static const Parsed all = Parse(Screenplay(2000));
  Parsed parsed{{all.ids.begin(), all.ids.begin() + scenes},
                {all.packets.begin(), all.packets.begin() + scenes}};
  for (auto _ : state) {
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
      clip->SetShotGUID(i % 4 == 0 ? clip->GetGUID() : u"shot-" + yulcore::ToUTF16(std::to_string(i / 4)));
      clip->SetFileName(u"Clip " + yulcore::ToUTF16(std::to_string(i)) + u".avi");
      clip->SetTake(1 + i % 4);
      clip->SetStatus(i % 3 == 0 ? kelvra::ui::Placeholder : kelvra::ui::Online, false);
      clip->SetScriptBased(i % 5 == 0);
      bin->AddClip(clip, false, false);
    }
    kelvra::ui::ScriptParser* parser = kelvra::ui::ScriptParser::Create(&app);
    kelvra::ui::ScriptParser::OnDone(parser, parsed.ids, parsed.packets);
    app.DiscardPending();
    const auto start = Clock::now();
    app.ApplyParsedScript();
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Keep("apply " + std::to_string(scenes), seconds);
    state.counters["clips"] = bin->GetClipCount();
    kelvra::ui::ScriptParser::Destroy();
  }
}
BENCHMARK(ApplyScenes)
    ->Name("BM_Apply")
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  yului::harness::EnsureTestApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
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
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}

// Opening a day's project of 10,000 clips (4 KB XMP, audio history, two
// alerts, a comment marker and a thumbnail each), from OpenProject until the
// project has finished loading, without media files (placeholders; target:
// 3 s at most). The case with every media file present needs 10,000 media
// files the metadata can be written into and is not measured here yet.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Source/UI/App.h"
#include "framework/property/Registrars.h"
#include "model/tests/ProjectTestSupport.h"
#include "yului/testing/UiTestApplication.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClips = 10000;

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kelvra-open-bench-XXXXXX").string();
    fs::path made = ::mkdtemp(pattern.data());
    for (const char* sub : {"prefs", "docs", "media"}) fs::create_directories(made / sub);
    ::setenv("KELVRA_PREFS_DIR", (made / "prefs").c_str(), 1);
    ::setenv("KELVRA_DOCS_DIR", (made / "docs").c_str(), 1);
    return made;
  }();
  return folder;
}

// Runs the cache's worker and the results it posts until the project is open.
void SettleUntilOpen(kelvra::ui::App& app) {
  for (int round = 0; round < 1000 && !app.IsProjectOpen(); ++round) {
    if (kelvra::ui::ProjectCache* cache = kelvra::ui::ProjectCache::Get()) projecttest::WaitForWorker(*cache);
    app.RunPending();
  }
}

void Settle(kelvra::ui::App& app) {
  for (int round = 0; round < 3; ++round) {
    if (kelvra::ui::ProjectCache* cache = kelvra::ui::ProjectCache::Get()) projecttest::WaitForWorker(*cache);
    app.RunPending();
  }
}

// The project of 10,000 clips, written once per process; `media`: the clips
// point at files that exist.
std::u16string MakeProject(kelvra::ui::App& app, bool media) {
  const fs::path dir = Folder() / (media ? "WithMedia" : "WithoutMedia");
  const std::u16string path =
      yulcore::ToUTF16((dir / (media ? "WithMedia.kvproj" : "WithoutMedia.kvproj")).string());
  if (fs::exists(dir)) return path;
  const fs::path mediaDir = Folder() / "media";
  app.CreateProject(path);
  for (int n = 0; n < kClips; ++n) {
    projecttest::CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 4096);
    clip->SetImportPath(yulcore::ToUTF16(mediaDir.string()));
    clip->SetStatus(1, false);
    clip->CommitChanges(false);
    if (media) std::ofstream(yulcore::ToUTF8(clip->GetMediaFilePath())) << "media";
    app.AddClipToProjectBin(clip);
  }
  Settle(app);
  return path;
}

void BM_OpenTenThousandClipProject(benchmark::State& state) {
  const bool media = state.range(0) != 0;
  Folder();
  yului::harness::EnsureTestApplication();
  qd::property::RegisterFrameworkClasses();
  cliptest::FreshUndo undo;
  kelvra::ui::App app;
  const std::u16string path = MakeProject(app, media);
  const std::u16string other = yulcore::ToUTF16((Folder() / "Other" / "Other.kvproj").string());
  std::size_t clips = 0;
  for (auto _ : state) {
    app.CreateProject(other);
    Settle(app);
    const auto start = Clock::now();
    app.OpenProject(path);
    SettleUntilOpen(app);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    clips =
        app.GetProjectBin() != nullptr ? static_cast<std::size_t>(app.GetProjectBin()->GetClipCount()) : 0;
  }
  state.counters["clips"] = static_cast<double>(clips);
  app.UnloadProject();
}
BENCHMARK(BM_OpenTenThousandClipProject)
    ->ArgName("media")
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace

// Opening a day's project of 10,000 clips (4 KB XMP, audio history, two
// alerts, a comment marker and a thumbnail each), from OpenProject until the
// project has finished loading: media:0 without media files (placeholders;
// target: 3 s at most), media:1 with every clip an analysed recording whose
// own DV AVI (one frame recorded by the program's writer, copied per clip)
// holds the packet its last save wrote into it (target: 8 s at most). An
// open reads the media and writes none: the counters say how many clips came
// back needing a save and how many media files were written meanwhile.
// Coming back to the front with that project open (media:1) refreshes every
// clip from its file: against the open it follows (target: at most 5 %), with
// nothing re-read from unchanged media.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "framework/property/Registrars.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiTestApplication.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClips = 10000;

const fs::path& Folder() {
  // Never destroyed: the clean-up at exit still reads it.
  static const fs::path& folder = *new fs::path([] {
    // The media files alone take 2.8 GB: the folder goes when the
    // benchmark ends.
    const fs::path made = kelvra::testkit::TempDir();
    for (const char* sub : {"prefs", "docs"}) fs::create_directories(made / sub);
    ::setenv("KELVRA_PREFS_DIR", (made / "prefs").c_str(), 1);
    ::setenv("KELVRA_DOCS_DIR", (made / "docs").c_str(), 1);
    return made;
  }());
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

// One frame of PAL DV with its sound (made by ffmpeg) recorded by the
// program's own AVI writer with `packet` in its XMP chunk, as a recording
// leaves it; the clips' files are copies of it.
std::string RecordedFrame(const std::string& packet) {
  const writertest::DvFixture fixture = writertest::MakeDvFixture({"open-bench", false, 0.04, true, "", ""});
  if (!fixture.ok()) return {};
  writertest::RecordingCallback callback("open-bench");
  qd::mediaio::DVAVIType2Writer writer(u"", 0, false, false, false);
  writer.SetCallback(&callback);
  writer.SetXMP(packet);
  const auto& frame = fixture.frames.front();
  if (writer.WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), 3, false) < 0 ||
      writer.Close() != 0)
    return {};
  const std::string path = (Folder() / "frame.avi").string();
  fs::rename(callback.Path(), path);
  return path;
}

// The modification times of the clips' media files (nanoseconds; -1 when a
// file is missing).
std::vector<std::int64_t> MediaTimes(const std::vector<std::string>& files) {
  std::vector<std::int64_t> times;
  times.reserve(files.size());
  for (const std::string& file : files) {
    struct stat info {};
    times.push_back(::stat(file.c_str(), &info) != 0
                        ? -1
                        : std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec);
  }
  return times;
}

struct Project {
  std::u16string path;
  std::vector<std::string> media;  // the clips' media files (media:1)
};

// The project of 10,000 clips, written once per process. `media`: every clip
// is an analysed recording in the project's clips folder, whose own file holds
// the clip's packet (written into it as a save after recording leaves it);
// otherwise the clips are placeholders. Every clip is saved, as a day's clips
// are by the time the project is opened again.
const Project* MakeProject(kelvra::ui::App& app, bool media) {
  static Project projects[2];
  Project& project = projects[media ? 1 : 0];
  const fs::path dir = Folder() / (media ? "WithMedia" : "WithoutMedia");
  if (fs::exists(dir)) return &project;
  project.path = yulcore::ToUTF16((dir / (media ? "WithMedia.kvproj" : "WithoutMedia.kvproj")).string());
  // The longest of the clips' packets makes the XMP chunk every copy keeps.
  const std::string frame =
      media ? RecordedFrame(projecttest::FullClip(nullptr, kClips - 1, 4096)->GetXMPPacketForSave()) : "";
  if (media && frame.empty()) return nullptr;
  app.CreateProject(project.path);
  const std::u16string clipsFolder = app.GetProjectBin()->GetClipsFolderPath();
  fs::create_directories(yulcore::ToUTF8(clipsFolder));
  for (int n = 0; n < kClips; ++n) {
    projecttest::CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 4096);
    clip->SetImportPath(clipsFolder);
    if (media) {
      const std::string file = yulcore::ToUTF8(clip->GetMediaFilePath());
      fs::copy_file(frame, file, fs::copy_options::overwrite_existing);
      clip->SetFileSize(fs::file_size(file));
      clip->CommitChanges(false);
      if (clip->SaveMetadata(true) != 0 || clip->GetSaveState() != kelvra::ui::kSaveStateSavedToMedia)
        return nullptr;
      project.media.push_back(file);
    } else {
      // A placeholder: its file name is its clip name.
      clip->SetStatus(1, false);
      clip->SetFileName(clip->GetClipName());
      clip->SetExtensionFromFileName(clip->GetClipName(), false);
      clip->CommitChanges(false);
    }
    app.AddClipToProjectBin(clip);
  }
  Settle(app);
  app.SaveModifiedClips();
  Settle(app);
  return &project;
}

// Clips of the open project that would be saved (row or media) now.
int ClipsNeedingSave(kelvra::ui::App& app) {
  int count = 0;
  for (std::size_t b = 0; b < app.GetBinCount(); ++b)
    for (std::int32_t i = 0; i < app.GetBinAt(b)->GetClipCount(); ++i) {
      const projecttest::CClipInfoPtr clip = app.GetBinAt(b)->GetClipAt(i);
      if (clip->NeedsSave() || clip->NeedsMetadataSave()) ++count;
    }
  return count;
}

void BM_OpenTenThousandClipProject(benchmark::State& state) {
  const bool media = state.range(0) != 0;
  Folder();
  yului::harness::EnsureTestApplication();
  qd::property::RegisterFrameworkClasses();
  cliptest::FreshUndo undo;
  kelvra::ui::App app;
  const Project* project = MakeProject(app, media);
  if (project == nullptr) {
    state.SkipWithError("the media files could not be made or written");
    return;
  }
  const std::u16string other = yulcore::ToUTF16((Folder() / "Other" / "Other.kvproj").string());
  const std::vector<std::int64_t> before = MediaTimes(project->media);
  std::size_t clips = 0;
  int needingSave = 0;
  for (auto _ : state) {
    app.CreateProject(other);
    Settle(app);
    const auto start = Clock::now();
    app.OpenProject(project->path);
    SettleUntilOpen(app);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    clips =
        app.GetProjectBin() != nullptr ? static_cast<std::size_t>(app.GetProjectBin()->GetClipCount()) : 0;
    needingSave = std::max(needingSave, ClipsNeedingSave(app));
  }
  app.UnloadProject();
  Settle(app);
  const std::vector<std::int64_t> after = MediaTimes(project->media);
  int rewritten = 0;
  for (std::size_t i = 0; i < before.size(); ++i) rewritten += before[i] != after[i] ? 1 : 0;
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["clips_needing_save"] = needingSave;
  state.counters["media_rewritten"] = rewritten;
}
BENCHMARK(BM_OpenTenThousandClipProject)
    ->ArgName("media")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

void BM_ActivationOfTheOpenProject(benchmark::State& state) {
  Folder();
  yului::harness::EnsureTestApplication();
  qd::property::RegisterFrameworkClasses();
  cliptest::FreshUndo undo;
  kelvra::ui::App app;
  const Project* project = MakeProject(app, true);
  if (project == nullptr) {
    state.SkipWithError("the media files could not be made or written");
    return;
  }
  const std::u16string other = yulcore::ToUTF16((Folder() / "Other" / "Other.kvproj").string());
  app.InjectMetadata = 1u;
  double open = 0, activation = 0;
  int changed = 0, clips = 0;
  for (auto _ : state) {
    app.CreateProject(other);
    Settle(app);
    const auto opened = Clock::now();
    app.OpenProject(project->path);
    SettleUntilOpen(app);
    const double openSeconds = std::chrono::duration<double>(Clock::now() - opened).count();
    changed = 0;
    clips = 0;
    for (std::size_t b = 0; b < app.GetBinCount(); ++b)
      for (std::int32_t i = 0; i < app.GetBinAt(b)->GetClipCount(); ++i) {
        changed += app.GetBinAt(b)->GetClipAt(i)->MediaChangedSinceStored() ? 1 : 0;
        ++clips;
      }
    const auto start = Clock::now();
    app.RefreshClipsOnActivation();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (activation == 0 || seconds < activation) {
      activation = seconds;
      open = openSeconds;
    }
  }
  app.UnloadProject();
  Settle(app);
  state.counters["open_s"] = open;
  state.counters["activation_s"] = activation;
  state.counters["percent_of_open"] = open > 0 ? 100 * activation / open : 0;
  state.counters["media_changed"] = changed;
  state.counters["clips"] = clips;
}
BENCHMARK(BM_ActivationOfTheOpenProject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
